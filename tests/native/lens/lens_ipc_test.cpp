// The Lens through the real program: talvenix on its loopback backend, a private X server showing a
// game-like screen, commands over HTTP and the overlay's events over its WebSocket.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "capture/image.hpp"
#include "core/json.hpp"
#include "ocr/languages.hpp"
#include "ocr_neural/neural_engine.hpp"
#include "support/eventually.hpp"
#include "support/program.hpp"
#include "support/temp_folder.hpp"
#include "support/text_picture.hpp"
#include "support/xvfb.hpp"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using testing::Program;
using testing::program_path;

// Gives each test its own X server, picture window, program and home folder, so captures, logs and
// the stored session start out empty.
class LensProgram : public ::testing::Test {
 protected:
  // The server comes first because the window is shown on it and the program captures from it. A
  // skip or a failed assertion here keeps the test body from running.
  void SetUp() override {
    if (!fs::exists(program_path())) GTEST_SKIP() << "talvenix is not built";
    server = std::make_unique<testing::Xvfb>(1920, 1080);
    if (!server->available()) GTEST_SKIP() << "Xvfb is not installed";
    screen = std::make_unique<testing::PictureWindow>(testing::game_screen(cairo), 0, 0, true);
    program = std::make_unique<Program>(home);
    ASSERT_TRUE(program->running());
  }
  // GoogleTest calls this after a skipped SetUp as well, when some pointers are still null;
  // reset() then does nothing. The program and the window go before the server they are connected
  // to.
  void TearDown() override {
    program.reset();
    screen.reset();
    server.reset();
  }
  // A folder that does not exist yet counts as 0 files: ec is set when opening it fails, and the
  // loop ends at once.
  size_t files_in(const std::string& folder) {
    std::error_code ec;
    size_t n = 0;
    for (auto it = fs::directory_iterator(program->data() / folder, ec); !ec && it != fs::directory_iterator(); ++it)
      ++n;
    return n;
  }

  testing::Cairo cairo;
  std::unique_ptr<testing::Xvfb> server;
  std::unique_ptr<testing::PictureWindow> screen;
  std::unique_ptr<Program> program;
  testing::TempFolder folder{"vorn-lens"};
  fs::path home = folder.path();
};

// Puts a line break after each recognised line, so a HasSubstr check matches only text that was
// read as part of one line.
std::string line_texts(const json& ocr) {
  std::string text;
  for (const auto& line : ocr["lines"]) text += line["text"].get<std::string>() + "\n";
  return text;
}

