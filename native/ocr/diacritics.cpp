#include "ocr/diacritics.hpp"

#include <algorithm>
#include <vector>

#include "unicode/unicode.hpp"

namespace vorn::ocr {

namespace {

// Whether the recogniser's `bare` letter is `accented` without its marks. A few letters are not a base
// letter with marks, and a few marked letters the recogniser writes as the ASCII character they look like.
bool stands_for(char32_t bare, char32_t accented) {
  if (bare == accented) return false;
  if (unicode::base_letter(accented) == bare) return true;
  // An o with a mark above, its tail, looks to the recogniser like a 6 ("Salió" as "Sali6").
  if (bare == U'6' && accented != U'o' && unicode::base_letter(accented) == U'o') return true;
  switch (accented) {
    case U'ß':
      return bare == U'B';
    case U'ø':
      return bare == U'o';
    case U'Ø':
      return bare == U'O';
    case U'ł':
      return bare == U'l';
    case U'Ł':
      return bare == U'L';
    case U'ı':
      return bare == U'i';
    case U'¡':
      return bare == U'i' || bare == U'!' || bare == U';';
    default:
      return false;
  }
}

// Lines longer than this (code points, each side) keep their bare reading: the alignment's table grows
// with the product of the lengths.
constexpr size_t kLongestLine = 2000;

}  // namespace

std::string with_diacritics(std::string_view bare_text, std::string_view accented_text) {
  auto bare = unicode::decode_utf8(bare_text);
  auto accented = unicode::decode_utf8(accented_text);
  const size_t n = bare.size(), m = accented.size();
  if (n == 0 || m == 0 || n > kLongestLine || m > kLongestLine) return std::string(bare_text);
  // Edit distance, a letter and its accented form costing no more than a match.
  const size_t width = m + 1;
  std::vector<std::uint32_t> cost((n + 1) * width);
  auto at = [&](size_t i, size_t j) -> std::uint32_t& { return cost[i * width + j]; };
  auto step = [&](size_t i, size_t j) {
    return bare[i - 1] == accented[j - 1] || stands_for(bare[i - 1], accented[j - 1]) ? 0u : 1u;
  };
  for (size_t i = 0; i <= n; ++i) at(i, 0) = std::uint32_t(i);
  for (size_t j = 0; j <= m; ++j) at(0, j) = std::uint32_t(j);
  for (size_t i = 1; i <= n; ++i)
    for (size_t j = 1; j <= m; ++j)
      at(i, j) = std::min({at(i - 1, j - 1) + step(i, j), at(i - 1, j) + 1, at(i, j - 1) + 1});
  // Back from the end, taking a pair whenever it is on a cheapest path.
  for (size_t i = n, j = m; i > 0 && j > 0;) {
    if (at(i, j) == at(i - 1, j - 1) + step(i, j)) {
      if (stands_for(bare[i - 1], accented[j - 1])) bare[i - 1] = accented[j - 1];
      --i, --j;
    } else if (at(i, j) == at(i - 1, j) + 1) {
      --i;
    } else {
      --j;
    }
  }
  std::string out;
  out.reserve(bare_text.size() + 8);
  for (char32_t c : bare) unicode::append_utf8(c, out);
  return out;
}

}  // namespace vorn::ocr
