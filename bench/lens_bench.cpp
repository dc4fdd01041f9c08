// The Lens path on a private X server (Xvfb) showing a 1080p game-like screen: display capture (XShm
// and the XGetImage fallback), the capture's JPEG, OCR with ja+eng on a warm engine, and the time from
// `lens_open` to `lens://open` at the overlay page through the real program.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "timing.hpp"
#include "capture/image.hpp"
#include "ocr/engine.hpp"
#include "platform/linux/displays.hpp"

#include "../tests/native/support/program.hpp"
#include "../tests/native/support/temp_folder.hpp"
#include "../tests/native/support/text_picture.hpp"
#include "../tests/native/support/xvfb.hpp"

using bench::Clock;
using bench::ms;
using bench::repeat;
using bench::report;

int main() {
  namespace fs = std::filesystem;
  using namespace vorn;
  testing::Xvfb server(1920, 1080);
  if (!server.available()) {
    std::fprintf(stderr, "Xvfb is not installed\n");
    return 1;
  }
  testing::Cairo cairo;
  auto screen_picture = testing::game_screen(cairo);
  testing::PictureWindow screen(screen_picture, 0, 0, true);

  auto monitor = platform::pick_monitor(std::nullopt).value();
  platform::set_shared_memory_enabled(true);
  report("capture 1920x1080 (XShm)", repeat(50, [&] { (void)platform::capture_monitor(monitor).value(); }));
  platform::set_shared_memory_enabled(false);
  report("capture 1920x1080 (XGetImage)", repeat(20, [&] { (void)platform::capture_monitor(monitor).value(); }));
  platform::set_shared_memory_enabled(true);

  testing::TempFolder folder("vorn-lens-bench");
  const fs::path& root = folder.path();
  report("JPEG write 1920x1080 q85", repeat(30, [&] {
           if (auto saved = capture::save_jpeg(screen_picture, root / "c.jpg", 85); !saved)
             std::fprintf(stderr, "JPEG: %s\n", saved.error().message.c_str());
         }));

  ocr::OcrOptions options;
  options.langs = {"ja-JP", "en-US"};
  if (auto first = ocr::recognize(screen_picture, options); !first)  // loads the engine
    std::fprintf(stderr, "OCR: %s\n", first.error().message.c_str());
  report("OCR 1080p game screen ja+eng (warm)",
         repeat(10, [&] { (void)ocr::recognize(screen_picture, options).value(); }));

  testing::Program program(root);
  if (!program.running()) {
    std::fprintf(stderr, "talvenix did not start\n");
    return 1;
  }
  program.connect_overlay();
  std::this_thread::sleep_for(std::chrono::seconds(2));  // the start-up warm-up finishes first
  std::vector<double> opens;
  for (int i = 0; i < 15; ++i) {
    auto started = Clock::now();
    auto reply = program.ipc("lens_open");
    json event;
    while ((event = program.next_event())["event"] != "lens://open" && !event.is_null()) {
    }
    opens.push_back(ms(Clock::now() - started));
    if (reply.status != 200) std::fprintf(stderr, "lens_open failed: %s\n", reply.body.c_str());
    // Let the JPEG and OCR tasks finish before the next open.
    for (int seen = 0; seen < 2 && !program.next_event().is_null(); ++seen) {
    }
    program.ipc("lens_close", {{"reactivate", false}});
  }
  report("lens_open -> lens://open at the overlay", opens);
  return 0;
}
