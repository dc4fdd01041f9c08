// A doubtful CJK line is read by the target language's data alone only where that can still change its
// reading. Lines that stay doubtful to their last look read to the same text as when every look was read
// by the data alone too, in fewer reads. Real engines on small rendered pictures; and which signs let a
// mixed line's reading stand.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "ocr/engine.hpp"
#include "ocr/hybrid.hpp"
#include "ocr/look_bound.hpp"
#include "ocr/neural_engine_test_base.hpp"
#include "ocr/plan.hpp"
#include "ocr/tesseract_pool.hpp"
#include "support/text_picture.hpp"

namespace vorn::ocr {
namespace {

using testing::Scene;

class LookBoundTest : public NeuralEngineTest {
 protected:
  // The picture's one line read by itself, every reading it made in `costs`; nothing where it failed.
  static std::optional<OcrLine> read_only_line(const ReadPlan& plan, const capture::Capture& picture,
                                               std::vector<LookCost>& costs) {
    auto detected = detect_lines(plan, picture);
    if (!detected || detected->lines.size() != 1) {
      ADD_FAILURE() << (detected ? std::to_string(detected->lines.size()) + " lines found" : detected.error().message);
      return std::nullopt;
    }
    auto line = read_line_by_tesseract(plan, picture, *detected, 0, &costs);
    if (!line) ADD_FAILURE() << line.error().message;
    return line ? *line : std::nullopt;
  }

  static long reads_by(const std::vector<LookCost>& costs, const std::string& set) {
    return std::count_if(costs.begin(), costs.end(), [&](const LookCost& cost) { return cost.set == set; });
  }

  testing::Cairo cairo;
};

TEST_F(LookBoundTest, ALineDoubtfulToItsLastLookSkipsTheReadsThatCannotChangeIt) {
  // Each picture's lines misread by every look (the texts are those misreadings, kept as they were), their
  // Latin readings by the set with English read again by Japanese alone: the data alone no longer reads
  // a picture where the set found no text, a softened look, nor a picture the set read as it read
  // another already read alone.
  struct Case {
    std::string name;
    capture::Capture picture;
    std::vector<std::string> texts;
    size_t reads, reads_before;
  };
  auto serif = [&](unsigned seed) {
    return testing::outlined_line_on_scene(
        cairo, Scene::Patches, {"森の奥に古い祠がある。", 60, 110, 32, 0xffffff, 0x101010, 1.5, "Noto Serif CJK JP"},
        1000, 180, seed);
  };
  const std::vector<Case> cases{
      {"a thin-rimmed serif line on clutter", serif(2), {"森の奥に古市秒あると"}, 13, 19},
      {"the same where some looks keep nothing", serif(6), {"森の奥に訓いがある"}, 13, 18},
      {"an outlined title beside noise taken for a line",
       testing::outlined_title_on_noise(cairo, "忘れられた神殿", 150, 190, 80, 11),
       {"忘れられた神殿", "="},
       16,
       20},
      {"a shadowed title on grain whose best look reads it as kanji",
       testing::shadowed_title_on_bright_grain(cairo, "第四章 砂漠の遺跡", 1600, 300, 120, 190, 110, 5),
       {"第四草砂漠の遺跡"},
       14,
       19},
  };
  auto plan = plan_read(ocr_tags_for("ja"), EngineChoice::Hybrid);
  ASSERT_TRUE(plan) << plan.error().message;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto detected = detect_lines(*plan, c.picture);
    ASSERT_TRUE(detected) << detected.error().message;
    std::vector<std::string> texts;
    size_t reads = 0;
    for (size_t i = 0; i < detected->lines.size(); ++i) {
      std::vector<LookCost> costs;
      auto line = read_line_by_tesseract(*plan, c.picture, *detected, i, &costs);
      ASSERT_TRUE(line) << line.error().message;
      if (*line) texts.push_back((*line)->text);
      reads += costs.size();
    }
    EXPECT_EQ(texts, c.texts);
    EXPECT_LE(reads, c.reads) << "took " << c.reads_before << " reads with every look read by the data alone";
  }
}

TEST_F(LookBoundTest, ALineTheSetTwiceTookForLatinIsReadOnByTheDataAloneToTheSameText) {
  // Large titles on a bright, grainy sky: Japanese with English beside it reads their first looks as
  // Latin, Japanese alone as Japanese, and a later look reads them right. Once two looks have shown the
  // set misreads the line, its further looks are read by Japanese alone, not by both.
  struct Case {
    std::string title;
    unsigned seed;
    size_t set_reads, set_reads_before;
  };
  const std::vector<Case> cases{{"白銀の迷宮", 3, 3, 6}, {"星が降る町で", 7, 3, 6}, {"第二部 沈んだ城", 9, 4, 7}};
  auto plan = plan_read(ocr_tags_for("ja"), EngineChoice::Hybrid);
  ASSERT_TRUE(plan) << plan.error().message;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    auto picture = testing::shadowed_title_on_bright_grain(cairo, c.title, 1600, 300, 120, 190, 110, c.seed);
    std::vector<LookCost> costs;
    auto line = read_only_line(*plan, picture, costs);
    ASSERT_TRUE(line);
    std::string want = c.title;
    std::erase(want, ' ');
    EXPECT_EQ(line->text, want);
    EXPECT_LE(size_t(reads_by(costs, plan->horizontal)), c.set_reads)
        << "the set read it " << c.set_reads_before << " times when it read every look";
  }
}

TEST_F(LookBoundTest, AMenuLineWhoseCropTheSetTookForLatinIsReadOnByTheDataAlone) {
  // The set with English reads the item's name as Latin ("OR X1/3141 G"), Japanese alone as Japanese: the
  // set's reads of the other looks took it for Latin too, and each was then read by Japanese alone as
  // well. The crop is enough to show the set misreads the line.
  auto picture = cairo.draw(900, 120, 0x151a2e, {}, {{"鉄の剣 ×1 / 3,141 G", 40, 70, 18, 0xffffff, true}});
  auto plan = plan_read(ocr_tags_for("ja"), EngineChoice::Hybrid);
  ASSERT_TRUE(plan) << plan.error().message;
  std::vector<LookCost> costs;
  auto line = read_only_line(*plan, picture, costs);
  ASSERT_TRUE(line);
  EXPECT_THAT(line->text, ::testing::StartsWith("鉄の"));
  EXPECT_EQ(reads_by(costs, plan->horizontal), 1) << "the set read 6 of its looks";
  EXPECT_LE(costs.size(), 10u) << "it took 13 reads";
}

TEST(SignsInOrder, AMixedReadingsSignsStandAsAMenuSetsThem) {
  struct Case {
    std::string text;
    bool in_order;
  };
  const std::vector<Case> cases{
      {"命中率(HIT)2,376", true},       {"ノラHP 3,836/4,950", true},
      {"Helpヘルプ(F1)", true},         {"装飾品Accessory:竜の鱗", true},
      {"鉄の剣（Iron Sword）×3", true}, {"ノラHP 3,836-/4,950", false},  // a stray separator
      {"レベル46-MDEF 1.,88", false},   {"Drop捨てるMel)", false},       // the opening bracket lost
      {"Details詳細(Space", false},     {"攻撃力((ATK)214", false},
      {"防御力（DEF)877", false},  // brackets of two widths
  };
  for (const auto& [text, in_order] : cases) EXPECT_EQ(signs_in_order(text), in_order) << text;
}

}  // namespace
}  // namespace vorn::ocr
