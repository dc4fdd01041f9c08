#pragma once
// Scoring a page read against its truth: NFKC on both sides, code points compared, whitespace dropped
// for CJK (engines put spaces between CJK words or not) and collapsed otherwise.
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <string>
#include <vector>

namespace ocr_bench {

// One line, NFKC, spaces dropped (CJK) or collapsed and trimmed.
inline std::u32string normalise_line(const std::string& text, bool cjk) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  icu::UnicodeString source = icu::UnicodeString::fromUTF8(text);
  icu::UnicodeString normal = U_SUCCESS(status) ? nfkc->normalize(source, status) : source;
  if (U_FAILURE(status)) normal = source;
  std::u32string out;
  bool pending_space = false;
  for (int32_t i = 0; i < normal.length(); i = normal.moveIndex32(i, 1)) {
    UChar32 c = normal.char32At(i);
    if (u_isUWhiteSpace(c)) {
      pending_space = !cjk && !out.empty();
      continue;
    }
    if (pending_space) out += U' ';
    pending_space = false;
    out += char32_t(c);
  }
  return out;
}

// Normalised lines, empty ones left out.
inline std::vector<std::u32string> normalise_lines(const std::vector<std::string>& lines, bool cjk) {
  std::vector<std::u32string> out;
  for (const auto& line : lines)
    if (auto n = normalise_line(line, cjk); !n.empty()) out.push_back(std::move(n));
  return out;
}

inline std::u32string join(const std::vector<std::u32string>& lines, std::u32string_view separator) {
  std::u32string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += separator;
    out += lines[i];
  }
  return out;
}

// Levenshtein distance; with `free_ends` the best match of `pattern` anywhere inside `text` (an
// approximate substring search: skipping text before and after costs nothing).
inline size_t edit_distance(std::u32string_view pattern, std::u32string_view text, bool free_ends = false) {
  std::vector<size_t> row(text.size() + 1), next(text.size() + 1);
  for (size_t j = 0; j <= text.size(); ++j) row[j] = free_ends ? 0 : j;
  for (size_t i = 1; i <= pattern.size(); ++i) {
    next[0] = i;
    for (size_t j = 1; j <= text.size(); ++j)
      next[j] = std::min({row[j] + 1, next[j - 1] + 1, row[j - 1] + (pattern[i - 1] == text[j - 1] ? 0 : 1)});
    std::swap(row, next);
  }
  return free_ends ? *std::min_element(row.begin(), row.end()) : row.back();
}

struct PageScore {
  size_t edits = 0, chars = 0;      // page edit distance, truth length (lines joined by newlines)
  size_t lines = 0, found = 0;      // truth lines, and those read with CER < 0.1 somewhere on the page
  std::vector<std::string> missed;  // the truth lines not found, as the truth has them
  double cer() const { return chars ? double(edits) / double(chars) : 0; }
};

// The rule a truth line is found by: within an edit distance under a tenth of its length of some
// stretch of `text` (both normalised).
inline bool found_in(std::u32string_view line, std::u32string_view text) {
  return double(edit_distance(line, text, true)) < 0.1 * double(line.size());
}

inline PageScore score_page(const std::vector<std::string>& truth, const std::vector<std::string>& read, bool cjk) {
  auto want = normalise_lines(truth, cjk), got = normalise_lines(read, cjk);
  PageScore score;
  auto want_page = join(want, U"\n"), got_page = join(got, U"\n");
  score.edits = edit_distance(want_page, got_page);
  score.chars = want_page.size();
  // A line the detector split or merged still counts: search the whole page, with the read lines
  // joined as the truth's words are.
  auto flat = join(got, cjk ? U"" : U" ");
  score.lines = want.size();
  for (const auto& text : truth) {
    auto line = normalise_line(text, cjk);
    if (line.empty()) continue;
    if (found_in(line, flat))
      ++score.found;
    else
      score.missed.push_back(text);
  }
  return score;
}

// For each truth line that counts (not empty once normalised, in order), whether some one of `texts`
// (normalised) holds it.
inline std::vector<bool> found_in_texts(const std::vector<std::string>& truth, const std::vector<std::u32string>& texts,
                                        bool cjk) {
  std::vector<bool> found;
  for (const auto& text : truth) {
    auto line = normalise_line(text, cjk);
    if (line.empty()) continue;
    found.push_back(std::any_of(texts.begin(), texts.end(), [&](const auto& t) { return found_in(line, t); }));
  }
  return found;
}

// The same with readings of single line boxes, each searched alone (its own lines joined): a truth line
// found only across two of them is not found.
inline std::vector<bool> found_in_any(const std::vector<std::string>& truth, const std::vector<std::string>& readings,
                                      bool cjk) {
  std::vector<std::u32string> texts;
  for (const auto& reading : readings) texts.push_back(normalise_line(reading, cjk));
  return found_in_texts(truth, texts, cjk);
}

// The same for a page read as score_page searches it: its lines joined.
inline std::vector<bool> found_on_page(const std::vector<std::string>& truth, const std::vector<std::string>& read,
                                       bool cjk) {
  return found_in_texts(truth, {join(normalise_lines(read, cjk), cjk ? U"" : U" ")}, cjk);
}

}  // namespace ocr_bench
