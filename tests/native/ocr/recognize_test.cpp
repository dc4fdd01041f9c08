// Real Tesseract on pictures drawn at test time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "capture/image.hpp"
#include "ocr/engine.hpp"
#include "models_folder.hpp"
#include "support/text_picture.hpp"

namespace vorn::ocr {
namespace {

using testing::Cairo;
using testing::TextRun;

// Counts the bytes that don't have the form 10xxxxxx, which in UTF-8 are the first bytes of
// characters: "これ" is six bytes, four of them continuation bytes, so the result is 2.
size_t code_points(const std::string& text) {
  size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

// Each line ends in a newline, so a substring looked for in the result can't match across two
// lines.
std::string all_text(const OcrResult& result) {
  std::string text;
  for (const auto& line : result.lines) text += line.text + "\n";
  return text;
}

// Takes its own copy to erase from; only the ASCII space goes, so a full-width space would still
// count as a difference.
std::string without_spaces(std::string text) {
  std::erase(text, ' ');
  return text;
}

OcrOptions options_for(const std::string& code) {
  OcrOptions options;
  options.langs = ocr_tags_for(code);
  return options;
}

// Every line: one box per code point, zero boxes only where spaces were put, boxes inside the picture.
void expect_well_formed(const OcrResult& result) {
  for (const auto& line : result.lines) {
    SCOPED_TRACE(line.text);
    // Stops here on a mismatch, because the loop below indexes chars by code point. The ASSERT
    // leaves only this helper; the calling test goes on.
    ASSERT_EQ(line.chars.size(), code_points(line.text));
    EXPECT_EQ(line.conf, 1.0f);
    for (int i = 0; i < 4; ++i) {
      EXPECT_GE(line.bbox[i], 0.0f);
      EXPECT_LE(line.bbox[i], 1.0f);
    }
    // Left plus width is a float sum that can round to just over 1 for a box touching the edge,
    // hence the slack.
    EXPECT_LE(line.bbox[0] + line.bbox[2], 1.0001f);
    EXPECT_LE(line.bbox[1] + line.bbox[3], 1.0001f);
    // Two positions move together: i counts code points and picks the box, while at counts bytes
    // and moves by the length of each sequence.
    size_t i = 0;
    for (size_t at = 0; at < line.text.size(); ++i) {
      unsigned char c = line.text[at];
      // The first byte gives the sequence length: 0xE3, which starts the kana, is below 0xF0 and
      // gives 3. Continuation bytes are never looked at here, as long as the text is valid UTF-8.
      size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      const Box& box = line.chars[i];
      if (c == ' ') {
        EXPECT_EQ(box, (Box{0, 0, 0, 0}));
      } else {
        // Only the horizontal extent is held to the line's box; the slack of 1e-4 is about 0.2 px
        // on a 1920 px wide picture.
        EXPECT_GE(box[0], line.bbox[0] - 1e-4f);
        EXPECT_LE(box[0] + box[2], line.bbox[0] + line.bbox[2] + 1e-4f);
        EXPECT_GT(box[2], 0.0f);
      }
      at += len;
    }
  }
}

// Tesseract's own reading: the neural engine, which takes Latin and Chinese when present, is off.
class RecognizeTest : public ::testing::Test {
 protected:
  testing::ModelsFolder tesseract_only{testing::ModelsFolder::empty()};
  Cairo cairo;
};

TEST_F(RecognizeTest, ReadsLinesOfEachKindOfText) {
  struct Case {
    const char* name;
    std::string lang;
    std::uint32_t ground, ink;
    std::string text;
  };
  const std::vector<Case> cases{
      {"Japanese, dark on light", "ja", 0xffffff, 0x202020, "今日はとても良い天気ですね"},
      {"English, dark on light", "en", 0xf4f0e8, 0x101010, "The quick brown fox jumps"},
      {"Japanese, white on dark", "ja", 0x10131f, 0xffffff, "一緒に森へ行きましょう"},
      {"English, white on dark", "en", 0x1b2a3a, 0xf0f0f0, "Press any button to start"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto picture = cairo.draw(900, 160, c.ground, {}, {{c.text, 40, 100, 48, c.ink}});
    auto result = recognize(picture, options_for(c.lang));
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->engine, "tesseract");
    EXPECT_EQ(result->width, 900u);
    EXPECT_EQ(result->height, 160u);
    // Exactly one line is required before lines[0] is used; on failure the message shows
    // everything that was read.
    ASSERT_EQ(result->lines.size(), 1u) << all_text(*result);
    // Spaces are dropped from both sides, so these cases don't check word spacing; the next test
    // does.
    EXPECT_EQ(without_spaces(result->lines[0].text), without_spaces(c.text));
    expect_well_formed(*result);
    // The line box sits where the text was drawn.
    EXPECT_NEAR(result->lines[0].bbox[0], 40.0 / 900, 0.02);
    // 0.2 of 160 px is row 32, above the top of 48 px text set at y = 100.
    EXPECT_GT(result->lines[0].bbox[1], 0.2f);
  }
}

TEST_F(RecognizeTest, JapaneseIsJoinedWithoutSpacesAndEnglishWordsKeepThem) {
  auto picture =
      cairo.draw(1000, 220, 0xffffff, {}, {{"これは ペン です", 40, 80, 44, 0}, {"Press START now", 40, 180, 44, 0}});
  auto result = recognize(picture, options_for("ja"));
  ASSERT_TRUE(result) << result.error().message;
  ASSERT_EQ(result->lines.size(), 2u) << all_text(*result);
  EXPECT_EQ(result->lines[0].text, "これはペンです");
  EXPECT_EQ(result->lines[1].text, "Press START now");
  expect_well_formed(*result);
  // Splitting: each kana has its own box, left to right.
  const auto& chars = result->lines[0].chars;
  // Holds only because this line has no spaces: a space's all-zero box would break the rising
  // order.
  for (size_t i = 1; i < chars.size(); ++i) EXPECT_GT(chars[i][0], chars[i - 1][0]);
}

TEST_F(RecognizeTest, GameScreenDialogueAndMenuAreRead) {
  auto screen = testing::game_screen(cairo);
  auto result = recognize(screen, options_for("ja"));
  ASSERT_TRUE(result) << result.error().message;
  std::string text = all_text(*result);
  EXPECT_THAT(text, ::testing::HasSubstr("今日はとても良い天気ですね"));
  EXPECT_THAT(text, ::testing::HasSubstr("一緒に森へ行きましょう"));
  EXPECT_THAT(text, ::testing::HasSubstr("Save Game"));
  expect_well_formed(*result);
}

TEST_F(RecognizeTest, NightSceneWithALightDialogueBoxIsRead) {
  // Mostly dark, so it is inverted as a whole; the dark-on-light box then reads light on dark.
  auto night = cairo.draw(1920, 1080, 0x0a0f1a, {{160, 700, 1600, 300, 0xf0ead8}, {1500, 100, 300, 80, 0x202840}},
                          {{"お店はもう閉まっています。", 220, 820, 48, 0x1a1a1a},
                           {"Night 3", 60, 120, 40, 0xe0e0ff},
                           {"Inventory", 1520, 155, 36, 0xffffff}});
  bool inverted = false;
  // Called only for the flag, its grey picture being dropped; recognize below gets the colour
  // picture itself.
  prepare_grey(night, &inverted);
  EXPECT_TRUE(inverted);
  auto result = recognize(night, options_for("ja"));
  ASSERT_TRUE(result) << result.error().message;
  std::string text = all_text(*result);
  EXPECT_THAT(text, ::testing::HasSubstr("お店はもう閉まっています"));
  EXPECT_THAT(text, ::testing::HasSubstr("Inventory"));
  EXPECT_THAT(text, ::testing::HasSubstr("Night 3"));
  expect_well_formed(*result);
}

TEST_F(RecognizeTest, PictureOverTheLimitIsReadScaledAndReportedAtItsOwnSize) {
  auto screen = testing::game_screen(cairo, 3840, 2160);
  auto result = recognize(screen, options_for("ja"));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->width, 3840u);
  EXPECT_EQ(result->height, 2160u);
  EXPECT_THAT(all_text(*result), ::testing::HasSubstr("今日はとても良い天気ですね"));
  expect_well_formed(*result);
  // Boxes are fractions of the picture, so they land where the 1080p screen has them.
  for (const auto& line : result->lines) {
    // The substring check above already ensures that some line holds this text, so the position
    // check can't be passed over silently.
    if (line.text.find("今日") != std::string::npos) {
      EXPECT_NEAR(line.bbox[0], 200.0 / 1920, 0.02);
    }
  }
}

TEST(ScaledSize, FollowsTheLimitWithTruncation) {
  struct Case {
    std::uint32_t w, h, limit, sw, sh;
  };
  // The longer side is brought down to the limit and the other follows, rounded down: 100 * 10000
  // / 10001 is 99.99 and gives 99, and 1 * 2560 / 30000 gives 0. A side equal to the limit, or
  // below it, leaves the size alone.
  for (auto c : std::vector<Case>{{12000, 3000, 10000, 10000, 2500},
                                  {10001, 100, 10000, 10000, 99},
                                  {10000, 10000, 10000, 10000, 10000},
                                  {3840, 2160, 2560, 2560, 1440},
                                  {1920, 1080, 2560, 1920, 1080},
                                  {30000, 1, 2560, 2560, 0}}) {
    auto [w, h] = scaled_size(c.w, c.h, c.limit);
    EXPECT_EQ(w, c.sw) << c.w << "x" << c.h;
    EXPECT_EQ(h, c.sh) << c.w << "x" << c.h;
  }
}

// At either limit in the table above, a 30000 x 1 strip scales to a height of 0, leaving no rows
// to read. The caller must get an error, not a successful result with no lines.
TEST(Recognize, ElongatedPictureFailsInsteadOfReadingNothing) {
  capture::Capture strip;
  strip.width = 30000;
  strip.height = 1;
  // Four bytes per pixel, all opaque white: the buffer matches the stated size, so the failure
  // comes from the shape and not from short data.
  strip.rgba.assign(size_t(30000) * 4, 255);
  auto result = recognize(strip, options_for("en"));
  ASSERT_FALSE(result);
}

}  // namespace
}  // namespace vorn::ocr
