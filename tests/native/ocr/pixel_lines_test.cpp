// Choosing Tesseract's reading of a pixel-font line over the neural recogniser's, with the real
// English dictionary.
#include <gtest/gtest.h>

#include "ocr/languages.hpp"
#include "ocr/pixel_lines.hpp"
#include "ocr/tesseract_pool.hpp"

namespace vorn::ocr {
namespace {

TEST(SecondReading, WinsOnlyWithTheSameLettersAndMoreDictionaryWords) {
  if (!traineddata_installed("eng")) GTEST_SKIP() << "no English data for Tesseract";
  auto engine = take_engine("eng");
  ASSERT_TRUE(engine) << engine.error().message;
  struct Case {
    std::string first, second;
    bool wins;
  };
  const std::vector<Case> cases{
      {"Euy rope and bread.", "Buy rope and bread.", true},    // one letter taken for another
      {"Ships leave at noo n.", "Ships leave at noon.", true},  // a word split in two
      {"The dooris locked.", "The door is locked.", true},      // two words run together
      {"Buy rope and bread.", "Bay rope and bread.", false},   // as many known letters: the first stays
      {"Press A to talk", "Press A to tell", false},
      {"GOLD 1250", "GOLD 1250", false},
      {"W 12 HP 48/60", "Peale HP 48/¢0", false},  // known words, but other letters: another reading
      {"Look around?", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first + " / " + c.second);
    EXPECT_EQ(second_reading_wins(**engine, c.first, c.second), c.wins);
  }
}

}  // namespace
}  // namespace vorn::ocr
