// The real networks on pictures drawn at test time; skipped only when scripts/setup could not fetch them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>

#include "ocr_neural/neural_engine.hpp"
#include "support/temp_folder.hpp"
#include "support/text_picture.hpp"

namespace vorn::ocr_neural {
namespace {

namespace fs = std::filesystem;
using testing::Cairo;

size_t code_points(const std::string& text) {
  size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

std::string all_text(const std::vector<Line>& lines) {
  std::string text;
  for (const auto& line : lines) text += line.text + "\n";
  return text;
}

// One engine for the whole binary: loading costs a second or more.
class NeuralEngineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!built_with_onnxruntime()) {
      why_ = "built without ONNX Runtime's header: scripts/setup could not fetch the neural OCR files";
      return;
    }
    auto folder = locate_folder();
    if (!folder) {
      why_ = "scripts/setup could not fetch the neural OCR files: " + folder.error().message;
      return;
    }
    folder_ = *folder;
    auto opened = NeuralEngine::open(folder_);
    ASSERT_TRUE(opened) << opened.error().message;  // the files are there: failing to load them is a fault
    engine_ = std::move(*opened);
  }
  static void TearDownTestSuite() { engine_.reset(); }

  void SetUp() override {
    if (engine_ == nullptr && !why_.empty()) GTEST_SKIP() << why_;
    ASSERT_NE(engine_, nullptr);
  }

  static inline std::unique_ptr<NeuralEngine> engine_;
  static inline fs::path folder_;
  static inline std::string why_;
  Cairo cairo;
};

TEST_F(NeuralEngineTest, EnglishLinesAreReadWithABoxPerCodePointInsideTheirGlyphs) {
  // Dark on light, and white on a dark box over a bright scene.
  auto picture = cairo.draw(
      1000, 300, 0xf4f0e8, {{0, 150, 1000, 150, 0x6a9ad0}, {60, 180, 880, 90, 0x151a2e}},
      {{"The quick brown fox jumps", 40, 90, 48, 0x101010}, {"Press any button to start", 90, 240, 44, 0xffffff}});
  auto result = engine_->read_lines(picture, Recogniser::English);
  ASSERT_TRUE(result) << result.error().message;
  ASSERT_EQ(result->size(), 2u) << all_text(*result);
  EXPECT_EQ((*result)[0].text, "The quick brown fox jumps");
  EXPECT_EQ((*result)[1].text, "Press any button to start");
  for (const auto& line : *result) {
    SCOPED_TRACE(line.text);
    ASSERT_EQ(line.chars.size(), code_points(line.text));
    EXPECT_GT(line.conf, 0.5f);
    float previous_end = 0;
    for (size_t i = 0; i < line.chars.size(); ++i) {
      const auto& b = line.chars[i];
      if (line.text[i] == ' ') {
        EXPECT_EQ(b, (Box{0, 0, 0, 0}));
        continue;
      }
      // Inside the line, left to right, not overlapping the previous character.
      EXPECT_GT(b[2], 0.0f);
      EXPECT_GE(b[0] + 1e-4f, line.bbox[0]);
      EXPECT_LE(b[0] + b[2], line.bbox[0] + line.bbox[2] + 1e-4f);
      EXPECT_GE(b[0] + 1e-4f, previous_end);
      previous_end = b[0] + b[2];
    }
  }
  // The line box sits where the text was drawn: 40 px from the left, baseline at 90 px.
  EXPECT_NEAR((*result)[0].bbox[0], 40.0 / 1000, 0.015);
  EXPECT_NEAR((*result)[0].bbox[1] + (*result)[0].bbox[3], 100.0 / 300, 0.04);

  // Glyph cells: the "q" of "quick" (the 5th code point) lies under the pixels where "The " ends.
  const auto& q = (*result)[0].chars[4];
  float q_middle = (q[0] + q[2] / 2) * 1000;
  EXPECT_GT(q_middle, 40 + 48 * 2.0);  // after "The "
  EXPECT_LT(q_middle, 40 + 48 * 3.2);  // before "uick" goes on
}

TEST_F(NeuralEngineTest, OutlinedTitleOnABusySceneIsRead) {
  const std::string title = "Forest of Echoes";
  auto result =
      engine_->read_lines(testing::outlined_title_on_noise(cairo, title, 120, 180, 72, 7), Recogniser::English);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_THAT(all_text(*result), ::testing::HasSubstr(title));
}

