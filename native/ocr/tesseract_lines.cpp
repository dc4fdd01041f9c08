#include "ocr/tesseract_lines.hpp"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

namespace vorn::ocr {

namespace {

struct TextDeleter {
  void operator()(char* text) const { delete[] text; }
};
using Text = std::unique_ptr<char, TextDeleter>;

size_t code_points(std::string_view text) {
  size_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

bool ascii_alnum(unsigned char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }

bool is_blank(std::string_view text) {
  for (unsigned char c : text)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') {
      // U+3000 and other wide spaces are rare in recognised text; anything else counts as text.
      return false;
    }
  return true;
}

// One word: its text and a box per code point (the symbols' own boxes when Tesseract's symbols cover
// the text exactly, else equal slices of the word box).
void read_word(tesseract::ResultIterator& it, const PixelFrame& frame, bool split, std::string& text, Box& word_box,
               std::vector<Box>& boxes) {
  Text word(it.GetUTF8Text(tesseract::RIL_WORD));
  text = word ? word.get() : "";
  int l = 0, t = 0, r = 0, b = 0;
  it.BoundingBox(tesseract::RIL_WORD, &l, &t, &r, &b);
  word_box = frame.box(l, t, r, b);
  size_t n = code_points(text);
  boxes.clear();
  std::vector<Box> symbol_boxes;
  std::string symbols_text;
  do {
    Text symbol(it.GetUTF8Text(tesseract::RIL_SYMBOL));
    int sl = 0, st = 0, sr = 0, sb = 0;
    it.BoundingBox(tesseract::RIL_SYMBOL, &sl, &st, &sr, &sb);
    std::string s = symbol ? symbol.get() : "";
    symbols_text += s;
    for (size_t i = 0, m = code_points(s); i < m; ++i) {
      Box box = frame.box(sl, st, sr, sb);
      box[2] /= float(m);
      box[0] += float(i) * box[2];
      symbol_boxes.push_back(box);
    }
  } while (!it.IsAtFinalElement(tesseract::RIL_WORD, tesseract::RIL_SYMBOL) && it.Next(tesseract::RIL_SYMBOL));
  if (split && symbols_text == text && symbol_boxes.size() == n) {
    boxes = std::move(symbol_boxes);
    return;
  }
  size_t slices = std::max<size_t>(n, 1);
  for (size_t i = 0; i < n; ++i) {
    if (split)
      boxes.push_back({word_box[0] + float(i) * word_box[2] / float(slices), word_box[1], word_box[2] / float(slices),
                       word_box[3]});
    else
      boxes.push_back(word_box);
  }
}

}  // namespace

std::vector<OcrLine> read_lines(tesseract::TessBaseAPI& engine, const PixelFrame& frame, bool split) {
  std::vector<OcrLine> lines;
  std::unique_ptr<tesseract::ResultIterator> it(engine.GetIterator());
  if (!it || it->Empty(tesseract::RIL_TEXTLINE)) return lines;
  bool more_lines = true;
  while (more_lines) {
    OcrLine line;
    float left = std::numeric_limits<float>::max(), top = left, right = -left, bottom = -left;
    bool more_words = true;
    while (more_words) {
      std::string word;
      Box box{};
      std::vector<Box> boxes;
      bool last_in_line = it->IsAtFinalElement(tesseract::RIL_TEXTLINE, tesseract::RIL_WORD);
      bool blank_before = it->BlanksBeforeWord() > 0;
      read_word(*it, frame, split, word, box, boxes);
      bool first = line.chars.empty() && line.text.empty();
      // Where words are spaced, the space is where Tesseract saw one: its words are not always the
      // language's (Korean came back a syllable a word, "축 제 에", for one "축제에"). Latin words inside
      // CJK text keep a space between them so "Press START" stays two words.
      bool space = !first && (!split ? blank_before
                                     : !line.text.empty() && !word.empty() &&
                                           ascii_alnum(static_cast<unsigned char>(line.text.back())) &&
                                           ascii_alnum(static_cast<unsigned char>(word.front())));
      if (space) {
        line.text += ' ';
        line.chars.push_back({0, 0, 0, 0});
      }
      line.text += word;
      line.chars.insert(line.chars.end(), boxes.begin(), boxes.end());
      if (!std::isnan(box[0]) && !std::isnan(box[1]) && !std::isnan(box[2]) && !std::isnan(box[3])) {
        left = std::min(left, box[0]);
        top = std::min(top, box[1]);
        right = std::max(right, box[0] + box[2]);
        bottom = std::max(bottom, box[1] + box[3]);
      }
      // After the word's last symbol, the next word (or line) starts with the next step.
      bool at_line_end = last_in_line;
      if (at_line_end) {
        more_lines = it->Next(tesseract::RIL_WORD);
        more_words = false;
      } else {
        more_words = it->Next(tesseract::RIL_WORD);
        more_lines = more_words;
      }
    }
    if (is_blank(line.text)) continue;
    line.bbox = {left, top, right - left, bottom - top};
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace vorn::ocr
