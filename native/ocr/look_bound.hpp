#pragma once
// Which reads by the target language's data alone can still change a doubtful CJK line's reading. With
// English beside the target language, Tesseract may take a CJK line for Latin, so a look the set with
// English reads as doubtful Latin is read by the data alone too: on an outlined or busy line that is
// every look twice over. Where the data alone can only repeat what the line already has, it is spared;
// where the set has shown that it misreads the line, the set is. A mixed line read confidently ends its
// looks only with its signs in order.
#include <string>
#include <string_view>
#include <vector>

namespace vorn::ocr {

// A look's picture as the set with English read it (doubtful, without CJK), for the data alone to read
// again or not: `blurred` for a softened look, `earlier` the set's readings of the line's other pictures
// the data alone has read too; every text spaces aside.
bool alone_may_change(const std::string& by_set, bool blurred, const std::vector<std::string>& earlier);

// Whether a line is CJK the set with English misreads: its crop read by the set with fewer CJK letters
// than by the data alone, whose reading was the better (`crop_taken_for_latin`), or `taken_for_latin` of
// its other looks read by the set as doubtful Latin and by the data alone as better CJK. Its further looks
// are then read by the data alone only.
bool set_misreads_line(bool crop_taken_for_latin, int taken_for_latin);

// Whether a reading of a line mixing scripts keeps its signs as a menu sets them: no two separators in a
// row ("3,836-/4,950" for "3,836 / 4,950") and each bracket closed once opened ("捨てるMel)" for "捨てる
// (Del)"). Tesseract reads a stray or lost sign as confidently as the rest; a later look mends it.
bool signs_in_order(std::string_view text);

}  // namespace vorn::ocr