TEST_F(LensProgram, OpenCapturesShowsTheOverlayAndSendsTextAndPicture) {
  // The overlay's socket is connected before the Lens opens, as the events checked below are read
  // from it.
  ASSERT_TRUE(program->connect_overlay());
  EXPECT_EQ(program->ipc("lens_session").body, "null");

  auto opened = program->ipc("lens_open");
  ASSERT_EQ(opened.status, 200) << opened.body;
  EXPECT_EQ(opened.body, "null");

  // The open event has to come first, and it carries no text or file path yet: recognition and
  // saving report later through events of their own.
  json open = program->next_event();
  ASSERT_EQ(open["event"], "lens://open") << open.dump();
  const json& session = open["payload"];
  std::string id = session["capture"]["id"];
  EXPECT_EQ(session["capture"]["width"], 1920);
  EXPECT_EQ(session["capture"]["source"], "screen");
  EXPECT_EQ(session["capture"]["monitor"]["width"], 1920.0);
  EXPECT_TRUE(session["ocr"].is_null());
  EXPECT_TRUE(session["capture"]["imagePath"].is_null());
  // No language was passed to lens_open, so this is the one a fresh home folder starts with.
  EXPECT_EQ(session["lang"], "ja");

  auto state = program->state();
  EXPECT_EQ(state["windows"]["overlay"]["visible"], true);
  EXPECT_EQ(state["windows"]["overlay"]["width"], 1920);
  EXPECT_EQ(state["windows"]["overlay"]["height"], 1080);

  json ocr, image;
  // Text and picture come from separate tasks and may arrive in either order, so two events are
  // read and sorted by name. If something else takes one of the places, ocr or image stays null
  // and an assertion below stops the test.
  for (int i = 0; i < 2; ++i) {
    json event = program->next_event();
    if (event["event"] == "lens://ocr") ocr = event["payload"];
    if (event["event"] == "lens://image") image = event["payload"];
  }
  ASSERT_TRUE(ocr.is_object()) << "no lens://ocr";
  EXPECT_EQ(ocr["id"], id);
  EXPECT_THAT(line_texts(ocr["ocr"]), ::testing::HasSubstr("今日はとても良い天気ですね"));
  // The detector reads in front of Tesseract where the neural files are present.
  bool neural = ocr_neural::built_with_onnxruntime() && ocr_neural::locate_folder().has_value();
  EXPECT_EQ(ocr["ocr"]["engine"], neural ? "ppocr+tesseract" : "tesseract");
  ASSERT_TRUE(image.is_object()) << "no lens://image";
  EXPECT_EQ(image["id"], id);
  std::string path = image["path"];
  EXPECT_EQ(fs::path(path).filename(), id + ".jpg");
  auto jpeg = capture::load_image_file(path);
  ASSERT_TRUE(jpeg) << jpeg.error().message;
  EXPECT_EQ(jpeg->width, 1920u);
  EXPECT_EQ(jpeg->height, 1080u);

  // The stored session has caught up with both tasks.
  json stored = program->ipc("lens_session").value();
  EXPECT_EQ(stored["capture"]["id"], id);
  EXPECT_EQ(stored["capture"]["imagePath"], path);
  EXPECT_THAT(line_texts(stored["ocr"]), ::testing::HasSubstr("一緒に森へ行きましょう"));

  // A second open while the overlay shows only asks it to close.
  ASSERT_EQ(program->ipc("lens_open").status, 200);
  json close = program->next_event();
  EXPECT_EQ(close["event"], "lens://request-close");
  EXPECT_TRUE(close["payload"].is_null());
  // The id is unchanged, so the second open did not replace the session with a new capture.
  EXPECT_EQ(program->ipc("lens_session").value()["capture"]["id"], id);

  // Crop and recognise the capture again from memory.
  auto crop =
      program->ipc("capture_crop", {{"id", id}, {"imagePath", nullptr}, {"rect", {0.1, 0.7, 0.5, 0.2}}, {"pad", 0.35}});
  ASSERT_EQ(crop.status, 200) << crop.body;
  std::string crop_path = crop.value();
  // The reply holds a resolved path, hence canonical() on the expected side. That call needs the
  // folder to exist, which the crop just written ensures.
  EXPECT_EQ(fs::path(crop_path).parent_path(), fs::canonical(program->data() / "crops"));
  EXPECT_TRUE(capture::load_image_file(crop_path));
  auto again = program->ipc("lens_rerun_ocr", {{"id", id}, {"lang", "ja"}});
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_THAT(line_texts(again.value()), ::testing::HasSubstr("今日はとても良い天気ですね"));

  auto closed = program->ipc("lens_close", {{"reactivate", true}});
  EXPECT_EQ(closed.body, "null");
  EXPECT_EQ(program->state()["windows"]["overlay"]["visible"], false);
}

// Everything the program has logged so far.
std::string program_log(const fs::path& home) {
  std::string text;
  std::error_code ec;
  // With no log folder yet the result is an empty string, so a caller can poll from the start. All
  // the files are read again on each call.
  for (auto it = fs::directory_iterator(home / "state" / "Talvenix" / "logs", ec);
       !ec && it != fs::directory_iterator(); ++it) {
    std::ifstream file(it->path());
    text += std::string(std::istreambuf_iterator<char>(file), {});
  }
  return text;
}

