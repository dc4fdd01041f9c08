/*
 * Searches recognised lines for the prepared forms and picks the first hit that is not cooling
 * down. A line is normalised the way the forms were and searched by code point, then a hit is
 * mapped back to the recognised characters for its text and rectangle. choose_fresh_candidate
 * walks the hits in the order given and records its pick in the caller's cooldown map, where the
 * next call finds it.
 */
#include "watch/matching.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "unicode/unicode.hpp"
#include "watch/forms.hpp"

namespace vorn::watch {

namespace {

// A line's normalised code points and, for each, the index of the character it came from.
struct NormalizedLine {
  std::u32string chars;  // the line as recognised
  std::u32string codes;
  // As long as codes: a character that normalises to two code points has its index here twice.
  std::vector<std::size_t> sources;
};

NormalizedLine normalize_line(std::string_view text) {
  NormalizedLine line;
  line.chars = unicode::decode_utf8(text);
  line.codes.reserve(line.chars.size());
  line.sources.reserve(line.chars.size());
  for (std::size_t i = 0; i < line.chars.size(); ++i) {
    std::size_t before = line.codes.size();
    normalize_char(line.chars[i], line.codes);
    line.sources.insert(line.sources.end(), line.codes.size() - before, i);
  }
  return line;
}

bool has_cjk(const std::u32string& code_points) { return std::ranges::any_of(code_points, is_cjk_char); }

ocr::Box rect_of(const ocr::OcrLine& line, std::size_t first, std::size_t last) {
  float x0 = std::numeric_limits<float>::infinity(), y0 = x0;
  float x1 = -std::numeric_limits<float>::infinity(), y1 = x1;
  bool any = false;
  // Both ends are inclusive character indexes; characters beyond the end of the line's boxes are
  // left out.
  for (std::size_t i = first; i <= last && i < line.chars.size(); ++i) {
    const auto& [x, y, w, h] = line.chars[i];
    // The negated tests also turn away a NaN size, which w <= 0 would let through.
    if (!(w > 0) || !(h > 0)) continue;
    any = true;
    // fmin/fmax skip a NaN side.
    x0 = std::fmin(x0, x);
    y0 = std::fmin(y0, y);
    x1 = std::fmax(x1, x + w);
    y1 = std::fmax(y1, y + h);
  }
  if (!any) return line.bbox;
  return {x0, y0, x1 - x0, y1 - y0};
}

std::string encode(const std::u32string& chars, std::size_t first, std::size_t last) {
  std::string out;
  for (std::size_t i = first; i <= last; ++i) unicode::append_utf8(chars[i], out);
  return out;
}

}  // namespace

std::vector<EncounterCandidate> match_forms(const std::vector<ocr::OcrLine>& lines,
                                            const std::vector<PreparedForm>& forms) {
  std::vector<EncounterCandidate> out;
  for (const auto& ocr_line : lines) {
    NormalizedLine line = normalize_line(ocr_line.text);
    const std::u32string& codes = line.codes;
    const std::size_t length = codes.size();
    // The code points the line has: most forms fail on their first one without a scan of the line.
    std::u32string present = codes;
    std::ranges::sort(present);
    present.erase(std::unique(present.begin(), present.end()), present.end());
    for (const auto& form : forms) {
      const std::size_t n = form.code_points.size();
      if (n == 0 || n > length) continue;
      // A quick refusal only: both end code points can be present without the form being there.
      // The test of n above keeps front and back off an empty form.
      if (!std::ranges::binary_search(present, form.code_points.front()) ||
          !std::ranges::binary_search(present, form.code_points.back()))
        continue;
      bool cjk = has_cjk(form.code_points);
      for (std::size_t p = 0; p + n <= length; ++p) {
        if (std::u32string_view(codes).substr(p, n) != form.code_points) continue;
        // A hit inside a longer word does not end the search: for "cat" in "concat cat", position
        // 3 fails on the "n" before it and position 7 is taken.
        if (!cjk && ((p > 0 && is_word_char(codes[p - 1])) || (p + n < length && is_word_char(codes[p + n])))) continue;
        std::size_t s = line.sources[p], e = line.sources[p + n - 1];
        out.push_back({form.item_id, encode(line.chars, s, e), ocr_line.text, rect_of(ocr_line, s, e)});
        // One hit per form and line; the remaining forms still get their turn, so overlapping
        // forms can each give a candidate.
        break;
      }
    }
  }
  return out;
}

std::pair<std::string, std::string> cooldown_keys(const EncounterCandidate& candidate) {
  std::string form = "form:";
  for (char32_t c : normalize_chars(candidate.form)) unicode::append_utf8(c, form);
  return {candidate.item_id, std::move(form)};
}

std::optional<EncounterCandidate> choose_fresh_candidate(std::vector<EncounterCandidate> candidates,
                                                         std::unordered_map<std::string, Clock::time_point>& cooldowns,
                                                         Clock::time_point now, Clock::duration cooldown) {
  auto cooling = [&](const std::string& key) {
    auto it = cooldowns.find(key);
    if (it == cooldowns.end()) return false;
    // A mark at or after now counts as no time passed, so it still cools, even with a cooldown of
    // zero.
    auto elapsed = it->second < now ? now - it->second : Clock::duration::zero();
    return elapsed <= cooldown;
  };
  for (auto& candidate : candidates) {
    auto [item_key, form_key] = cooldown_keys(candidate);
    // Either key blocks: after a hit on "Cat" for one item, another item's "CAT" waits too,
    // through the shared key "form:cat". Candidates passed over here leave the map unchanged.
    if (cooling(item_key) || cooling(form_key)) continue;
    cooldowns.insert_or_assign(std::move(item_key), now);
    cooldowns.insert_or_assign(std::move(form_key), now);
    return std::move(candidate);
  }
  return std::nullopt;
}

}  // namespace vorn::watch
