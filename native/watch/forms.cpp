/*
 * Turns the pages' watch terms into normalised code point strings, ordered for matching. A terms
 * value goes through check_terms first, then decode_terms, which relies on that check, and then
 * prepare_watch_forms. The matcher puts recognised lines through the same normalize_char, so a
 * form and a line agree on case and apostrophes. Nothing here keeps state between calls.
 */
#include "watch/forms.hpp"

#include <algorithm>

#include "unicode/unicode.hpp"

namespace vorn::watch {

void normalize_char(char32_t c, std::u32string& out) {
  if (c == 0x2018 || c == 0x2019 || c == 0x60 || c == 0xB4) {
    out.push_back(U'\'');
  } else if (c >= U'A' && c <= U'Z') {
    out.push_back(c + 0x20);
  } else if (c < 0xC0 || c == 0xD7 || (c >= 0xDF && c <= 0xFF)) {
    // Below U+00C0 only A to Z, handled above, have a separate lower-case form; U+00D7 is a sign,
    // and U+00DF to U+00FF hold no capitals.
    out.push_back(c);
  } else if (c <= 0xDE) {
    out.push_back(c + 0x20);
  } else {
    // One character may become several code points, U+0130 for instance i plus U+0307, so the
    // output can be longer than the input.
    char32_t mapped[3];
    unsigned n = unicode::lower_mapping(c, mapped);
    out.append(mapped, n);
  }
}

std::u32string normalize_chars(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (char32_t c : unicode::decode_utf8(text)) normalize_char(c, out);
  return out;
}

bool is_cjk_char(char32_t c) {
  return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xFF66 && c <= 0xFF9F);
}

bool is_word_char(char32_t c) {
  if (c < 0x80) return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
  return (c >= 0xAA && unicode::is_alphabetic(c)) || (c >= 0xB2 && unicode::is_number(c));
}

namespace {

constexpr std::string_view kTermStruct = "struct WatchTerm";

std::optional<std::string> check_forms(const json& forms) {
  if (!forms.is_array()) return jsonx::mismatch(forms, "a sequence");
  for (const auto& form : forms)
    if (!form.is_string()) return jsonx::mismatch(form, "a string");
  return std::nullopt;
}

std::optional<std::string> check_term(const json& term) {
  if (term.is_array()) {
    auto short_by = [&] {
      return "invalid length " + std::to_string(term.size()) + ", expected struct WatchTerm with 2 elements";
    };
    if (term.empty()) return short_by();
    if (!term[0].is_string()) return jsonx::mismatch(term[0], "a string");
    // Elements are judged in order, so [5] is reported for its type and ["a"] for its length.
    if (term.size() == 1) return short_by();
    if (auto bad = check_forms(term[1])) return bad;
    if (term.size() > 2) return "invalid length " + std::to_string(term.size()) + ", expected fewer elements in array";
    return std::nullopt;
  }
  if (!term.is_object()) return jsonx::mismatch(term, kTermStruct);
  auto item = term.find("itemId");
  if (item == term.end()) return "missing field `itemId`";
  if (!item->is_string()) return jsonx::mismatch(*item, "a string");
  auto forms = term.find("forms");
  if (forms == term.end()) return "missing field `forms`";
  return check_forms(*forms);
}

}  // namespace

std::optional<std::string> check_terms(const json& terms) {
  if (!terms.is_array()) return jsonx::mismatch(terms, "a sequence");
  for (const auto& term : terms)
    if (auto bad = check_term(term)) return bad;
  return std::nullopt;
}

std::vector<WatchTerm> decode_terms(const json& terms) {
  std::vector<WatchTerm> out;
  out.reserve(terms.size());
  for (const auto& term : terms) {
    // Both shapes are read without a test of size or keys, which check_terms has already done.
    const json& id = term.is_array() ? term[0] : term["itemId"];
    const json& forms = term.is_array() ? term[1] : term["forms"];
    WatchTerm decoded{id.get<std::string>(), {}};
    decoded.forms.reserve(forms.size());
    for (const auto& form : forms) decoded.forms.push_back(form.get<std::string>());
    out.push_back(std::move(decoded));
  }
  return out;
}

std::vector<PreparedForm> prepare_watch_forms(const std::vector<WatchTerm>& terms) {
  std::vector<PreparedForm> kept;
  for (const auto& term : terms)
    for (const auto& form : term.forms) {
      auto code_points = normalize_chars(form);
      // The length is counted after normalisation, so an empty form goes too, and a lone "a" is
      // dropped while a lone ideograph stays.
      if (code_points.size() >= 2 || (code_points.size() == 1 && is_cjk_char(code_points[0])))
        kept.push_back({std::move(code_points), term.item_id});
    }
  std::stable_sort(kept.begin(), kept.end(), [](const PreparedForm& a, const PreparedForm& b) {
    return a.code_points.size() > b.code_points.size();
  });
  // Only neighbours are compared: "Cat" and "cat" side by side in one item become one entry, but
  // with "dog" between them both stay, as the sort keeps equal lengths in list order.
  kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
  return kept;
}

}  // namespace vorn::watch
