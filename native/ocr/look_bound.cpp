#include "ocr/look_bound.hpp"

#include <algorithm>

#include "unicode/unicode.hpp"

namespace vorn::ocr {

namespace {

// ASCII or full-width.
bool has_latin_letter(const std::string& text) {
  for (char32_t c : unicode::decode_utf8(text))
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xFF21 && c <= 0xFF3A) ||
        (c >= 0xFF41 && c <= 0xFF5A))
      return true;
  return false;
}

std::string without_spaces(std::string text) {
  std::erase(text, ' ');
  return text;
}

}  // namespace

bool alone_may_change(const std::string& by_set, bool blurred, const std::vector<std::string>& earlier) {
  auto text = without_spaces(by_set);
  // Where the set finds no text at all, its layout found no line, and the data alone finds none either.
  if (text.empty()) return false;
  // Softening is for blocky pixel glyphs; a line whose sharp looks were already read by the data alone
  // gets nothing better from their blurred copies, only more misread CJK.
  if (blurred) return false;
  // A picture the set reads as it read another of the line's pictures looks the same to the data alone,
  // which read that one already.
  return std::none_of(earlier.begin(), earlier.end(),
                      [&](const std::string& other) { return without_spaces(other) == text; });
}

bool repeat_may_change(const std::string& by_set) { return has_latin_letter(by_set); }

}  // namespace vorn::ocr
