#pragma once
// The watch list: how forms and recognised lines are normalised, and how the pages' terms become the
// prepared forms the matcher walks.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "watch/watch_state.hpp"

namespace vorn::watch {

struct WatchTerm {
  std::string item_id;
  std::vector<std::string> forms;
};

// The normalised form of one character, appended to `out`: curly quotes, the backtick and the acute
// accent become an apostrophe, everything else is lower-cased by the full Unicode mapping, one
// character on its own, without language or context rules. Never appends nothing.
void normalize_char(char32_t c, std::u32string& out);
std::u32string normalize_chars(std::string_view text);

// Kana, the ideograph blocks, Hangul syllables, half-width katakana.
bool is_cjk_char(char32_t c);

// ASCII letters and digits, Alphabetic from U+00AA on, and Nd/Nl/No from U+00B2 on.
bool is_word_char(char32_t c);

// The reader's mismatch text for a bad `terms` value, or nullopt. Elements are {itemId, forms} objects
// or [itemId, forms] pairs; other members are ignored.
std::optional<std::string> check_terms(const json& terms);
// Decodes a value check_terms accepted.
std::vector<WatchTerm> decode_terms(const json& terms);

// Normalised, single non-CJK characters dropped, longest first (stable), neighbouring duplicates of one
// item removed.
std::vector<PreparedForm> prepare_watch_forms(const std::vector<WatchTerm>& terms);

}  // namespace vorn::watch
