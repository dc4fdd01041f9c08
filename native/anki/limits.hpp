#pragma once
// Every time limit and size cap of the Anki bridge, with the values the program runs with. Tests pass
// smaller ones; nothing else about the behaviour changes.
#include <chrono>
#include <cstdint>

namespace vorn::anki {

struct Limits {
  // One AnkiConnect request, from connecting until the reply body has been read.
  std::chrono::milliseconds request_timeout{20'000};
  // A reply body larger than this is cut off with an error rather than held in memory.
  std::uint64_t max_reply_bytes = 256ull << 20;
  // Packages are untrusted: an archive with more entries, or a collection (after decompression) larger
  // than this, is refused before it can exhaust memory or the disk.
  std::uint64_t max_entries = 250'000;
  std::uint64_t max_collection_bytes = 2ull << 30;
};

}  // namespace vorn::anki
