#pragma once
// Turning provider bytes into the texts the pages see: valid UTF-8, cut by characters.
#include <cstddef>
#include <string>
#include <string_view>

namespace vorn::ai {

// Invalid UTF-8 sequences become U+FFFD; valid text comes back unchanged.
std::string repair_utf8(std::string_view bytes);

// The first `count` Unicode scalar values of valid UTF-8 text (all of it when shorter).
std::string first_scalars(std::string_view text, std::size_t count);

// "{status} {reason phrase}", e.g. "401 Unauthorized" or "499 <unknown status code>".
std::string status_text(int status);

}  // namespace vorn::ai
