#pragma once
// Which reads by the target language's data alone can still change a doubtful CJK line's reading. With
// English beside the target language, Tesseract may take a CJK line for Latin, so a look the set with
// English reads as doubtful Latin is read by the data alone too: on an outlined or busy line that is
// every look twice over. Where the data alone can only repeat what the line already has, it is spared.
#include <string>
#include <vector>

namespace vorn::ocr {

// A look's picture as the set with English read it (doubtful, without CJK), for the data alone to read
// again or not: `blurred` for a softened look, `earlier` the set's readings of the line's other pictures
// the data alone has read too.
bool alone_may_change(const std::string& by_set, bool blurred, const std::vector<std::string>& earlier);

// The look that fared best, read once more by the data alone at the end: only a reading holding Latin
// letters has some the data alone could give back as CJK.
bool repeat_may_change(const std::string& by_set);

}  // namespace vorn::ocr
