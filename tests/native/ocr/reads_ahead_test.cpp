// A doubtful line's looks read ahead on the threads its read leaves idle: the same text as read look after
// look on one thread, the same looks taken, and never more reads at once than the read's line workers.
// Real engines on small rendered pictures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <semaphore>
#include <string>
#include <vector>

#include "ocr/engine.hpp"
#include "ocr/hybrid.hpp"
#include "ocr/neural_engine_test_base.hpp"
#include "ocr/plan.hpp"
#include "ocr/reads_ahead.hpp"
#include "ocr/tesseract_pool.hpp"
#include "support/text_picture.hpp"

namespace vorn::ocr {
namespace {

using testing::Scene;

struct Read {
  std::vector<std::string> texts;
  std::uint64_t looks = 0;  // crops the lines' reads used
};

class ReadsAheadTest : public NeuralEngineTest {
 protected:
  // Each line read by itself on this thread, one look after another.
  Read in_turn(const capture::Capture& picture) {
    Read out;
    auto plan = plan_read(ocr_tags_for("ja"), EngineChoice::Hybrid);
    EXPECT_TRUE(plan);
    if (!plan) return out;
    auto detected = detect_lines(*plan, picture);
    EXPECT_TRUE(detected);
    if (!detected) return out;
    auto before = line_crops_read();
    for (size_t i = 0; i < detected->lines.size(); ++i) {
      auto line = read_line_by_tesseract(*plan, picture, *detected, i);
      EXPECT_TRUE(line) << line.error().message;
      if (line && *line && !(*line)->text.empty()) out.texts.push_back((*line)->text);
    }
    out.looks = line_crops_read() - before;
    return out;
  }

  Read recognised(const capture::Capture& picture) {
    Read out;
    OcrOptions options;
    options.langs = ocr_tags_for("ja");
    auto before = line_crops_read();
    auto result = recognize(picture, options);
    EXPECT_TRUE(result) << result.error().message;
    if (!result) return out;
    for (const auto& line : result->lines) out.texts.push_back(line.text);
    out.looks = line_crops_read() - before;
    return out;
  }

  testing::Cairo cairo;
};

TEST_F(ReadsAheadTest, ADoubtfulLinesLooksRunAtOnceOnIdleThreadsAndReadAsInTurn) {
  // Lines on a scene or on grain, each alone on its screen: the read's other workers have no line, and
  // the line takes look after look.
  struct Case {
    std::string name;
    capture::Capture picture;
  };
  const std::vector<Case> cases{
      {"outlined title", testing::outlined_title_on_noise(cairo, "忘れられた神殿", 150, 190, 80, 11)},
      {"pale line on coloured stripes",
       testing::pale_line_over_coloured_stripes(cairo, "海底神殿", 900, 200, 60, 125, 64)},
      {"shadowed title", testing::shadowed_title_on_bright_grain(cairo, "星が降る町で", 1600, 300, 120, 190, 110, 7)},
      {"serif line on clutter",
       testing::outlined_line_on_scene(
           cairo, Scene::Patches, {"森の奥に古い祠がある。", 60, 110, 32, 0xffffff, 0x101010, 1.5, "Noto Serif CJK JP"},
           1000, 180, 2)},
  };
  unsigned most_at_once = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(recognised(c.picture).texts.empty());  // engines loaded
    auto alone = in_turn(c.picture);
    ASSERT_GT(alone.looks, 2u) << "not a doubtful line";
    most_line_reads_at_once();
    auto ahead_before = line_reads_ahead();
    auto read = recognised(c.picture);
    unsigned at_once = most_line_reads_at_once();
    EXPECT_EQ(read.texts, alone.texts);
    EXPECT_EQ(read.looks, alone.looks);
    EXPECT_GT(line_reads_ahead(), ahead_before);
    EXPECT_LE(at_once, line_workers());
    most_at_once = std::max(most_at_once, at_once);
  }
  EXPECT_GE(most_at_once, 2u);
}

TEST(ReadsAheadEngines, AReadAheadTakesAnIdleEngineOrRoomUnderTheCapAndNeverWaits) {
  // Reads ahead keep a set's engines to the read's line workers: at the cap with none idle there is
  // none for them, at once (waiting could hold up the line they read for).
  const std::string set = "spa+fra";  // a set no other test takes
  auto first = take_engine_at_once(set, 1);
  ASSERT_TRUE(first && *first);
  const auto* engine = &***first;
  auto second = take_engine_at_once(set, 1);
  ASSERT_TRUE(second);
  EXPECT_FALSE(*second);
  first->reset();  // given back: idle
  auto again = take_engine_at_once(set, 1);
  ASSERT_TRUE(again && *again);
  EXPECT_EQ(&***again, engine);
}

TEST(ReadsAheadDrop, AReadTheLineNoLongerWantsIsReadByNoOne) {
  // One thread free: it reads the first read ahead while the line, waiting for it, would read the next
  // itself rather than idle; dropped, that one is read by neither.
  ReadThreads threads(2, 1);
  ReadsAhead<int> ahead(threads);
  std::binary_semaphore begun{0}, release{0};
  std::atomic<bool> second_read{false};
  auto first = ahead.add([&](const std::atomic<bool>&, const std::function<bool()>& begin) -> std::optional<int> {
    if (!begin()) return std::nullopt;
    begun.release();
    release.acquire();
    return 1;
  });
  auto second = ahead.add([&](const std::atomic<bool>&, const std::function<bool()>& begin) -> std::optional<int> {
    second_read = true;
    return begin() ? std::optional<int>(2) : std::nullopt;
  });
  ahead.start();
  begun.acquire();
  ahead.drop(second);
  release.release();
  EXPECT_EQ(ahead.take(first), std::optional<int>(1));
  EXPECT_FALSE(second_read);
}

}  // namespace
}  // namespace vorn::ocr
