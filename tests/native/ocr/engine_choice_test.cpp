// Which engine reads a language, through the entry point the Lens and the watcher use: the neural one
// where the table says so and its files load, Tesseract otherwise.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "models_folder.hpp"
#include "ocr/engine.hpp"
#include "ocr/engines.hpp"
#include "ocr/warmup.hpp"
#include "support/temp_folder.hpp"
#include "support/text_picture.hpp"
#include "unicode/unicode.hpp"

namespace vorn::ocr {
namespace {

namespace fs = std::filesystem;

// Every line ends in a newline, so a substring match on the result cannot run across two
// recognised lines. The same text serves as the failure message when a line count is wrong.
std::string all_text(const OcrResult& result) {
  std::string text;
  for (const auto& line : result.lines) text += line.text + "\n";
  return text;
}

// Tests name a language by its short code; ocr_tags_for turns it into the tag list that recognize
// takes, and the other options keep their defaults.
OcrOptions options_for(const std::string& code) {
  OcrOptions options;
  options.langs = ocr_tags_for(code);
  return options;
}

// A plain TEST, not the fixture below: the choice is made from tags alone, so these checks run
// even where the neural files are absent.
TEST(EngineFor, FollowsTheTableByTheTargetLanguage) {
  struct Case {
    std::vector<std::string> tags;
    EngineChoice choice;
  };
  // The first tag decides. "en-US" alone is NeuralEnglish, but behind "ja-JP" it changes nothing
  // and the list stays Hybrid. An unknown code and an empty list fall to Hybrid as well.
  const std::vector<Case> cases{
      {{"en-US"}, EngineChoice::NeuralEnglish},
      {{"en-GB", "en-US"}, EngineChoice::NeuralEnglish},
      {{"fr-FR", "en-US"}, EngineChoice::NeuralEnglish},
      {{"pt-BR", "en-US"}, EngineChoice::NeuralEnglish},
      {{"zh-Hans", "en-US"}, EngineChoice::NeuralChinese},
      {{"zh", "en-US"}, EngineChoice::NeuralChinese},
      {{"zh-Hant", "en-US"}, EngineChoice::Hybrid},  // not the Simplified dictionary's
      {{"yue-Hant", "en-US"}, EngineChoice::Hybrid},
      {{"ja-JP", "en-US"}, EngineChoice::Hybrid},  // English second does not make it Latin
      {{"ko-KR", "en-US"}, EngineChoice::Hybrid},
      {{"ru-RU", "en-US"}, EngineChoice::Hybrid},
      {{"vi-VN", "en-US"}, EngineChoice::Hybrid},
      {{"xx", "en-US"}, EngineChoice::Hybrid},
      {{}, EngineChoice::Hybrid},
  };
  for (const auto& c : cases) {
    // front() on an empty vector is undefined, so the case without tags needs a label of its own.
    SCOPED_TRACE(c.tags.empty() ? "none" : c.tags.front());
    EXPECT_EQ(engine_for(c.tags), c.choice);
  }
  // Both neural choices share one name, so "ppocr" in a result does not tell which recogniser read
  // it.
  EXPECT_EQ(engine_name(EngineChoice::NeuralEnglish), "ppocr");
  EXPECT_EQ(engine_name(EngineChoice::NeuralChinese), "ppocr");
  EXPECT_EQ(engine_name(EngineChoice::Tesseract), "tesseract");
  EXPECT_EQ(engine_name(EngineChoice::Hybrid), "ppocr+tesseract");
}

// The real files; skipped only when scripts/setup could not fetch them.
class OcrEngines : public ::testing::Test {
 protected:
  // A skip or a fatal failure here keeps the test body from running, so the bodies can rely on a
  // set models folder and an engine that has loaded once.
  void SetUp() override {
    if (!ocr_neural::built_with_onnxruntime())
      GTEST_SKIP() << "built without ONNX Runtime's header: scripts/setup could not fetch the neural OCR files";
    auto folder = ocr_neural::locate_folder();
    if (!folder) GTEST_SKIP() << "scripts/setup could not fetch the neural OCR files: " << folder.error().message;
    models = *folder;
    auto engine = neural_engine();
    ASSERT_TRUE(engine) << engine.error().message;  // the files are there: failing to load them is a fault
  }

  // Dark text on a light ground above, white text on a dark panel below: the panel spans y 180 to
  // 270 and the second baseline, 240, falls inside it.
  capture::Capture english() {
    return cairo.draw(
        1000, 300, 0xf4f0e8, {{0, 150, 1000, 150, 0x6a9ad0}, {60, 180, 880, 90, 0x151a2e}},
        {{"The quick brown fox jumps", 40, 90, 48, 0x101010}, {"Press any button to start", 90, 240, 44, 0xffffff}});
  }

