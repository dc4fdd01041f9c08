/*
 * Table-driven checks of how OCR readings are matched against a screen's true lines. Each case
 * feeds truth, readings and the CJK flag to the scorer and compares the outcome with hand-written
 * results. The second table runs the same input through a per-reading search and a whole-page
 * search, so a line split over two readings tells them apart. The page flags are also tied to the
 * count from score_page.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/ocr_score.hpp"

namespace ocr_bench {
namespace {

TEST(ScorePage, AMissedLineIsNamedAsTheTruthHasItAndSplitOrMergedLinesStillCount) {
  struct Case {
    const char* what;
    std::vector<std::string> truth, read;
    bool cjk;
    std::vector<std::string> missed;
  };
  // The misread name has two wrong glyphs out of six, a third of the line, so it is missed. Missed
  // lines are compared in their original text, double spaces included, not in a normalised form.
  const std::vector<Case> cases{
      {"a line read in two pieces",
       {"この橋を渡れば、もう引き返せない。"},
       {"この橋を渡れば、", "もう引き返せない。"},
       true,
       {}},
      {"two lines read as one", {"HP 21/119", "MP 45/65"}, {"HP 21/119 MP 45/65"}, false, {}},
      {"a label never read, with its spaces",
       {"HP 21/119", "X メニュー  Y マップ"},
       {"HP 21/119"},
       true,
       {"X メニュー  Y マップ"}},
      {"a line misread past a tenth of its glyphs", {"紅蓮の騎士団"}, {"紅運の騎土団"}, true, {"紅蓮の騎士団"}},
      {"an empty truth line is no line", {"", "つづきから"}, {"つづきから"}, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto score = score_page(c.truth, c.read, c.cjk);
    EXPECT_THAT(score.missed, ::testing::ElementsAreArray(c.missed));
    // Each counted line is either found or missed, so no line may drop out of both.
    EXPECT_EQ(score.found + score.missed.size(), score.lines);
  }
}

// Reach searches each box's reading alone; the page search joins the page's lines. Flags are per truth
// line that counts.
TEST(FoundInAny, ALineCountsWhenOneReadingHoldsItWhicheverLookThatWas) {
  struct Case {
    const char* what;
    std::vector<std::string> truth, readings;
    bool cjk;
    // Empty truth lines get no flag, so these can be shorter than truth: {"", "つづきから"} yields one
    // flag, not two.
    std::vector<bool> in_one_reading, on_page;
  };
  // "Leather Shie1d" has one wrong character in 14, about 0.07, and passes; "Iron Swerd" has one
  // in 10, and a full tenth is already too much.
  const std::vector<Case> cases{
      {"a line read right only by a later look",
       {"扉の向こうから声が聞こえる"},
       {"MOMS FDS PWR", "扉の向こうから声が聞こえる"},
       true,
       {true},
       {true}},
      {"a line no box was read at",
       {"HP 21/119", "X メニュー"},
       {"HP 21/119", "HP 2l/119"},
       true,
       {true, false},
       {true, false}},
      {"a line read in two boxes, found by no one reading",
       {"この橋を渡れば、もう引き返せない。"},
       {"この橋を渡れば、", "もう引き返せない。"},
       true,
       {false},
       {true}},
      {"a column read with its ruby beside it", {"第三章"}, {"だいさんしょう\n第三章"}, true, {true}, {true}},
      {"one wrong letter in fourteen, and in ten",
       {"Leather Shield", "Iron Sword"},
       {"Leather Shie1d", "Iron Swerd"},
       false,
       {true, false},
       {true, false}},
      {"spaces dropped in CJK, collapsed in Latin",
       {"X メニュー  Y マップ"},
       {"Xメニュー Yマップ"},
       true,
       {true},
       {true}},
      {"a Latin reading broken over lines", {"Map of the North"}, {"Map  of the\nNorth"}, false, {true}, {true}},
      {"an empty truth line is no line", {"", "つづきから"}, {}, true, {false}, {false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THAT(found_in_any(c.truth, c.readings, c.cjk), ::testing::ElementsAreArray(c.in_one_reading));
    auto on_page = found_on_page(c.truth, c.readings, c.cjk);
    EXPECT_THAT(on_page, ::testing::ElementsAreArray(c.on_page));
    EXPECT_EQ(size_t(std::count(on_page.begin(), on_page.end(), true)), score_page(c.truth, c.readings, c.cjk).found);
  }
}

}  // namespace
}  // namespace ocr_bench
