// A game in a window on the desktop: the window manager's frame around it is not text. Real engines on
// a real title bar (title_bar.png: a window's 1282 x 22 bar with its icon, title and three buttons, as
// the window manager the desktop tests run draws it) above a rendered game.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "capture/image.hpp"
#include "ocr/engine.hpp"
#include "ocr_neural/detector.hpp"
#include "ocr/neural_engine_test_base.hpp"
#include "support/text_picture.hpp"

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
  // box holding one line, its left edge at (x + 121, y + 602) on the baseline.
  capture::Capture desktop(std::uint32_t x, std::uint32_t y) {
    const double gx = x + 1, gy = y + bar_.height;
    auto screen = cairo_.draw(
        1920, 1080, 0x3a6ea5,
        {{double(x), gy, 1282, 722, 0x44556b}, {gx, gy, 1280, 720, 0x2b3a55}, {gx + 60, gy + 480, 1160, 220, 0x0d1220}},
        {{kLine, gx + 120, gy + 580, 44, 0xffffff}});
    for (std::uint32_t row = 0; row < bar_.height; ++row)
      std::copy_n(&bar_.rgba[size_t(row) * bar_.width * 4], size_t(bar_.width) * 4,
                  &screen.rgba[(size_t(y + row) * screen.width + x) * 4]);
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

}  // namespace
}  // namespace vorn::ocr