TEST_F(NeuralEngineTest, PlainLineAmongLitWindowsOfATitleScreenIsRead) {
  // A title over a night city: the plain white line below it, among rows of lit windows, leaves the whole
  // screen's map blank at the detector's usual scale; its strokes get it a look of its own.
  std::mt19937 rng(11);
  std::vector<testing::Rect> scene{{0, 0, 1920, 1080, 0x2a2350}};
  for (double x = 0; x < 1920;) {
    double width = 160 + rng() % 140, top = 560 + rng() % 260;
    scene.push_back({x, top, width - 12, 1080 - top, 0x15141f});
    for (double wy = top + 30; wy < 1060; wy += 60)
      for (double wx = x + 20; wx + 40 < x + width; wx += 64)
        if (rng() % 4) scene.push_back({wx, wy, 18, 28, 0xf2c94c});
    x += width;
  }
  for (int i = 0; i < 40; ++i)  // lanterns and signs
    scene.push_back({double(rng() % 1880), double(rng() % 1040), double(20 + rng() % 60), double(12 + rng() % 30),
                     std::uint32_t(rng() & 0xffffff)});
  auto picture =
      cairo.draw(1920, 1080, 0, scene,
                 {{"CHRONICLES OF ASHFALL", 300, 300, 92, 0xf2c94c, true}, {"Press Start", 865, 862, 36, 0xffffff}});
  for (size_t i = 0; i < picture.rgba.size(); ++i)  // grain
    if (i % 4 != 3) picture.rgba[i] = std::uint8_t(std::clamp(int(picture.rgba[i]) + int(rng() % 31) - 15, 0, 255));
  auto result = engine_->read_lines(picture, Recogniser::English);
  ASSERT_TRUE(result) << result.error().message;
  // The title and the line, and nothing read into the windows.
  ASSERT_EQ(result->size(), 2u) << all_text(*result);
  EXPECT_EQ((*result)[1].text, "Press Start");
}

TEST_F(NeuralEngineTest, SmallLabelsOnA4kScreenAreReadOnceWhereTheyAre) {
  // HUD text 34 px high is under 9 px in the detector's quarter-size map of the whole screen; the closer
  // look detects it again at half size. Each label must come back once, whole, in its place.
  struct Label {
    std::string text;
    double x, baseline;
  };
  const std::vector<Label> labels{
      {"Eastwood Forest", 3480, 480}, {"Deliver the letter", 80, 600}, {"Press E to interact", 1720, 1760}};
  std::vector<testing::TextRun> runs;
  for (const auto& label : labels) {
    runs.push_back({label.text, label.x + 3, label.baseline + 3, 34, 0x202020});  // drop shadow
    runs.push_back({label.text, label.x, label.baseline, 34, 0xe8f0ff});
  }
  auto picture = cairo.draw(3840, 2160, 0x6a9ad0, {{0, 1400, 3840, 760, 0x4f7a3a}}, runs);
  std::mt19937 rng(5);  // grain
  for (size_t i = 0; i < picture.rgba.size(); ++i)
    if (i % 4 != 3) picture.rgba[i] = std::uint8_t(std::clamp(int(picture.rgba[i]) + int(rng() % 21) - 10, 0, 255));
  auto result = engine_->read_lines(picture, Recogniser::English);
  ASSERT_TRUE(result) << result.error().message;
  ASSERT_EQ(result->size(), labels.size()) << all_text(*result);
  for (const auto& label : labels) {
    SCOPED_TRACE(label.text);
    auto line = std::find_if(result->begin(), result->end(), [&](const Line& l) { return l.text == label.text; });
    ASSERT_NE(line, result->end()) << all_text(*result);
    EXPECT_NEAR(line->bbox[0] * 3840, label.x, 20);
    double bottom = (line->bbox[1] + line->bbox[3]) * 2160;  // below the baseline by the descenders and shadow
    EXPECT_GT(bottom, label.baseline);
    EXPECT_LT(bottom, label.baseline + 34);
  }
}

TEST_F(NeuralEngineTest, ChineseRecogniserReadsAHorizontalLineAndAColumn) {
  // A line, and below it right a column: one character under the other.
  const std::vector<std::string> column{"我", "们", "走", "吧"};
  std::vector<testing::TextRun> runs{{"今天天气很好", 40, 90, 48, 0x101010}};
  for (size_t i = 0; i < column.size(); ++i) runs.push_back({column[i], 700, 220 + 60.0 * i, 48, 0x101010});
  auto picture = cairo.draw(900, 700, 0xffffff, {}, runs);
  auto result = engine_->read_lines(picture, Recogniser::Chinese);
  ASSERT_TRUE(result) << result.error().message;
  ASSERT_EQ(result->size(), 2u) << all_text(*result);
  EXPECT_EQ((*result)[0].text, "今天天气很好");
  EXPECT_EQ((*result)[1].text, "我们走吧");
  // The column's boxes run downwards.
  const auto& chars = (*result)[1].chars;
  ASSERT_EQ(chars.size(), 4u);
  for (size_t i = 1; i < chars.size(); ++i) EXPECT_GT(chars[i][1], chars[i - 1][1]);
}

