/*
 * Sorts recognised text by script, using code point ranges, and mends signs in mixed lines. The
 * tests over lines stop at the first match; those that need only ASCII walk the raw bytes, the
 * others decode the UTF-8 first. cjk_letters passes each line through with_mixed_line_signs before
 * filtering, so a dash that came back as 一 is not collected as an ideograph.
 */
#include "ocr/line_scripts.hpp"

#include "unicode/unicode.hpp"

namespace vorn::ocr {

namespace {

bool is_katakana(char32_t c) { return c >= 0x30A0 && c <= 0x30FF; }
bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }

}  // namespace

// The upper limit leaves out the full-width forms from U+FF00, so a full-width letter or bracket
// does not count as CJK here.
bool is_cjk(char32_t c) { return c >= 0x2E80 && c < 0xD800; }
bool is_latin_letter(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool has_cjk(const std::vector<OcrLine>& lines) {
  for (const auto& line : lines)
    for (char32_t c : unicode::decode_utf8(line.text))
      if (is_cjk(c)) return true;
  return false;
}

// The CJK glyph and the word may stand in different lines. Bytes of a multi-byte character are
// never ASCII letters, so they reset the run.
bool latin_word_amid_cjk(const std::vector<OcrLine>& lines) {
  if (!has_cjk(lines)) return false;
  for (const auto& line : lines) {
    int run = 0;
    for (char c : line.text) {
      run = is_latin_letter(char32_t(c)) ? run + 1 : 0;
      if (run >= 2) return true;
    }
  }
  return false;
}

bool has_latin_letter(const std::vector<OcrLine>& lines) {
  for (const auto& line : lines)
    for (char32_t c : unicode::decode_utf8(line.text))
      if (is_latin_letter(c) || (c >= 0xFF21 && c <= 0xFF3A) || (c >= 0xFF41 && c <= 0xFF5A)) return true;
  return false;
}

bool has_latin_or_digit(const std::vector<OcrLine>& lines) {
  for (const auto& line : lines)
    for (char c : line.text)
      if (is_latin_letter(char32_t(c)) || is_digit(char32_t(c))) return true;
  return false;
}

bool short_latin_lead(std::string_view text) {
  int run = 0;
  for (char32_t c : unicode::decode_utf8(text)) {
    if (is_cjk(c)) return run == 1 || run == 2;
    if (is_latin_letter(c)) {
      ++run;
      continue;
    }
    // "Sage's" counts on to five letters; were the run reset at the apostrophe, the lone "s" would
    // pass for a short word.
    if (run > 0 && (c == '\'' || c == U'\u2019')) continue;  // one word: "Sage's"
    // A short word answers as soon as it ends, before any CJK is seen; one that runs to the end of
    // the text gives false.
    if (run == 1 || run == 2) return true;
    run = 0;
  }
  return false;
}

std::string with_mixed_line_signs(const std::string& text) {
  auto points = unicode::decode_utf8(text);
  // Nearest code point that is not a space, or 0 past either end, which fails every script test
  // below.
  auto neighbour = [&](size_t i, int step) -> char32_t {
    for (auto k = std::ptrdiff_t(i) + step; k >= 0 && k < std::ptrdiff_t(points.size()); k += step)
      if (points[size_t(k)] != ' ') return points[size_t(k)];
    return 0;
  };
  bool changed = false;
  for (size_t i = 0; i < points.size(); ++i) {
    char32_t c = points[i], before = neighbour(i, -1), after = neighbour(i, +1);
    // The digit must follow directly, while spaces before the sign are skipped: "ポーション X12"
    // changes, "X 12" does not.
    bool times = (c == 'X' || c == 'x' || c == '*' || c == U'※') && i + 1 < points.size() && is_digit(points[i + 1]) &&
                 (is_cjk(before) || before == ')' || before == U'）');
    // A 一 between two CJK glyphs stays, as in "アイテム一覧"; in "一覧一Inventory" only the second has CJK
    // before and Latin after, and becomes the dash. A ー after katakana stays a long vowel.
    bool dash = (c == U'一' || (c == U'ー' && !is_katakana(before))) && before && after &&
                ((is_latin_letter(before) || is_digit(before)) ? is_latin_letter(after) || is_cjk(after)
                                                               : is_cjk(before) && is_latin_letter(after));
    if (times || dash) points[i] = times ? U'×' : U'—', changed = true;
  }
  if (!changed) return text;
  std::string out;
  for (char32_t c : points) unicode::append_utf8(c, out);
  return out;
}

// Narrower than is_cjk at the low end, leaving out marks such as 。, yet it also takes the
// compatibility ideographs from U+F900, which is_cjk does not.
std::u32string cjk_letters(const std::vector<OcrLine>& lines) {
  std::u32string out;
  for (const auto& line : lines)
    for (char32_t c : unicode::decode_utf8(with_mixed_line_signs(line.text)))
      if ((c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7A3) ||
          (c >= 0xF900 && c <= 0xFAFF))
        out += c;
  return out;
}

}  // namespace vorn::ocr