TEST_F(LensProgram, AClosedSessionsReadStopsEarlyAndIsNeverSent) {
  // A screen full of dialogue: reading its lines takes far longer than the close that follows the open.
  std::vector<testing::TextRun> runs;
  const std::vector<std::string> sentences{"今日はとても良い天気ですね。", "一緒に森へ行きましょう。",
                                           "扉を開けると光が差した。", "この町には古い塔がある。"};
  // Two columns of twelve rows: an even i goes to x 80, an odd one to 1040, and a row is 84 below
  // the last. The final run, i = 23, lands at 1040, 984, still inside the 1080 pixel height. With
  // four sentences in turn, each appears six times.
  for (int i = 0; i < 24; ++i)
    runs.push_back({sentences[i % sentences.size()], 80.0 + (i % 2) * 960, 60.0 + (i / 2) * 84, 40, 0x101010});
  // Assigning alone would create the new window while the old one still exists, so the old one is
  // closed first.
  screen.reset();
  screen = std::make_unique<testing::PictureWindow>(cairo.draw(1920, 1080, 0xf4f0e6, {}, runs), 0, 0, true);
  ASSERT_TRUE(program->connect_overlay());

  ASSERT_EQ(program->ipc("lens_open").status, 200);
  json open = program->next_event();
  ASSERT_EQ(open["event"], "lens://open") << open.dump();
  std::string closed_id = open["payload"]["capture"]["id"];
  // Sent as soon as the open event is in, while the lines are still being read.
  ASSERT_EQ(program->ipc("lens_close", {{"reactivate", false}}).status, 200);

  // The matches point into log instead of copying from it, so log must outlive them and stay
  // unchanged after the search succeeds. That is why the lambda stores the text in this variable
  // and does not search a temporary.
  std::smatch stopped;
  std::string log;
  const std::regex stop_line(R"(lens OCR of a closed session dropped: OCR stopped after (\d+) of (\d+) lines)");
  // The text finder runs to its end before the first checkpoint: minutes on a machine busy with builds.
  ASSERT_TRUE(testing::eventually([&] { return std::regex_search(log = program_log(home), stopped, stop_line); },
                                  std::chrono::minutes(3)))
      << "no stopped read in the log:\n"
      << log;
  // Strictly fewer: "after 3 of 24" passes, while "after 24 of 24" would mean that the read was
  // not cut short.
  EXPECT_LT(std::stoul(stopped[1]), std::stoul(stopped[2]));

  // The next session reads its own screen to the end; the closed one's text never reaches the page.
  ASSERT_EQ(program->ipc("lens_open").status, 200);
  std::string id;
  json ocr;
  // Reads until the new session's text arrives or next_event gives null. The id is taken from the
  // open event, which therefore has to precede its text; other events are passed over. Unlike in
  // the first test, ocr holds the inner OCR object and not the whole payload.
  for (json event; ocr.is_null() && !(event = program->next_event()).is_null();) {
    if (event["event"] == "lens://open") id = event["payload"]["capture"]["id"];
    if (event["event"] == "lens://ocr") {
      EXPECT_NE(event["payload"]["id"], closed_id);
      if (event["payload"]["id"] == id) ocr = event["payload"]["ocr"];
    }
  }
  ASSERT_TRUE(ocr.is_object()) << "no lens://ocr for the new session";
  EXPECT_THAT(line_texts(ocr), ::testing::HasSubstr("扉を開けると光が差した"));
  EXPECT_EQ(program->ipc("lens_session").value()["capture"]["id"], id);
}