TEST_F(NeuralEngineTest, LinesReadInOneRunReadAsEachAlone) {
  // Lines of different lengths, and a column, padded into one run: each line's text and code point
  // boxes must be its own, in the order the boxes were given.
  auto picture = cairo.draw(1200, 520, 0xf4f0e8, {{0, 300, 1200, 220, 0x151a2e}},
                            {{"Save Game", 40, 70, 40, 0x101010},
                             {"The quick brown fox jumps over", 40, 150, 40, 0x101010},
                             {"Load", 40, 230, 40, 0x101010},
                             {"Press any button", 60, 400, 44, 0xffffff}});
  auto boxes = engine_->detect(picture);
  ASSERT_TRUE(boxes) << boxes.error().message;
  ASSERT_EQ(boxes->size(), 4u);
  std::reverse(boxes->begin(), boxes->end());
  auto together = engine_->read_batch(picture, *boxes, Recogniser::English);
  ASSERT_TRUE(together) << together.error().message;
  ASSERT_EQ(together->size(), boxes->size());
  for (size_t i = 0; i < boxes->size(); ++i) {
    auto alone = engine_->read_line(picture, (*boxes)[i], Recogniser::English);
    ASSERT_TRUE(alone) << alone.error().message;
    SCOPED_TRACE(alone->text);
    const auto& line = (*together)[i];
    EXPECT_EQ(line.text, alone->text);
    EXPECT_EQ(line.bbox, alone->bbox);
    ASSERT_EQ(line.chars.size(), alone->chars.size());
    // Within a fifth of a glyph (40 px on 1200).
    for (size_t k = 0; k < line.chars.size(); ++k) EXPECT_NEAR(line.chars[k][0], alone->chars[k][0], 8.0 / 1200);
  }
  EXPECT_EQ((*together)[0].text, "Press any button");
  EXPECT_EQ((*together)[3].text, "Save Game");
}

TEST(RecognitionBatches, GroupLinesOfAboutTheSameLengthAndTakeEachOnce) {
  auto line = [](float length, bool vertical = false) {
    return vertical ? TextBox{0, 0, 40, 40 * length, 1, true} : TextBox{0, 0, 40 * length, 40, 1, false};
  };
  struct Case {
    const char* name;
    std::vector<TextBox> boxes;
    std::vector<std::vector<size_t>> batches;
  };
  const std::vector<Case> cases{
      {"none", {}, {}},
      {"one", {line(3)}, {{0}}},
      {"short and long apart, each sorted in", {line(20), line(2), line(21), line(2.5f)}, {{1, 3}, {0, 2}}},
      {"a column by its height", {line(4, true), line(4)}, {{0, 1}}},
      {"at most a batch's worth", std::vector<TextBox>(kBatchLines + 2, line(5)), {{0, 1, 2, 3, 4, 5, 6, 7}, {8, 9}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(recognition_batches(c.boxes), c.batches);
  }
}

TEST_F(NeuralEngineTest, DamagedOrMissingFilesAreClearErrors) {
  const vorn::testing::TempFolder temp("vorn-neural");
  const fs::path& dir = temp.path();
  for (const char* name : {kLibraryFile, kChineseFile, kEnglishFile, kEnglishDictionaryFile})
    fs::create_symlink(folder_ / name, dir / name);
  // The detector cut to half its size, as an interrupted download leaves it.
  {
    std::ifstream in(folder_ / kDetectorFile, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::ofstream(dir / kDetectorFile, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size() / 2));
  }
  auto truncated = NeuralEngine::open(dir);
  ASSERT_FALSE(truncated);
  EXPECT_THAT(truncated.error().message, ::testing::HasSubstr(kDetectorFile));
  EXPECT_THAT(truncated.error().message, ::testing::HasSubstr("truncated"));

  fs::remove(dir / kEnglishFile);
  fs::remove(dir / kDetectorFile);
  fs::copy_file(folder_ / kDetectorFile, dir / kDetectorFile);
  auto missing = NeuralEngine::open(dir);
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error().message, ::testing::HasSubstr(kEnglishFile));

  // Not ONNX Runtime at all (in a folder of its own: a library once loaded stays loaded).
  fs::path other = dir / "other";
  fs::create_directories(other);
  std::ofstream(other / kLibraryFile) << "not a library";
  auto library = NeuralEngine::open(other);
  ASSERT_FALSE(library);
  EXPECT_THAT(library.error().message, ::testing::HasSubstr("cannot load ONNX Runtime"));
}

TEST(NeuralEngineFolder, MissingFolderLeavesTheEngineUnavailable) {
  const char* saved = std::getenv(kFolderVariable);
  std::string previous = saved ? saved : "";
  ::setenv(kFolderVariable, "/nonexistent/ocr-models", 1);
  auto folder = locate_folder();
  if (saved)
    ::setenv(kFolderVariable, previous.c_str(), 1);
  else
    ::unsetenv(kFolderVariable);
  ASSERT_FALSE(folder);
  EXPECT_THAT(folder.error().message, ::testing::HasSubstr("/nonexistent/ocr-models"));
  EXPECT_THAT(folder.error().message, ::testing::HasSubstr("scripts/setup"));
  auto engine = NeuralEngine::open("/nonexistent/ocr-models");
  ASSERT_FALSE(engine);
}

}  // namespace
}  // namespace vorn::ocr_neural
