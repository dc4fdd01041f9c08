// Reading an Anki package of 10,000 notes: what `anki_read_apkg` does for one call (extraction, zstd,
// SQLite, the reply's JSON). Run by hand:
//   anki_read_bench                      builds a 10,000-note package in a temporary folder, reads it 7 times
//   anki_read_bench --build FILE [N]     only writes a package of N notes (default 10,000) to FILE
//   anki_read_bench FILE [RUNS]          reads FILE RUNS times (default 1), e.g. under /usr/bin/time -v
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../tests/native/anki/package_builder.hpp"
#include "anki/package_file.hpp"
#include "timing.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vorn::anki::testing::TempDir;

void build_package(const fs::path& out, int notes) {
  TempDir scratch("anki-bench");
  auto db = scratch / "collection.anki21b";
  vorn::anki::testing::build_newer_collection(db, notes);
  const std::string bytes = vorn::anki::testing::read_bytes(db);
  vorn::anki::testing::write_zip(out, {{"collection.anki21b", vorn::anki::testing::zstd_compress(bytes)},
                                       {"media", vorn::anki::testing::zstd_compress("{}")}});
  std::printf("wrote %s: %d notes, collection %.1f MiB, package %.1f MiB\n", out.c_str(), notes,
              static_cast<double>(bytes.size()) / (1 << 20), static_cast<double>(fs::file_size(out)) / (1 << 20));
}

int read_package(const fs::path& file, int runs) {
  std::vector<double> read_ms, json_ms;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    auto package = vorn::anki::read_apkg_package(file.string());
    auto read_done = Clock::now();
    if (!package) {
      std::fprintf(stderr, "read failed: %s\n", package.error().message.c_str());
      return 1;
    }
    std::string reply = vorn::anki::package_json(*package);
    auto json_done = Clock::now();
    read_ms.push_back(std::chrono::duration<double, std::milli>(read_done - start).count());
    json_ms.push_back(std::chrono::duration<double, std::milli>(json_done - read_done).count());
    std::printf("run %d: %zu notes, read %.1f ms, reply JSON %.1f ms (%.1f MiB)\n", i + 1, package->notes.size(),
                read_ms.back(), json_ms.back(), static_cast<double>(reply.size()) / (1 << 20));
  }
  using bench::median;
  if (runs > 1)
    std::printf("median of %d: read %.1f ms, reply JSON %.1f ms, together %.1f ms (min read %.1f ms)\n", runs,
                median(read_ms), median(json_ms), median(read_ms) + median(json_ms),
                *std::min_element(read_ms.begin(), read_ms.end()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "--build") {
      if (args.size() < 2) return std::fprintf(stderr, "usage: anki_read_bench --build FILE [NOTES]\n"), 2;
      build_package(args[1], args.size() > 2 ? std::stoi(args[2]) : 10'000);
      return 0;
    }
    if (!args.empty()) return read_package(args[0], args.size() > 1 ? std::stoi(args[1]) : 1);
    TempDir dir("anki-bench");
    auto file = dir / "10k.apkg";
    build_package(file, 10'000);
    return read_package(file, 7);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "anki_read_bench: %s\n", e.what());
    return 1;
  }
}