TEST_F(LensProgram, IngestOfBytesGivesASessionAndBrokenBytesLeaveNothing) {
  auto picture = cairo.draw(900, 200, 0xffffff, {}, {{"ありがとうございます", 40, 120, 52, 0}});
  auto jpeg = capture::encode_jpeg(picture, 92);
  ASSERT_TRUE(jpeg);
  std::string bytes(jpeg->begin(), jpeg->end());

  // The body is the bare picture, so the language travels in a header.
  auto session = program->post("/__ipc/lens_image_bytes", bytes, "application/octet-stream", {{"x-lang", "ja"}});
  ASSERT_EQ(session.status, 200) << session.body;
  json s = session.value();
  EXPECT_EQ(s["capture"]["source"], "image");
  EXPECT_TRUE(s["capture"]["monitor"].is_null());
  EXPECT_EQ(s["lang"], "ja");
  EXPECT_EQ(s["safeTop"], 0.0);
  EXPECT_THAT(line_texts(s["ocr"]), ::testing::HasSubstr("ありがとうございます"));
  std::string id = s["capture"]["id"];
  EXPECT_EQ(fs::path(s["capture"]["imagePath"].get<std::string>()).filename(), id + ".jpg");
  EXPECT_EQ(program->ipc("lens_session").body, "null");  // ingest leaves the Lens state alone
  size_t captures = files_in("captures");
  // This one file is the baseline: the rejected inputs below must leave the count at 1.
  ASSERT_EQ(captures, 1u);

  struct Case {
    std::string body, content_type, error;
  };
  std::string broken = bytes.substr(0, 600);
  std::string half = bytes.substr(0, bytes.size() / 2);  // the header whole, the picture cut off
  // A correct signature at the start is not enough, as the PNG and GIF rows show. The last row
  // gets a different message because its content type is already wrong for a picture.
  const std::vector<Case> cases{
      {half, "application/octet-stream", "unsupported image"},
      {"\x89PNG\r\n\x1a\nthis is no picture", "application/octet-stream", "unsupported image"},
      {broken, "application/octet-stream", "unsupported image"},
      {"GIF89a....", "application/octet-stream", "unsupported image"},
      {"", "application/octet-stream", "unsupported image"},
      {"{}", "application/json", "expected raw image body"},
  };
  for (const auto& c : cases) {
    auto reply = program->post("/__ipc/lens_image_bytes", c.body, c.content_type);
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.value(), c.error);
  }
  EXPECT_EQ(files_in("captures"), captures);

  // A file cut short is no picture either; its path names it.
  auto half_file = home / "half.jpg";
  // The temporary stream is closed at the end of this statement, so the file is complete on disk
  // before the program is asked to open it.
  std::ofstream(half_file, std::ios::binary) << half;
  auto cut_short = program->ipc("lens_image_path", {{"path", half_file.string()}, {"lang", "ja"}});
  EXPECT_EQ(cut_short.status, 400);
  EXPECT_EQ(cut_short.value(), "cannot open " + half_file.string());
  EXPECT_EQ(files_in("captures"), captures);

  // Paths from pages stay inside the program's folders.
  auto outside = program->ipc("lens_rerun_ocr", {{"id", "gone"}, {"imagePath", "/etc/passwd.png"}, {"lang", "ja"}});
  EXPECT_EQ(outside.value(), "cannot open /etc/passwd.png");
  // With an unknown id and no path there is no picture to fall back on. The two commands word that
  // failure differently.
  auto nothing = program->ipc("lens_rerun_ocr", {{"id", "gone"}, {"lang", "ja"}});
  EXPECT_EQ(nothing.value(), "capture not in memory and no path given");
  auto no_crop = program->ipc("capture_crop", {{"id", "gone"}, {"rect", {0, 0, 1, 1}}});
  EXPECT_EQ(no_crop.value(), "capture not available");
  // From the file when the store does not hold the id.
  auto from_file =
      program->ipc("capture_crop", {{"id", "gone"}, {"imagePath", s["capture"]["imagePath"]}, {"rect", {0, 0, 1, 1}}});
  // The path is that of the picture ingested above, which lies in the program's own captures
  // folder. The request leaves out pad, so that member is optional.
  EXPECT_EQ(from_file.status, 200) << from_file.body;
}

