/*
 * Makes provider bytes presentable by walking them one UTF-8 sequence at a time; repair and
 * cutting share sequence_length, and both move one byte on where it finds no valid sequence.
 */
#include "ai/text.hpp"

#include "net/http.hpp"
#include "unicode/unicode.hpp"

namespace vorn::ai {

namespace {

// Length of the well-formed sequence at `at`, or 0 when it is not one.
std::size_t sequence_length(std::string_view text, std::size_t at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char b0 = byte(at);
  if (b0 < 0x80) return 1;
  std::size_t length;
  char32_t c, min;
  if ((b0 & 0xE0) == 0xC0)
    length = 2, c = b0 & 0x1F, min = 0x80;
  else if ((b0 & 0xF0) == 0xE0)
    length = 3, c = b0 & 0x0F, min = 0x800;
  else if ((b0 & 0xF8) == 0xF0)
    length = 4, c = b0 & 0x07, min = 0x10000;
  else
    return 0;
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (byte(at + i) & 0x3F);
  }
  // min is the smallest code point that needs this length, so the overlong C0 80 (0 < 0x80) fails,
  // as do surrogates and values past U+10FFFF.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

std::string repair_utf8(std::string_view bytes) {
  if (unicode::valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t length = sequence_length(bytes, at);
    if (length == 0) {
      // One U+FFFD per bad byte: a text ending in the cut-off sequence E2 82 gets two.
      out += "\xEF\xBF\xBD";
      at += 1;
    } else {
      out.append(bytes.substr(at, length));
      at += length;
    }
  }
  return out;
}

std::string first_scalars(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t n = 0; n < count && at < text.size(); ++n) {
    std::size_t length = sequence_length(text, at);
    // A bad byte counts as one character, so the loop always advances; two characters of "aé€" end
    // at byte 3.
    at += length ? length : 1;
  }
  return std::string(text.substr(0, at));
}

std::string status_text(int status) { return std::to_string(status) + " " + std::string(net::reason_phrase(status)); }

}  // namespace vorn::ai
