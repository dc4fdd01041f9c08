// A game in a window on the desktop: the window manager's frame around it is not text. Real engines on
// a real title bar (title_bar.png: a window's 1282 x 22 bar with its icon, title and three buttons, as
// the window manager the desktop tests run draws it) above a rendered game.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "capture/image.hpp"
#include "ocr/engine.hpp"
#include "ocr_neural/detector.hpp"
#include "ocr/neural_engine_test_base.hpp"
#include "support/text_picture.hpp"
#include "unicode/unicode.hpp"

namespace vorn::ocr {
namespace {

constexpr const char* kLine = "北の森に古い遺跡があるという。";

class WindowFrameTest : public NeuralEngineTest {
 protected:
  void SetUp() override {
    NeuralEngineTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    std::ifstream file(std::filesystem::path(VORN_REPO_ROOT) / "tests/native/ocr/title_bar.png", std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
    auto bar = capture::decode_image_bytes(bytes);
    ASSERT_TRUE(bar) << bar.error().message;
    bar_ = std::move(*bar);
  }

  // A 1080p desktop with the game's window at (x, y): the bar, then a 1280 x 720 game with a dialogue
  // box holding one line, its left edge at (x + 121, y + 602) on the baseline. Without its frame the
  // game alone sits at (x, y); in a frame at a fraction of a pixel, the frame sits on the whole pixel
  // and the game a fraction inside it.
  capture::Capture desktop(double x, double y, bool framed = true) {
    const double gx = framed ? x + 1 : x, gy = framed ? y + bar_.height : y;
    const double fx = std::floor(x), fy = std::floor(y) + bar_.height;
    std::vector<testing::Rect> rects{{gx, gy, 1280, 720, 0x2b3a55}, {gx + 60, gy + 480, 1160, 220, 0x0d1220}};
    if (framed) rects.insert(rects.begin(), {fx, fy, 1282, 722, 0x44556b});
    auto screen = cairo_.draw(1920, 1080, 0x3a6ea5, rects, {{kLine, gx + 120, gy + 580, 44, 0xffffff}});
    if (framed)
      for (std::uint32_t row = 0; row < bar_.height; ++row)
        std::copy_n(&bar_.rgba[size_t(row) * bar_.width * 4], size_t(bar_.width) * 4,
                    &screen.rgba[(size_t(fy) - bar_.height + row) * screen.width * 4 + size_t(fx) * 4]);
    return screen;
  }

  testing::Cairo cairo_;
  capture::Capture bar_;
};

TEST_F(WindowFrameTest, TheTitleBarsButtonsNeverBecomeWords) {
  // Where the window sits changes how the buttons fall on the detector's grid: read as "ロロロロ",
  // "-OX", "-O 8", "Boo" or "回本還" at these places.
  OcrOptions options;
  options.langs = ocr_tags_for("ja");
  for (auto [x, y] : {std::pair{103u, 327u}, {111u, 159u}, {140u, 40u}, {296u, 84u}, {592u, 168u}, {481u, 9u}}) {
    SCOPED_TRACE(::testing::Message() << "window at " << x << "," << y);
    auto result = recognize(desktop(x, y), options);
    ASSERT_TRUE(result) << result.error().message;
    std::vector<std::string> texts;
    for (const auto& line : result->lines) texts.push_back(line.text);
    EXPECT_THAT(texts, ::testing::ElementsAre(kLine));
  }
}

TEST_F(WindowFrameTest, BoxyGlyphsOfALineAreNotButtons) {
  // The bar's own three buttons, in a box as the detector finds them, are.
  auto bar = desktop(0, 0);
  EXPECT_TRUE(ocr_neural::window_buttons(bar, {1214, 0, 68, 22, 1, false}));
  // Kana and kanji that are squares themselves, on a plain ground as a title bar is: still text.
  struct Case {
    std::string text;
    float size;
  };
  for (const auto& c : std::vector<Case>{{"ロロロ", 16}, {"回回", 20}, {"口口口", 24}, {"回路図", 14}}) {
    SCOPED_TRACE(c.text);
    auto picture = cairo_.draw(400, 120, 0x9fbbe0, {}, {{c.text, 40, 70, c.size, 0x1c2a44}});
    const ocr_neural::TextBox box{34, 70 - c.size, c.size * 3.6f + 12, c.size * 1.4f, 1, false};
    EXPECT_FALSE(ocr_neural::window_buttons(picture, box));
  }
}

TEST_F(WindowFrameTest, TheLineReadsTheSameWhereverTheWindowSits) {
  // Whole and half pixels, in the frame and without it: one text, and each glyph's box over its glyph
  // (the line is set in full-width glyphs 44 px apart from its baseline's start), the same way at each.
  // Tesseract's own glyph boxes for this line are thrown out and the line's box shared out instead: the
  // stop's share pulled 遺跡 over the い before it.
  OcrOptions options;
  options.langs = ocr_tags_for("ja");
  const auto glyphs = unicode::decode_utf8(kLine);
  std::vector<float> first_centres;
  for (bool framed : {true, false})
    for (auto [x, y] :
         {std::pair{200.5, 110.0}, {150.5, 80.5}, {201.0, 146.5}, {201.0, 146.0}, {100.0, 20.0}, {333.0, 47.5}}) {
      SCOPED_TRACE(::testing::Message() << "window at " << x << "," << y << (framed ? " in its frame" : ""));
      auto result = recognize(desktop(x, y, framed), options);
      ASSERT_TRUE(result) << result.error().message;
      ASSERT_EQ(result->lines.size(), 1u);
      const auto& line = result->lines[0];
      EXPECT_EQ(line.text, kLine);
      if (line.text != kLine || line.chars.size() != glyphs.size()) continue;
      const double start = (framed ? x + 1 : x) + 120;
      std::vector<float> centres;
      auto edges = [&](size_t i) {
        const auto& c = line.chars[i];
        return std::pair{c[0] * float(result->width) - float(start),
                         (c[0] + c[2]) * float(result->width) - float(start)};
      };
      // Boxes may be shared out along the line; the stop's ink sits at its cell's left.
      for (size_t i = 0; i + 1 < glyphs.size(); ++i) {
        auto [left, right] = edges(i);
        const float centre = (left + right) / 2;
        EXPECT_NEAR(centre, 44.0f * i + 22, 11.0f) << "glyph " << i;
        centres.push_back(centre);
      }
      // The highlight of 遺跡 (glyphs 6 and 7) covers neither い before it nor が after it.
      EXPECT_GT(edges(6).first, 44.0f * 6 - 4);
      EXPECT_LT(edges(7).second, 44.0f * 8 + 4);
      if (first_centres.empty()) first_centres = centres;
      for (size_t i = 0; i < centres.size(); ++i) EXPECT_NEAR(centres[i], first_centres[i], 1.5f) << "glyph " << i;
    }
}

}  // namespace
}  // namespace vorn::ocr
