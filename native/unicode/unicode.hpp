#pragma once
// The Unicode properties the program needs, from Unicode 17 data (the system's ICU is older).
// Texts are UTF-8; a malformed sequence counts as U+FFFD and is written back as such.
#include <string>
#include <string_view>

namespace vorn::unicode {

// The Unicode version of the tables.
std::string_view version();

bool is_white_space(char32_t c);

// Removes White_Space characters at both ends.
std::string_view trim(std::string_view text);

// True when the text has a character that is not White_Space.
bool has_non_white_space(std::string_view text);

// The full lower-case mapping (one character may become several); context-dependent mappings
// (final sigma, language rules) are not applied.
std::string to_lower(std::string_view text);

// The full case folding ("Ärger" and "ärger", "STRASSE" and "straße" fold alike): the form in which
// searches compare texts without regard to case.
std::string case_fold(std::string_view text);

bool valid_utf8(std::string_view text);

// The full lower-case mapping of one character on its own: writes one to three characters to `out`
// and returns how many. A character without a mapping maps to itself.
unsigned lower_mapping(char32_t c, char32_t (&out)[3]);

// The character without its diacritics, where its canonical decomposition is one character and
// nonspacing marks ("é" → "e", "ǖ" → "u"); any other character is its own base.
char32_t base_letter(char32_t c);

bool is_alphabetic(char32_t c);
// General category Nd, Nl or No.
bool is_number(char32_t c);

// The characters of a UTF-8 text; a malformed byte becomes U+FFFD.
std::u32string decode_utf8(std::string_view text);
void append_utf8(char32_t c, std::string& out);

}  // namespace vorn::unicode
