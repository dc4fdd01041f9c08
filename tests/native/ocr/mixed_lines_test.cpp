// Game menus on a Japanese screen: lines mixing Japanese with English words, numbers and signs. Real
// engines on small rendered pictures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "capture/image.hpp"
#include "ocr/engine.hpp"
#include "ocr/hybrid.hpp"
#include "ocr/plan.hpp"
#include "ocr/tesseract_pool.hpp"
#include "ocr/neural_engine_test_base.hpp"
#include "support/text_picture.hpp"

namespace vorn::ocr {
namespace {

std::string without_spaces(std::string text) {
  std::erase(text, ' ');
  return text;
}

class MixedLinesTest : public NeuralEngineTest {
 protected:
  // The one line on a dark menu panel, read for Japanese; its text, and how many crops it took.
  std::pair<std::string, std::uint64_t> read_alone(const std::string& line) {
    return read_counted(cairo.draw(900, 160, 0x151a2e, {}, {{line, 60, 100, 36, 0xffffff}}));
  }

  // The picture read for Japanese; its text, and how many crops it took.
  std::pair<std::string, std::uint64_t> read_counted(const capture::Capture& picture) {
    OcrOptions options;
    options.langs = ocr_tags_for("ja");
    if (!recognize(picture, options)) return {"(failed)", 0};  // engines loaded, their first reads not counted
    auto before = line_crops_read();
    auto result = recognize(picture, options);
    if (!result) return {"(failed: " + result.error().message + ")", 0};
    std::string text;
    for (const auto& read : result->lines) text += read.text;
    return {text, line_crops_read() - before};
  }

