#pragma once
// Pixel-font lines of the Latin languages: whether Tesseract's reading should replace the neural
// recogniser's.
#include <string>

namespace tesseract {
class TessBaseAPI;
}

namespace vorn::ocr {

// Whether `second` should replace `first` as the reading of one line: it differs from it by no more
// than one edit in four characters (spaces aside), so it read the same letters, and more of its letters
// are in dictionary words of `engine`'s languages, less those in other words.
bool second_reading_wins(tesseract::TessBaseAPI& engine, const std::string& first, const std::string& second);

}  // namespace vorn::ocr