  fs::path models;
  testing::Cairo cairo;
};

TEST_F(OcrEngines, TableLanguagesAreReadByTheNeuralEngine) {
  struct Case {
    const char* code;
    std::string text;
  };
  for (const auto& c : std::vector<Case>{{"en", "Press any button to start"}, {"zh", "今天天气很好"}}) {
    SCOPED_TRACE(c.code);
    auto picture = cairo.draw(900, 160, 0x10131f, {}, {{c.text, 40, 100, 48, 0xffffff}});
    auto result = recognize(picture, options_for(c.code));
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->engine, "ppocr");
    EXPECT_EQ(result->width, 900u);
    // Fatal on purpose: indexing lines[0] of an empty result would be undefined.
    ASSERT_EQ(result->lines.size(), 1u) << all_text(*result);
    EXPECT_EQ(result->lines[0].text, c.text);
    EXPECT_GT(result->elapsed_ms, 0u);
  }
  // Japanese: the detector in front of Tesseract.
  auto japanese = cairo.draw(900, 160, 0xffffff, {}, {{"今日はとても良い天気ですね", 40, 100, 48, 0x202020}});
  auto result = recognize(japanese, options_for("ja"));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->engine, "ppocr+tesseract");
  ASSERT_EQ(result->lines.size(), 1u) << all_text(*result);
  EXPECT_EQ(result->lines[0].text, "今日はとても良い天気ですね");
}

TEST_F(OcrEngines, AccentedLatinKeepsItsDiacritics) {
  // The English recogniser reads the letters, Tesseract's French and German data their marks.
  struct Case {
    const char* code;
    std::string text;
  };
  for (const auto& c : std::vector<Case>{{"fr", "Le château est à deux lieues d'ici."},
                                         {"de", "Die Brücke über den Fluss ist gesperrt."}}) {
    SCOPED_TRACE(c.code);
    auto picture = cairo.draw(1100, 160, 0x10131f, {}, {{c.text, 40, 100, 44, 0xffffff}});
    auto result = recognize(picture, options_for(c.code));
    ASSERT_TRUE(result) << result.error().message;
    // The table gives French NeuralEnglish, whose name is "ppocr"; the result's name also counts
    // Tesseract, which supplied the marks.
    EXPECT_EQ(result->engine, "ppocr+tesseract");
    ASSERT_EQ(result->lines.size(), 1u) << all_text(*result);
    EXPECT_EQ(result->lines[0].text, c.text);
    // One box per code point, not per byte: the French line has 35 code points in 37 bytes, as "â"
    // and "à" take two each.
    EXPECT_EQ(result->lines[0].chars.size(), unicode::decode_utf8(c.text).size());
  }
}

TEST_F(OcrEngines, WithoutTheFilesTesseractReadsAsBefore) {
  // Has to be a named object: a temporary would be gone before recognize runs.
  testing::ModelsFolder off(testing::ModelsFolder::empty());
  auto result = recognize(english(), options_for("en"));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->engine, "tesseract");
  EXPECT_THAT(all_text(*result), ::testing::HasSubstr("The quick brown fox jumps"));
}

TEST_F(OcrEngines, ADamagedModelFallsBackToTesseract) {
  // The real library and recognisers beside a detector cut short.
  const testing::TempFolder temp("vorn-damaged-ocr-models");
  const fs::path& folder = temp.path();
  // The detector is left out of the links, so it is the one file that can fail. Linking it too
  // would make the truncating write below go through to the real model.
  for (const char* name : {ocr_neural::kLibraryFile, ocr_neural::kChineseFile, ocr_neural::kEnglishFile,
                           ocr_neural::kEnglishDictionaryFile})
    fs::create_symlink(models / name, folder / name);
  {
    std::ifstream in(models / ocr_neural::kDetectorFile, std::ios::binary);
    std::string head(100'000, '\0');
    in.read(head.data(), std::streamsize(head.size()));
    // The unnamed stream closes at the end of this statement, so the cut file is complete on disk
    // before the engine loads it.
    std::ofstream(folder / ocr_neural::kDetectorFile, std::ios::binary | std::ios::trunc) << head;
  }
  {
    testing::ModelsFolder damaged(folder);
    // SetUp has already loaded the good engine; this call must notice the changed folder and not
    // hand that one back.
    auto engine = neural_engine();
    ASSERT_FALSE(engine);
    EXPECT_THAT(engine.error().message, ::testing::HasSubstr(ocr_neural::kDetectorFile));
    auto result = recognize(english(), options_for("en"));
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->engine, "tesseract");
    EXPECT_THAT(all_text(*result), ::testing::HasSubstr("The quick brown fox jumps"));
  }
}

TEST_F(OcrEngines, EnglishScreenIsReadLineByLineAndTheWarmUpRuns) {
  auto plan = plan_read({"en-US"}, EngineChoice::NeuralEnglish);
  ASSERT_TRUE(plan) << plan.error().message;
  // The warm-up takes the same kind of plan as a read and runs before it, so the read below also
  // shows that warming up leaves the engine usable.
  ASSERT_TRUE(warm_up_neural(*plan));
  auto result = recognize(english(), options_for("en"));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->engine, "ppocr");
  // Lines come back top to bottom, so the indices below follow the order in which english() draws
  // them.
  ASSERT_EQ(result->lines.size(), 2u) << all_text(*result);
  EXPECT_EQ(result->lines[0].text, "The quick brown fox jumps");
  EXPECT_EQ(result->lines[1].text, "Press any button to start");
}

}  // namespace
}  // namespace vorn::ocr