TEST(LensWithoutDisplay, AFailedCaptureIsReportedEachTimeAndLeavesNothing) {
  if (!fs::exists(program_path())) GTEST_SKIP() << "talvenix is not built";
  testing::TempFolder home("vorn-lens-nodisplay");
  {
    // No X server is expected under this display number, yet the program has to start and answer
    // commands.
    Program program(home.path(), ":9999");
    ASSERT_TRUE(program.running());
    // The second open fails the same way: the first left no open marked as under way.
    for (int i = 0; i < 2; ++i) {
      auto reply = program.ipc("lens_open");
      EXPECT_EQ(reply.status, 400);
      EXPECT_EQ(reply.value(), "cannot list monitors: cannot open display");
    }
    EXPECT_EQ(program.ipc("lens_session").body, "null");
    EXPECT_EQ(program.state()["windows"]["overlay"]["visible"], false);
    // Listing monitors without a display gives an empty list, whereas lens_open reports the same
    // condition as an error.
    EXPECT_EQ(program.ipc("monitors").body, "[]");
  }
}

TEST_F(LensProgram, DisplaysAndLanguagesAreListed) {
  json monitors = program->ipc("monitors").value();
  ASSERT_EQ(monitors.size(), 1u);
  EXPECT_EQ(monitors[0]["width"], 1920.0);
  EXPECT_EQ(monitors[0]["logical"], false);
  EXPECT_THAT(program->ipc("ocr_languages").value(), ::testing::IsSupersetOf({"ja-JP", "en-US"}));
  // Supported where any engine reads the language: Chinese by the neural recogniser when its files are
  // there, Cantonese by Traditional Chinese data when that is installed; offered where Debian has data.
  bool neural = ocr_neural::built_with_onnxruntime() && ocr_neural::locate_folder().has_value();
  // What is installed differs between machines, so the expected replies are worked out from these
  // flags. With the neural files but no chi_sim data, zh is still supported; yue depends on
  // chi_tra alone.
  bool chinese_data = ocr::traineddata_installed("chi_sim"), traditional_data = ocr::traineddata_installed("chi_tra");
  struct Case {
    std::string lang;
    json reply;
  };
  // The installable flag does not depend on what is present: ja and zh name a package either way,
  // while yue and tlh-Piqd have none. An unknown language keeps its own tag as the locale.
  const std::vector<Case> cases{
      {"ja", {{"supported", true}, {"installable", true}, {"locale", "ja-JP"}, {"package", "tesseract-ocr-jpn"}}},
      {"zh",
       {{"supported", neural || chinese_data},
        {"installable", true},
        {"locale", "zh-Hans"},
        {"package", "tesseract-ocr-chi-sim"}}},
      {"yue", {{"supported", traditional_data}, {"installable", false}, {"locale", "yue-Hant"}, {"package", nullptr}}},
      {"tlh-Piqd", {{"supported", false}, {"installable", false}, {"locale", "tlh-Piqd"}, {"package", nullptr}}},
  };
  for (const auto& c : cases) EXPECT_EQ(program->ipc("ocr_support", {{"lang", c.lang}}).value(), c.reply) << c.lang;
  // The raw text is compared once as well, which pins the order of the members.
  EXPECT_EQ(program->ipc("ocr_support", {{"lang", "ja"}}).body,
            R"({"supported":true,"installable":true,"locale":"ja-JP","package":"tesseract-ocr-jpn"})");
  // Without the neural files, nothing is asserted about zh-Hans in the list.
  if (neural) {
    EXPECT_THAT(program->ipc("ocr_languages").value(), ::testing::Contains("zh-Hans"));
  }
  // A negative delay is refused as a bad request, not rounded up to zero.
  auto bad = program->ipc("lens_open", {{"delayMs", -5}});
  EXPECT_EQ(bad.status, 400);
}

}  // namespace
}  // namespace vorn
