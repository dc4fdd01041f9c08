// The engine the table picks, through the real program: screens handed to the Lens on the loopback
// backend are read by the neural engine (English) or the detector with Tesseract (Japanese) when the
// neural files are present.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "capture/image.hpp"
#include "core/json.hpp"
#include "ocr_neural/neural_engine.hpp"
#include "support/program.hpp"
#include "support/temp_folder.hpp"
#include "support/text_picture.hpp"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using testing::Program;
using testing::program_path;

TEST(LensEngines, ScreensAreReadByTheEngineOfTheirLanguage) {
  if (!fs::exists(program_path())) GTEST_SKIP() << "talvenix is not built";
  if (!ocr_neural::built_with_onnxruntime())
    GTEST_SKIP() << "built without ONNX Runtime's header: scripts/setup could not fetch the neural OCR files";
  if (auto folder = ocr_neural::locate_folder(); !folder)
    GTEST_SKIP() << "scripts/setup could not fetch the neural OCR files: " << folder.error().message;

  // A scene with a translucent-looking dialogue box, a name plate and a menu entry.
  testing::Cairo cairo;
  const std::vector<std::string> drawn{"Captain Mira", "We should reach the harbour before nightfall.", "Save Game"};
  auto screen = cairo.draw(
      1920, 1080, 0x2a4a6a,
      {{0, 600, 1920, 480, 0x3d5a2a},
       {160, 760, 1600, 260, 0x141826},
       {180, 700, 360, 70, 0x6b3a1e},
       {1560, 60, 300, 70, 0x202840}},
      {{drawn[0], 200, 750, 40, 0xffffff}, {drawn[1], 220, 880, 48, 0xf0f0f0}, {drawn[2], 1590, 108, 36, 0xffffff}});
  auto jpeg = capture::encode_jpeg(screen, 92);
  ASSERT_TRUE(jpeg);
  std::string bytes(jpeg->begin(), jpeg->end());

  testing::TempFolder home("vorn-lens-engines");
  {
    Program program(home.path(), ":9999");  // ingest needs no display
    ASSERT_TRUE(program.running());
    auto reply = program.post("/__ipc/lens_image_bytes", bytes, "application/octet-stream", {{"x-lang", "en"}});
    ASSERT_EQ(reply.status, 200) << reply.body;
    json session = reply.value();
    EXPECT_EQ(session["lang"], "en");
    EXPECT_EQ(session["ocr"]["engine"], "ppocr");
    EXPECT_EQ(session["ocr"]["width"], 1920);
    std::vector<std::string> lines;
    for (const auto& line : session["ocr"]["lines"]) lines.push_back(line["text"]);
    EXPECT_THAT(lines, ::testing::IsSupersetOf(drawn));
    // Japanese: the detector in front of Tesseract, on a rendered game screen.
    auto japanese = capture::encode_jpeg(testing::game_screen(cairo), 92);
    ASSERT_TRUE(japanese);
    auto other = program.post("/__ipc/lens_image_bytes", std::string(japanese->begin(), japanese->end()),
                              "application/octet-stream", {{"x-lang", "ja"}});
    ASSERT_EQ(other.status, 200) << other.body;
    json read = other.value();
    EXPECT_EQ(read["ocr"]["engine"], "ppocr+tesseract");
    std::vector<std::string> japanese_lines;
    for (const auto& line : read["ocr"]["lines"]) japanese_lines.push_back(line["text"]);
    EXPECT_THAT(japanese_lines,
                ::testing::IsSupersetOf({"ミナ", "今日はとても良い天気ですね。", "Items", "Save Game", "Options"}));
  }
}

}  // namespace
}  // namespace vorn
