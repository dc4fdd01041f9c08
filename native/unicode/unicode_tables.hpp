#pragma once
// The generated tables behind unicode.hpp (unicode_tables.cpp is written by tools/unicode/generate.mjs).
#include <cstddef>

namespace vorn::unicode::tables {

struct Range {
  char32_t first, last;
};
struct SimpleMapping {
  char32_t from, to;
};
struct FullMapping {
  char32_t from;
  unsigned char length;
  char32_t to[3];
};

extern const char* const kVersion;
extern const Range kWhiteSpace[];
extern const std::size_t kWhiteSpaceCount;
extern const SimpleMapping kLowerSimple[];  // sorted by `from`
extern const std::size_t kLowerSimpleCount;
extern const FullMapping kLowerFull[];      // sorted by `from`; wins over kLowerSimple
extern const std::size_t kLowerFullCount;
extern const SimpleMapping kFoldSimple[];  // full case folding, sorted by `from`
extern const std::size_t kFoldSimpleCount;
extern const FullMapping kFoldFull[];      // sorted by `from`; wins over kFoldSimple
extern const std::size_t kFoldFullCount;
extern const SimpleMapping kBaseLetter[];  // sorted by `from`
extern const std::size_t kBaseLetterCount;
extern const Range kAlphabetic[];            // the Alphabetic property
extern const std::size_t kAlphabeticCount;
extern const Range kNumber[];                // general categories Nd, Nl and No
extern const std::size_t kNumberCount;

}  // namespace vorn::unicode::tables
