#pragma once
// Which reads by the target language's data alone can still change a doubtful CJK line's reading. With
// English beside the target language, Tesseract may take a CJK line for Latin, so a look the set with
// English reads as doubtful Latin is read by the data alone too: on an outlined or busy line that is
// every look twice over. Where the data alone can only repeat what the line already has, it is spared;
// where the set has shown that it misreads the line, the set is.
#include <string>
#include <vector>

namespace vorn::ocr {

// A look's picture as the set with English read it (doubtful, without CJK), for the data alone to read
// again or not: `blurred` for a softened look, `earlier` the set's readings of the line's other pictures
// the data alone has read too; every text spaces aside.
bool alone_may_change(const std::string& by_set, bool blurred, const std::vector<std::string>& earlier);

// Whether a line is CJK the set with English misreads, after `taken_for_latin` of its looks read by the
// set as doubtful Latin were read by the data alone as better CJK: its further looks are then read by the
// data alone only.
bool set_misreads_line(int taken_for_latin);

}  // namespace vorn::ocr
