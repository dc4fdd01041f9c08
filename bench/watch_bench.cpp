// The encounter watcher's costs on a private X server: one unchanged scan at 1080p and 4K, one scan
// with OCR of a changed 1080p screen (eng and jpn+eng), matching 10,000 forms against 100 lines, and
// the watcher's CPU over a minute on an unchanged screen at the default interval (on minus off).
// Usage: watch_bench [seconds for the CPU measure, default 60]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "timing.hpp"
#include "watch/forms.hpp"
#include "watch/matching.hpp"
#include "watch/scan.hpp"
#include "watch/watcher.hpp"

#include "../tests/native/support/text_picture.hpp"
#include "../tests/native/watch/watch_world.hpp"
// Xlib last: its macros clobber names above.
#include "../tests/native/support/xvfb.hpp"

using bench::Clock;
using bench::ms;
using bench::repeat;
using bench::report;
using namespace vorn;




static double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A new X server for each part, the earlier ones kept running: a server started on the number of one
// that has gone would meet the connection the capture keeps to the old one, which is broken.
static testing::Xvfb& new_server(int width, int height) {
  static std::vector<std::unique_ptr<testing::Xvfb>> servers;
  return *servers.emplace_back(std::make_unique<testing::Xvfb>(width, height));
}

static void unchanged_scan(testing::Cairo& cairo, std::uint32_t width, std::uint32_t height, const char* label) {
  auto& server = new_server(int(width), int(height));
  if (!server.available()) return;
  {
    testing::PictureWindow screen(testing::game_screen(cairo, width, height), 0, 0, true);
    auto sources = watch::desktop_sources();
    watch::WatchState state;
    watch::Thumbnailer thumbnailer;
    state.thumbnail.assign(watch::kThumbBytes, 0);  // never equal to the screen: the first scan stores it
    ocr::OcrOptions options{{"en-US"}};
    (void)watch::scan_screen(state, *sources, thumbnailer, std::nullopt, options);
    report(label, repeat(30, [&] {
             auto outcome = watch::scan_screen(state, *sources, thumbnailer, std::nullopt, options);
             if (outcome.kind != watch::ScanOutcome::Kind::Unchanged) std::fprintf(stderr, "not unchanged!\n");
           }));
    // Where the time goes: the capture alone.
    report("  of which capture", repeat(30, [&] { (void)sources->capture(std::nullopt); }));
  }
}

int main(int argc, char** argv) {
  int cpu_window = argc > 1 ? std::atoi(argv[1]) : 60;
  testing::Cairo cairo;
  unchanged_scan(cairo, 1920, 1080, "unchanged scan 1920x1080 (capture+thumbnail+compare)");
  unchanged_scan(cairo, 3840, 2160, "unchanged scan 3840x2160");

  // OCR of a changed screen on a warm engine.
  {
    new_server(1920, 1080);
    testing::PictureWindow screen(testing::game_screen(cairo), 0, 0, true);
    auto sources = watch::desktop_sources();
    watch::WatchState state;
    watch::Thumbnailer thumbnailer;
    for (auto langs : {std::vector<std::string>{"en-US"}, std::vector<std::string>{"ja-JP", "en-US"}}) {
      ocr::OcrOptions options{langs};
      state.clear_thumbnail();
      auto cold_start = Clock::now();
      (void)watch::scan_screen(state, *sources, thumbnailer, std::nullopt, options);
      std::printf("first scan with OCR (%s, engine loading) %.1f ms\n", langs.front().c_str(), ms(Clock::now() - cold_start));
      report(langs.size() == 1 ? "changed 1080p scan with OCR, eng" : "changed 1080p scan with OCR, jpn+eng",
             repeat(5, [&] {
               state.clear_thumbnail();
               (void)watch::scan_screen(state, *sources, thumbnailer, std::nullopt, options);
             }));
    }
  }

  // Matching: 10,000 forms (a mix of Latin words and Japanese) against 100 recognised lines.
  {
    std::vector<watch::WatchTerm> terms;
    for (int i = 0; i < 5000; ++i) terms.push_back({"w" + std::to_string(i), {"word" + std::to_string(i) + "x", "語" + std::to_string(i)}});
    auto forms = watch::prepare_watch_forms(terms);
    std::vector<ocr::OcrLine> lines;
    for (int i = 0; i < 100; ++i)
      lines.push_back({"The keeper lit the lantern and waited for the ship number " + std::to_string(i) + " 今日は良い天気", 1, {}, {}});
    std::printf("prepared forms: %zu\n", forms.size());
    report("match 10,000 forms against 100 lines", repeat(10, [&] { (void)watch::match_forms(lines, forms); }));
  }

  // The watcher's own CPU on an unchanged screen at the default interval: encounters on, then off.
  {
    new_server(1920, 1080);
    testing::PictureWindow screen(testing::game_screen(cairo), 0, 0, true);
    for (bool on : {true, false}) {
      watch::testing::World world(json{{"targetLang", "en"}, {"encounters", {{"enabled", on}}}});
      world.set_terms(watch::prepare_watch_forms({{"x", {"nothing on this screen"}}}));
      world.watch().enabled = on;
      watch::spawn_encounter_watcher(world.app);
      std::this_thread::sleep_for(std::chrono::seconds(4));  // the first scan with OCR is behind us
      double before = cpu_seconds();
      std::this_thread::sleep_for(std::chrono::seconds(cpu_window));
      double used = cpu_seconds() - before;
      std::printf("watcher %s: %.3f s CPU over %d s = %.3f %% of one core, scans with OCR %llu\n", on ? "on " : "off",
                  used, cpu_window, 100 * used / cpu_window, (unsigned long long)world.watch().scans.load());
      std::fflush(stdout);
    }
  }
  return 0;
}