  testing::Cairo cairo;
};

TEST_F(MixedLinesTest, AMixedLineReadConfidentlyTakesNoLooksPastItsTwoReadings) {
  // Each set reads the crop once (the Japanese data alone first, then with English); the Latin words
  // amid the Japanese once sent every such line through a dozen more looks that found nothing.
  for (const std::string line :
       {"攻撃力 (ATK) 214", "Save セーブする (F5)", "所持金 (Gold) 12,480 G", "Potion 毒を治す"}) {
    SCOPED_TRACE(line);
    auto [text, crops] = read_alone(line);
    EXPECT_EQ(without_spaces(text), without_spaces(line));
    EXPECT_LE(crops, 2u);
  }
}

TEST_F(MixedLinesTest, AMenuWhoseFirstLinesReadMixedReadsTheRestByTheSetWithEnglishFirst) {
  // Every line of a menu mixes Japanese with English words and numbers: each was read by the Japanese
  // data alone first, then with English, two crops a line. Once the first lines have read so, the rest
  // are read with English first, where one confident reading settles a line; a line's first word can
  // still be a glyph the set takes for Latin ("腕 Arms" as "Be Arms"): such a reading is checked as before.
  // A screen of Japanese alone keeps one crop a line.
  struct Case {
    std::string name;
    std::vector<std::string> lines;
    std::uint64_t crops;  // at most
    bool bold;
  };
  const std::vector<Case> cases{
      {"menu",
       {"攻撃力 (ATK) 214", "防御力 (DEF) 877", "魔法防御 (MDEF) 1,331", "ユキ HP 4,633 / 7,072", "命中率 (HIT) 2,376",
        "所持金 (Gold) 12,480 G", "レベル 46 — MDEF 188", "指輪 Ring: 銀の指輪", "カイト MP 1,146 / 1,585",
        "器用さ (DEX) 2,068", "腕 Arms: 氷の結晶", "Save セーブする (F5)", "腕 Arms: 煙玉", "盾 Shield: 聖水",
        "体 Body: 旅人の服", "足 Feet: 疾風の靴"},
       26,  // 32 before
       true},
      {"dialogue",
       {"北の森に古い遺跡があるという。", "誰も戻ってこなかったらしい。", "行ってみるか。", "明日の朝に出発しよう。",
        "宿屋で休んでいこう。", "村の外は危ないぞ。", "気をつけてな。", "ありがとう、行ってきます。"},
       8,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<testing::TextRun> runs;
    for (size_t i = 0; i < c.lines.size(); ++i)
      runs.push_back({c.lines[i], 80, 80 + 64 * double(i), 34, 0xffffff, c.bold});
    auto [text, crops] = read_counted(cairo.draw(1100, 80 + 64 * int(c.lines.size()), 0x151a2e, {}, runs));
    std::string want;
    for (const auto& line : c.lines) want += line;
    EXPECT_EQ(without_spaces(text), without_spaces(want));
    EXPECT_LE(crops, c.crops);
  }
}

TEST_F(MixedLinesTest, AMenusLinesReadOnMoreThreadsThanEnginesReadAsInTurnAndLoadNoMore) {
  // Eight threads, each line taking the data alone and the set with English in turn: each set keeps to
  // its few engines (every thread once held one of each to the end of its line), and the threads share
  // them without waiting on each other for good.
  const std::vector<std::string> lines{"攻撃力 (ATK) 214",     "腕 Arms: 氷の結晶",      "ユキ HP 4,633 / 7,072",
                                       "Save セーブする (F5)", "所持金 (Gold) 12,480 G", "盾 Shield: 聖水",
                                       "命中率 (HIT) 2,376",   "レベル 46 — MDEF 188",   "足 Feet: 疾風の靴"};
  std::vector<testing::TextRun> runs;
  for (size_t i = 0; i < lines.size(); ++i) runs.push_back({lines[i], 80, 80 + 64 * double(i), 34, 0xffffff, true});
  auto picture = cairo.draw(1100, 80 + 64 * int(lines.size()), 0x151a2e, {}, runs);
  auto plan = plan_read(ocr_tags_for("ja"), EngineChoice::Hybrid);
  ASSERT_TRUE(plan) << plan.error().message;
  ASSERT_NE(plan->alone, plan->horizontal);
  auto detected = detect_lines(*plan, picture);
  ASSERT_TRUE(detected) << detected.error().message;
  ASSERT_EQ(detected->lines.size(), lines.size());
  auto read_lines = [&](unsigned threads) {
    std::vector<std::string> texts(lines.size());
    std::atomic<size_t> next{0};
    {
      std::vector<std::jthread> readers;
      for (unsigned t = 0; t < threads; ++t)
        readers.emplace_back([&] {
          for (size_t i; (i = next.fetch_add(1)) < lines.size();)
            if (auto line = read_line_by_tesseract(*plan, picture, *detected, i); line && *line)
              texts[i] = (*line)->text;
        });
    }
    return texts;
  };
  const auto in_turn = read_lines(1);
  EXPECT_EQ(read_lines(8), in_turn);
  for (const std::string& set : {plan->horizontal, plan->alone}) {
    SCOPED_TRACE(set);
    // Every engine of the set, idle now, then room for more up to the cap: kLineSetEngines in all.
    std::vector<EngineLease> held;
    while (held.size() <= kLineSetEngines) {
      auto engine = take_engine_at_once(set, kLineSetEngines);
      ASSERT_TRUE(engine) << engine.error().message;
      if (!*engine) break;
      held.push_back(std::move(**engine));
    }
    EXPECT_EQ(held.size(), kLineSetEngines);
  }
}

TEST_F(MixedLinesTest, AMenuReadStoppedWhileItsFirstLinesAreReadEnds) {
  // The lines after the first wait for the first lines' crops to be read: a read stopped then must end
  // with the lines it read, not wait for lines no one reads any more.
  std::vector<testing::TextRun> runs;
  for (int i = 0; i < 12; ++i)
    runs.push_back({"攻撃力 (ATK) " + std::to_string(200 + i), 80, 80 + 64 * double(i), 34, 0xffffff, true});
  auto picture = cairo.draw(1100, 80 + 64 * 12, 0x151a2e, {}, runs);
  OcrOptions options;
  options.langs = ocr_tags_for("ja");
  ASSERT_TRUE(recognize(picture, options));  // engines loaded
  std::stop_source stop;
  options.stop = stop.get_token();
  const auto before = line_crops_read();
  auto read = std::async(std::launch::async, [&] { return recognize(picture, options); });
  while (line_crops_read() == before && read.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
  }
  stop.request_stop();
  ASSERT_EQ(read.wait_for(std::chrono::minutes(1)), std::future_status::ready) << "the read never ended";
  auto result = read.get();
  if (!result) {
    EXPECT_THAT(result.error().message, ::testing::HasSubstr("stopped after"));
  }
}

TEST_F(MixedLinesTest, TheCountsTimesSignAndTheDashBetweenScriptsAreKept) {
  // Tesseract has no glyph for either at a line's size: "×12" came back "X12" or "*12", the dash as the
  // ideograph "一" or the long vowel mark "ー".
  for (const std::string line : {"ポーション ×12", "鉄の剣 (Iron Sword) ×3", "アイテム一覧 — Inventory",
                                 "Potion — ポーション", "レベル 27 — ATK 1,206"}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(without_spaces(read_alone(line).first), without_spaces(line));
  }
}

TEST_F(MixedLinesTest, AMixedLineOnABusySceneStopsLookingOnceTwoLooksReadItAlike) {
  // Outlined over a busy scene, the crop misreads and the other looks are taken; the Latin words amid
  // the Japanese leave every reading in doubt, so all of them were read (sixteen and more) though two
  // early ones already agreed.
  for (const auto& [line, seed] : {std::pair<std::string, unsigned>{"所持金 (Gold) 12,480 G", 3},
                                   {"攻撃力 (ATK) 214", 2},
                                   {"攻撃力 (ATK) 214", 3}}) {
    SCOPED_TRACE(line + " over scene " + std::to_string(seed));
    auto [text, crops] = read_counted(testing::outlined_title_on_noise(cairo, line, 60, 180, 48, seed));
    EXPECT_EQ(without_spaces(text), without_spaces(line));
    EXPECT_LE(crops, 8u);
  }
}

TEST_F(MixedLinesTest, AConfidentMixedReadingThatThreeLooksDoNotBeatEndsTheLooks) {
  // Outlined over clutter, each line's crop misreads; a later look reads it confidently, Latin words and
  // all, and the looks after it only traded it for another alike: every look was read (sixteen to
  // eighteen crops), then three more after it (twelve to fourteen). A fill that dropped a glyph ("(HI)",
  // "ヘナプ") reads as confidently, and still meets the looks; so does a look that misread a sign
  // ("3,836-/4,950" at 90), which the next but one mends.
  auto on_patches = [&](const std::string& line, unsigned seed) {
    return testing::outlined_line_on_scene(cairo, testing::Scene::Patches, {line, 60, 110, 32, 0xffffff, 0x101010, 1.5},
                                           1000, 180, seed);
  };
  const std::vector<std::pair<std::string, capture::Capture>> cases{
      {"防御力 (DEF) 877", testing::outlined_title_on_noise(cairo, "防御力 (DEF) 877", 60, 180, 48, 1)},
      {"攻撃力 (ATK) 214", on_patches("攻撃力 (ATK) 214", 2)},
      {"Help ヘルプ (F1)", on_patches("Help ヘルプ (F1)", 2)},
      {"命中率 (HIT) 2,376", on_patches("命中率 (HIT) 2,376", 6)},
      {"Help ヘルプ (F1)", on_patches("Help ヘルプ (F1)", 1)},
      {"ノラ HP 3,836 / 4,950", on_patches("ノラ HP 3,836 / 4,950", 1)},
  };
  for (const auto& [line, picture] : cases) {
    SCOPED_TRACE(line);
    auto [text, crops] = read_counted(picture);
    EXPECT_EQ(without_spaces(text), without_spaces(line));
    EXPECT_LE(crops, 11u);
  }
}

TEST_F(MixedLinesTest, AMixedLinesBestLookTheNextTwoDoNotBeatIsReadByTheDataAloneAtOnce) {
  // Over clutter, a look reads the line whole but under the confidence that would let it stand; the
  // next two do not beat it. Read by Japanese alone only once the looks had run out, it took every look
  // in turn (thirteen and fourteen crops); read so at once, the two readings agree and end the looks.
  struct Case {
    std::string line;
    testing::Scene scene;
    unsigned seed;
    std::uint64_t crops;
  };
  for (const auto& c : {Case{"Help ヘルプ (F1)", testing::Scene::SunsetStripes, 14, 10},
                        Case{"Help ヘルプ (F1)", testing::Scene::SunsetStripes, 12, 11},
                        Case{"Save セーブする (F5)", testing::Scene::Patches, 5, 12}}) {
    SCOPED_TRACE(c.line + " over scene " + std::to_string(c.seed));
    auto [text, crops] = read_counted(testing::outlined_line_on_scene(
        cairo, c.scene, {c.line, 60, 110, 28, 0xffffff, 0x101010, 1.0}, 1000, 180, c.seed));
    EXPECT_EQ(without_spaces(text), without_spaces(c.line));
    EXPECT_LE(crops, c.crops);
  }
}

TEST_F(MixedLinesTest, AMixedLineOnABusyGroundReadConfidentlyByItsFirstLooksTakesNoOther) {
  // Outlined over clutter, the crop and its extremes are read first; where the extremes read the line
  // confidently with its signs in order, the other looks were read all the same (six crops).
  auto on_patches = [&](const std::string& line, unsigned seed) {
    return testing::outlined_line_on_scene(cairo, testing::Scene::Patches, {line, 60, 110, 32, 0xffffff, 0x101010, 1.5},
                                           1000, 180, seed);
  };
  for (const auto& [line, seed] :
       {std::pair<std::string, unsigned>{"防御力 (DEF) 877", 3}, {"魔法防御 (MDEF) 1,199", 6}}) {
    SCOPED_TRACE(line);
    auto [text, crops] = read_counted(on_patches(line, seed));
    EXPECT_EQ(without_spaces(text), without_spaces(line));
    EXPECT_LE(crops, 3u);
  }
}

TEST_F(MixedLinesTest, ALightMixedLineWithAShadowReadsItsExtremesBeforeItsOtherPolarity) {
  // Cut from a drawn 1080p menu: a light line with a dark shadow on a pale shade, the top of the next
  // line below it. Its other polarity, read first, took the name for a confident Latin word ("wide MP
  // 1,278/7,579"), which stood; its extremes read it whole.
  std::ifstream file(std::filesystem::path(VORN_REPO_ROOT) / "tests/native/ocr/menu_line_on_shade.png",
                     std::ios::binary);
  auto picture = capture::decode_image_bytes(std::vector<std::uint8_t>{std::istreambuf_iterator<char>(file), {}});
  ASSERT_TRUE(picture) << picture.error().message;
  OcrOptions options;
  options.langs = ocr_tags_for("ja");
  auto result = recognize(*picture, options);
  ASSERT_TRUE(result) << result.error().message;
  ASSERT_FALSE(result->lines.empty());
  EXPECT_EQ(without_spaces(result->lines[0].text), "団長MP1,278/7,579");
}

TEST_F(MixedLinesTest, AMixedLineIsReadWhileAnotherLineHoldsAnEngineOfTheSetWithEnglish) {
  // Every line of a menu is read by the set with English too: held to one engine of it, the line
  // workers took turns with it and a menu read about as slowly as on one worker.
  const std::string line = "攻撃力 (ATK) 214";
  ASSERT_EQ(without_spaces(read_alone(line).first), without_spaces(line));
  auto plan = plan_read(ocr_tags_for("ja"), EngineChoice::Hybrid);
  ASSERT_TRUE(plan);
  auto taken = take_engine(plan->horizontal);
  ASSERT_TRUE(taken);
  std::optional<EngineLease> held(std::move(*taken));
  auto read = std::async(std::launch::async, [&] { return read_alone(line).first; });
  bool read_while_held = read.wait_for(std::chrono::minutes(1)) == std::future_status::ready;
  held.reset();  // a read waiting for it ends now, and the test with it
  EXPECT_TRUE(read_while_held);
  EXPECT_EQ(without_spaces(read.get()), without_spaces(line));
}

}  // namespace
}  // namespace vorn::ocr
