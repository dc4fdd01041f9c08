#pragma once
// What scripts a line's reading holds, and the signs of a line mixing them: the tests the line reader
// weighs its readings by on a CJK-language screen.
#include <string>
#include <string_view>
#include <vector>

#include "ocr/ocr_result.hpp"

namespace vorn::ocr {

bool is_cjk(char32_t c);
bool is_latin_letter(char32_t c);

// Any CJK ideograph, kana or hangul (U+2E80 and up, below the surrogates' and private use's ranges)?
bool has_cjk(const std::vector<OcrLine>& lines);

// A word of Latin letters amid CJK text: a few kana taken for Latin ("あけた！" as "Hitt!") as often as
// a real label ("HP").
bool latin_word_amid_cjk(const std::vector<OcrLine>& lines);

// Any Latin letter, ASCII or full-width?
bool has_latin_letter(const std::vector<OcrLine>& lines);

// Any ASCII Latin letter or digit?
bool has_latin_or_digit(const std::vector<OcrLine>& lines);

// A Latin word of one or two letters before the first CJK glyph: what a CJK glyph that begins a line
// comes back as when the set with English takes it for Latin ("腕 Arms" as "Ba Arms").
bool short_latin_lead(std::string_view text);

// Signs of a mixed line Tesseract has no glyph for at a line's size, mended from what stands around
// them: the multiplication sign of a count after a CJK name or a bracket ("ポーション ×12" comes back
// "ポーションX12", "ポーション*12" or "ポーション※12"), and the dash between a CJK and a Latin part ("アイテム一覧
// — Inventory" comes back with the ideograph "一" or the long vowel mark "ー" for the dash).
std::string with_mixed_line_signs(const std::string& text);

// The kana, ideographs and hangul read, in turn (their punctuation and the signs mended above aside).
std::u32string cjk_letters(const std::vector<OcrLine>& lines);

}  // namespace vorn::ocr
