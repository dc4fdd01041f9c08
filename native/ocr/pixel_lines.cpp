/*
 * Chooses between two readings of one line by two tests: they must be nearly the same text, and
 * the second must score higher against the engine's dictionaries. A tie keeps the first reading.
 * Lengths and edits are counted in UTF-8 bytes, so an accented letter weighs more than a plain
 * one.
 */
#include "ocr/pixel_lines.hpp"

#include <tesseract/baseapi.h>

#include <algorithm>
#include <cctype>
#include <iterator>

namespace vorn::ocr {

namespace {

// Bytes from 0x80 up count as letters, which keeps multi-byte characters whole when words are
// trimmed. The cast matters because isalpha is undefined for negative values.
bool letter(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) || (static_cast<unsigned char>(c) & 0x80);
}

// Letters in dictionary words less letters in other words: a word split in two ("noo n") or a letter
// taken for another ("Euy") costs its letters. Numbers and marks count for neither.
int dictionary_score(tesseract::TessBaseAPI& engine, const std::string& text) {
  int score = 0;
  for (size_t at = 0; at < text.size();) {
    // At the last word find gives npos; the clamp makes `at` pass the end and stops the loop.
    size_t end = std::min(text.find(' ', at), text.size());
    std::string word = text.substr(at, end - at);
    at = end + 1;
    while (!word.empty() && !letter(word.back())) word.pop_back();
    word.erase(word.begin(), std::find_if(word.begin(), word.end(), letter));
    // A word with a mark or digit inside, such as "don't", scores nothing either way.
    if (word.empty() || !std::all_of(word.begin(), word.end(), letter)) continue;
    score += engine.IsValidWord(word.c_str()) ? int(word.size()) : -int(word.size());
  }
  return score;
}

size_t edits_apart(const std::string& a_spaced, const std::string& b_spaced) {
  std::string a, b;
  std::copy_if(a_spaced.begin(), a_spaced.end(), std::back_inserter(a), [](char c) { return c != ' '; });
  std::copy_if(b_spaced.begin(), b_spaced.end(), std::back_inserter(b), [](char c) { return c != ' '; });
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    // One row serves the whole edit table: `diagonal` keeps the previous row's value to the left,
    // which row[j - 1] has already overwritten.
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

bool second_reading_wins(tesseract::TessBaseAPI& engine, const std::string& first, const std::string& second) {
  const size_t length = std::max(first.size(), second.size());
  return !second.empty() && edits_apart(first, second) * 4 <= length &&
         dictionary_score(engine, second) > dictionary_score(engine, first);
}

}  // namespace vorn::ocr
