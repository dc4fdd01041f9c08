/*
 * Turns UTF-8 into code points and back, and answers property and case questions about them from
 * the sorted tables in unicode_tables.hpp. The text functions share one loop: decode a character,
 * advance by its length, then look it up, store it or encode its mapping. decode consumes at least
 * one byte whatever it meets, so these loops end on malformed input too, which comes through as
 * U+FFFD. The lookups are binary searches and depend on the order of the tables.
 */
#include "unicode/unicode.hpp"

#include <algorithm>

#include "unicode/unicode_tables.hpp"

namespace vorn::unicode {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one character at `at`; returns its length in bytes (at least 1).
std::size_t decode(std::string_view text, std::size_t at, char32_t& out) {
  // char may be signed; without the cast a byte such as 0xC3 could be negative and pass for ASCII
  // below.
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char b0 = byte(at);
  if (b0 < 0x80) {
    out = b0;
    return 1;
  }
  std::size_t length;
  // `min` is the smallest value that needs this length, kept for the overlong test once the bytes
  // are joined.
  char32_t c, min;
  if ((b0 & 0xE0) == 0xC0)
    length = 2, c = b0 & 0x1F, min = 0x80;
  else if ((b0 & 0xF0) == 0xE0)
    length = 3, c = b0 & 0x0F, min = 0x800;
  else if ((b0 & 0xF8) == 0xF0)
    length = 4, c = b0 & 0x07, min = 0x10000;
  else {
    out = kReplacement;
    return 1;
  }
  // A sequence cut off by the end of the text gives up its lead byte alone; the bytes after it are
  // decoded afresh.
  if (at + length > text.size()) {
    out = kReplacement;
    return 1;
  }
  for (std::size_t i = 1; i < length; ++i) {
    // Consuming one byte here keeps the interrupting character: E2 82 41 gives U+FFFD twice, then
    // "A".
    if ((byte(at + i) & 0xC0) != 0x80) {
      out = kReplacement;
      return 1;
    }
    // For "é" (C3 A9) the lead byte leaves 3, and 3 << 6 | 0x29 is 0xE9.
    c = (c << 6) | (byte(at + i) & 0x3F);
  }
  // Refuses overlong forms (C0 80 joins to 0, below 0x80), values past the Unicode range, and
  // surrogates (ED A0 80 joins to 0xD800).
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    out = kReplacement;
    return 1;
  }
  out = c;
  return length;
}

// The size of `c` alone picks the length, so callers pass a Unicode scalar value. U+20AC takes the
// third branch and becomes E2 82 AC.
void encode(char32_t c, std::string& out) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

std::string_view version() { return tables::kVersion; }

namespace {

// Needs sorted ranges that do not overlap. upper_bound finds the first range starting after `c`,
// so only the one before it can hold `c`: with 9–13 and 32–32, 14 lands on the second and fails
// against 13.
bool in_ranges(const tables::Range* ranges, std::size_t count, char32_t c) {
  const auto* end = ranges + count;
  const auto* it = std::upper_bound(ranges, end, c, [](char32_t v, const tables::Range& r) { return v < r.first; });
  return it != ranges && c <= (it - 1)->last;
}

// The mapping of `c` in a table sorted by `from`; itself when it has none.
char32_t simple_mapping(const tables::SimpleMapping* table, std::size_t count, char32_t c) {
  const auto* end = table + count;
  const auto* found =
      std::lower_bound(table, end, c, [](const tables::SimpleMapping& m, char32_t v) { return m.from < v; });
  return found != end && found->from == c ? found->to : c;
}

}  // namespace

bool is_white_space(char32_t c) { return in_ranges(tables::kWhiteSpace, tables::kWhiteSpaceCount, c); }
bool is_alphabetic(char32_t c) { return in_ranges(tables::kAlphabetic, tables::kAlphabeticCount, c); }
bool is_number(char32_t c) { return in_ranges(tables::kNumber, tables::kNumberCount, c); }

namespace {

// One character through a pair of tables: the full mapping when it has one, else the simple one.
unsigned map_one(const tables::FullMapping* full_table, std::size_t full_count, const tables::SimpleMapping* simple,
                 std::size_t simple_count, char32_t c, char32_t (&out)[3]) {
  // ASCII skips both searches; lower-casing and folding agree there.
  if (c < 0x80) {
    out[0] = c >= 'A' && c <= 'Z' ? c + 32 : c;
    return 1;
  }
  const auto* full_end = full_table + full_count;
  const auto* full =
      std::lower_bound(full_table, full_end, c, [](const tables::FullMapping& m, char32_t v) { return m.from < v; });
  if (full != full_end && full->from == c) {
    for (unsigned i = 0; i < full->length; ++i) out[i] = full->to[i];
    return full->length;
  }
  out[0] = simple_mapping(simple, simple_count, c);
  return 1;
}

template <typename Map>
std::string map_text(std::string_view text, Map map) {
  std::string out;
  // Only a first guess: a lone malformed byte grows to the three bytes of U+FFFD.
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    char32_t c;
    std::size_t n = decode(text, at, c);
    at += n;
    char32_t mapped[3];
    unsigned count = map(c, mapped);
    for (unsigned i = 0; i < count; ++i) encode(mapped[i], out);
  }
  return out;
}

}  // namespace

unsigned lower_mapping(char32_t c, char32_t (&out)[3]) {
  return map_one(tables::kLowerFull, tables::kLowerFullCount, tables::kLowerSimple, tables::kLowerSimpleCount, c, out);
}

char32_t base_letter(char32_t c) {
  return c < 0xC0 ? c : simple_mapping(tables::kBaseLetter, tables::kBaseLetterCount, c);
}

std::u32string decode_utf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    char32_t c;
    at += decode(text, at, c);
    out.push_back(c);
  }
  return out;
}

void append_utf8(char32_t c, std::string& out) { encode(c, out); }

// The result is a view into `text` and lives no longer than its bytes. For " a b " `begin` is 1
// and `end` moves to 2, then 4, giving "a b"; a text of white space alone leaves both at its end.
std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    char32_t c;
    std::size_t n = decode(text, begin, c);
    if (!is_white_space(c)) break;
    begin += n;
  }
  // From the front again to find the last non-white-space character (UTF-8 does not decode backwards
  // safely when malformed).
  std::size_t end = begin;
  for (std::size_t at = begin; at < text.size();) {
    char32_t c;
    std::size_t n = decode(text, at, c);
    at += n;
    if (!is_white_space(c)) end = at;
  }
  return text.substr(begin, end - begin);
}

bool has_non_white_space(std::string_view text) { return !trim(text).empty(); }

std::string to_lower(std::string_view text) { return map_text(text, lower_mapping); }

std::string case_fold(std::string_view text) {
  return map_text(text, [](char32_t c, char32_t(&out)[3]) {
    return map_one(tables::kFoldFull, tables::kFoldFullCount, tables::kFoldSimple, tables::kFoldSimpleCount, c, out);
  });
}

bool valid_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    char32_t c;
    std::size_t n = decode(text, at, c);
    // A U+FFFD really present in the text takes three bytes, so length 1 marks a malformed one.
    if (c == kReplacement && n == 1) return false;
    at += n;
  }
  return true;
}

}  // namespace vorn::unicode
