#include <gmock/gmock.h>
#include <gtest/gtest.h>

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
    EXPECT_EQ(score.found + score.missed.size(), score.lines);
  }
}

}  // namespace
}  // namespace ocr_bench
