// The encounter watcher's costs on a private X server: one unchanged scan at 1080p and 4K, one scan
// with OCR of a changed 1080p screen (eng and jpn+eng), matching 10,000 forms against 100 lines, and
// the watcher's CPU over a minute on an unchanged page with a blinking arrow at the default interval (on
// minus off). `watch_bench frames` prints instead how rendered page flips and idle animations move the
// frame test's figures and what the test costs, `watch_bench idle [seconds]` only the CPU measure.
// Usage: watch_bench [seconds for the CPU measure, default 60] | watch_bench frames | watch_bench idle [seconds]
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "bench/ocr_screens.hpp"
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

// ---- the frame test on rendered screens ---------------------------------------------------------
// Page flips in a dialogue box must count as changed; a blinking "next" arrow, a twinkle, a blinking
// eye, a flickering torch or fresh grain must not. Each case prints the mean difference of the two
// thumbnails and how many of the 1296 cells differ by more than each level below.

static constexpr int kLevels[] = {2, 3, 4, 6, 8, 12, 16};
static constexpr int kLevelCount = int(std::size(kLevels));

struct Figures {
  float mean = 0;
  int over[kLevelCount] = {};
};

static Figures compare(const capture::Capture& a, const capture::Capture& b) {
  auto ta = watch::grey_thumbnail(a), tb = watch::grey_thumbnail(b);
  Figures f;
  f.mean = watch::frame_change(ta, tb).mean;
  for (std::size_t i = 0; i < ta.size(); ++i) {
    int d = std::abs(int(ta[i]) - int(tb[i]));
    for (int l = 0; l < kLevelCount; ++l) f.over[l] += d > kLevels[l];
  }
  return f;
}

// Anti-aliased shapes painted straight into a picture (4 x 4 samples a pixel), in real pixels.
template <class Inside>
static void paint(capture::Capture& p, double x0, double y0, double x1, double y1, std::uint32_t rgb, double alpha,
                  Inside inside) {
  int ax = std::max(0, int(x0)), ay = std::max(0, int(y0));
  int bx = std::min(int(p.width) - 1, int(x1) + 1), by = std::min(int(p.height) - 1, int(y1) + 1);
  for (int y = ay; y <= by; ++y)
    for (int x = ax; x <= bx; ++x) {
      int hits = 0;
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) hits += inside(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4);
      if (!hits) continue;
      double a = alpha * hits / 16.0;
      std::uint8_t* px = &p.rgba[(std::size_t(y) * p.width + x) * 4];
      std::uint8_t c[3] = {std::uint8_t(rgb >> 16), std::uint8_t(rgb >> 8), std::uint8_t(rgb)};
      for (int k = 0; k < 3; ++k) px[k] = std::uint8_t(std::lround(px[k] * (1 - a) + c[k] * a));
    }
}

// A downward "next" arrow: a triangle `size` wide with its top left at (x, y).
static void arrow(capture::Capture& p, double x, double y, double size, std::uint32_t rgb = 0xffffff) {
  double h = size * 0.7;
  paint(p, x, y, x + size, y + h, rgb, 1, [&](double px, double py) {
    double t = (py - y) / h;  // 0 at the top edge, 1 at the tip
    return t >= 0 && t <= 1 && px >= x + size * t / 2 && px <= x + size - size * t / 2;
  });
}

static void disc(capture::Capture& p, double cx, double cy, double r, std::uint32_t rgb, double alpha) {
  paint(p, cx - r, cy - r, cx + r, cy + r, rgb, alpha,
        [&](double px, double py) { return (px - cx) * (px - cx) + (py - cy) * (py - cy) <= r * r; });
}

static void box(capture::Capture& p, double x, double y, double w, double h, std::uint32_t rgb) {
  paint(p, x, y, x + w, y + h, rgb, 1,
        [&](double px, double py) { return px >= x && px < x + w && py >= y && py < y + h; });
}

struct Page {
  std::string_view name;
  std::vector<std::string_view> lines;
};

static capture::Capture dialogue_screen(int width, int height, int scene, const ocr_bench::DialogueLook& look,
                                        std::string_view speaker, const std::vector<std::string_view>& lines) {
  ocr_bench::Canvas c(width, height);
  if (scene == 0)
    ocr_bench::day_scene(c, 7, false);
  else if (scene == 1)
    ocr_bench::night_scene(c, 8, true);
  else
    ocr_bench::dungeon_scene(c, 9);
  ocr_bench::dialogue(c, speaker, lines, look);
  return c.picture();
}

static void print_figures(const std::string& label, const Figures& f) {
  std::printf("  %-44s mean %5.2f  cells over", label.c_str(), f.mean);
  for (int l = 0; l < kLevelCount; ++l) std::printf(" %2d:%-4d", kLevels[l], f.over[l]);
  std::printf("\n");
}

static void frame_figures() {
  const std::string jp = "Noto Sans CJK JP", sans = "DejaVu Sans", serif = "DejaVu Serif";
  struct Flip {
    const char* name;
    bool ja;
    std::vector<std::string_view> before, after;
  };
  const std::vector<Flip> flips = {
      {"en 3 lines",
       false,
       {"We lost contact with the northern outpost two days ago.", "Take the mountain pass and report back",
        "before nightfall, and trust no one on the road."},
       {"The bridge is out, so you will have to ford the river.", "Leave the horses with the stable master",
        "in the village. He owes me a favour."}},
      {"en 2 lines",
       false,
       {"Did you hear that? Something is moving.", "Stay close to me."},
       {"It came from behind the old mill.", "Keep your sword ready."}},
      {"en 1 short line", false, {"Where are you going?"}, {"Follow me, quickly!"}},
      {"en 3 lines -> empty box",
       false,
       {"The festival starts at sunset.", "Meet me by the fountain!", "Don't be late."},
       {}},
      {"ja 3 lines",
       true,
       {"旅の者よ、よくぞ参った。", "北の塔に封印された魔王が目覚めようとしておる。",
        "どうか、この村を救ってくだされ。"},
       {"この先は危険な洞窟よ。準備はできてる？", "回復薬を三つ持っていくといいわ。", "気をつけてね。"}},
      {"ja 2 lines",
       true,
       {"雪が降ってきたね。", "今夜はこの宿に泊まろうか。"},
       {"明日の朝、港から船が出る。", "遅れないように気をつけて。"}},
      {"ja 1 short line", true, {"ありがとう。"}, {"またね！"}},
  };
  struct Size {
    int width, height;
  } sizes[] = {{1280, 720}, {1920, 1080}, {3840, 2160}};
  struct Font {
    const char* name;
    double px;
  } fonts[] = {{"small", 28}, {"medium", 36}, {"large", 48}};

  std::printf("frame test figures: mean difference, and cells (of %zu) differing by more than L levels\n",
              watch::kThumbBytes);
  Figures least_flip, most_idle;
  std::fill(std::begin(least_flip.over), std::end(least_flip.over), 1 << 20);
  least_flip.mean = 1e9f;
  auto note_flip = [&](const Figures& f) {
    least_flip.mean = std::min(least_flip.mean, f.mean);
    for (int l = 0; l < kLevelCount; ++l) least_flip.over[l] = std::min(least_flip.over[l], f.over[l]);
  };
  auto note_idle = [&](const Figures& f) {
    most_idle.mean = std::max(most_idle.mean, f.mean);
    for (int l = 0; l < kLevelCount; ++l) most_idle.over[l] = std::max(most_idle.over[l], f.over[l]);
  };

  std::printf("page flips in the same box:\n");
  int scene = 0;
  for (auto size : sizes)
    for (auto font : fonts)
      for (const auto& flip : flips) {
        ocr_bench::DialogueLook look;
        look.font = flip.ja ? jp : (scene % 2 ? serif : sans);
        look.px = font.px;
        look.first_line_y = 760;
        look.line_step = font.px > 40 ? 1.45 : 1.6;
        scene = (scene + 1) % 3;
        auto before = dialogue_screen(size.width, size.height, scene, look, flip.ja ? "ミナ" : "Mira", flip.before);
        auto after = dialogue_screen(size.width, size.height, scene, look, flip.ja ? "ミナ" : "Mira", flip.after);
        auto f = compare(before, after);
        bool emptied = flip.after.empty();
        print_figures(std::string(ocr_bench::resolution_name(size.height)) + " " + font.name + " " + flip.name, f);
        if (!emptied) note_flip(f);
      }

  std::printf("idle changes over an unchanged page (worst place over a sweep across a cell):\n");
  for (auto size : sizes) {
    double s = size.width / 1920.0;
    ocr_bench::DialogueLook look;
    look.font = sans;
    auto page = dialogue_screen(size.width, size.height, 1, look, "Mira",
                                {"Did you hear that? Something is moving.", "Stay close to me."});
    auto worst = [&](const std::string& label, auto draw_on, auto draw_off) {
      Figures most;
      for (int dy = 0; dy < 40; dy += 10)
        for (int dx = 0; dx < 40; dx += 10) {
          auto on = page, off = page;
          draw_on(on, dx * s, dy * s);
          draw_off(off, dx * s, dy * s);
          auto f = compare(on, off);
          most.mean = std::max(most.mean, f.mean);
          for (int l = 0; l < kLevelCount; ++l) most.over[l] = std::max(most.over[l], f.over[l]);
        }
      print_figures(std::string(ocr_bench::resolution_name(size.height)) + " " + label, most);
      note_idle(most);
    };
    auto none = [](capture::Capture&, double, double) {};
    for (double a : {18.0, 26.0, 36.0})
      worst(
          "next arrow " + std::to_string(int(a)) + " px blinks",
          [&](auto& p, double dx, double dy) { arrow(p, (1680 + dx) * s, (980 + dy) * s, a * s); }, none);
    worst(
        "next arrow 26 px bobs 8 px",
        [&](auto& p, double dx, double dy) { arrow(p, (1680 + dx) * s, (980 + dy) * s, 26 * s); },
        [&](auto& p, double dx, double dy) { arrow(p, (1680 + dx) * s, (988 + dy) * s, 26 * s); });
    worst(
        "gold arrow 36 px blinks",
        [&](auto& p, double dx, double dy) { arrow(p, (1680 + dx) * s, (980 + dy) * s, 36 * s, 0xffd27a); }, none);
    worst(
        "twinkle r 12 px",
        [&](auto& p, double dx, double dy) { disc(p, (900 + dx) * s, (200 + dy) * s, 12 * s, 0xffffff, 1); }, none);
    worst(
        "blinking eye 14x6 px",
        [&](auto& p, double dx, double dy) { box(p, (600 + dx) * s, (500 + dy) * s, 14 * s, 6 * s, 0x101010); }, none);
    worst(
        "torch flicker r 30 px",
        [&](auto& p, double dx, double dy) { disc(p, (400 + dx) * s, (300 + dy) * s, 30 * s, 0xffb040, 0.5); },
        [&](auto& p, double dx, double dy) { disc(p, (400 + dx) * s, (300 + dy) * s, 30 * s, 0xffb040, 0.2); });
    worst(
        "sprite 32x48 px sways 6 px",
        [&](auto& p, double dx, double dy) { box(p, (700 + dx) * s, (480 + dy) * s, 32 * s, 48 * s, 0x402a1e); },
        [&](auto& p, double dx, double dy) { box(p, (706 + dx) * s, (480 + dy) * s, 32 * s, 48 * s, 0x402a1e); });
    worst(
        "text cursor 4x40 px blinks",
        [&](auto& p, double dx, double dy) { box(p, (900 + dx) * s, (860 + dy) * s, 4 * s, 40 * s, 0xffffff); }, none);
    {
      // Fresh grain on every frame over the whole screen.
      auto grain = [&](std::uint64_t seed, int amount) {
        auto p = page;
        ocr_bench::Rng rng{seed};
        for (std::size_t i = 0; i < p.rgba.size(); i += 4) {
          std::uint64_t r = rng.next();
          for (int k = 0; k < 3; ++k)
            p.rgba[i + k] =
                std::uint8_t(std::clamp(int(p.rgba[i + k]) + int((r >> (k * 16)) % (2 * amount + 1)) - amount, 0, 255));
        }
        return p;
      };
      auto f = compare(grain(1, 28), grain(2, 28));
      print_figures(std::string(ocr_bench::resolution_name(size.height)) + " fresh grain +-28", f);
      note_idle(f);
    }
  }
  print_figures("least of the page flips (emptied boxes aside)", least_flip);
  print_figures("most of the idle changes", most_idle);
}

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
    watch::ScanMemory memory;
    state.thumbnail.assign(watch::kThumbBytes, 0);  // never equal to the screen: the first scan stores it
    ocr::OcrOptions options{{"en-US"}};
    (void)watch::scan_screen(state, *sources, memory, std::nullopt, options);
    report(label, repeat(30, [&] {
             auto outcome = watch::scan_screen(state, *sources, memory, std::nullopt, options);
             if (outcome.kind != watch::ScanOutcome::Kind::Unchanged) std::fprintf(stderr, "not unchanged!\n");
           }));
    // Where the time goes: the capture alone.
    watch::Frame frame;
    report("  of which capture", repeat(30, [&] { (void)sources->capture(std::nullopt, frame); }));
  }
}

// The desktop's sources, counting captures; `fresh_buffer` drops the kept picture before each capture,
// as every scan did before the watcher kept its frame.
struct CountingSources : watch::Sources {
  std::shared_ptr<watch::Sources> desktop = watch::desktop_sources();
  std::atomic<int> captures{0};
  bool fresh_buffer = false;
  Result<void> capture(std::optional<std::uint32_t> id, watch::Frame& frame) override {
    ++captures;
    if (fresh_buffer) frame.picture.rgba = {};
    return desktop->capture(id, frame);
  }
  Result<ocr::OcrResult> recognize(const capture::Capture& picture, const ocr::OcrOptions& options) override {
    return desktop->recognize(picture, options);
  }
  std::optional<platform::ForegroundApp> foreground() override { return desktop->foreground(); }
  bool popup_focused(std::optional<std::uint64_t> window) override { return desktop->popup_focused(window); }
  bool own_window_in_front() override { return desktop->own_window_in_front(); }
};

static void idle_cpu(testing::Cairo& cairo, int seconds) {
  // The watcher's own CPU on an unchanged page with a blinking "next" arrow (shown and hidden every
  // half second by a small window of its own) at the default interval: encounters on, then off.
  {
    new_server(1920, 1080);
    auto page = testing::game_screen(cairo);
    testing::PictureWindow screen(page, 0, 0, true);
    auto with_arrow = page;
    arrow(with_arrow, 1700, 985, 26);
    capture::Capture patch;
    patch.width = 40;
    patch.height = 30;
    for (std::uint32_t y = 0; y < patch.height; ++y) {
      auto from = with_arrow.rgba.begin() + ((std::size_t(980 + y) * 1920 + 1695) * 4);
      patch.rgba.insert(patch.rgba.end(), from, from + patch.width * 4);
    }
    testing::PictureWindow blinker(patch, 1695, 980, true);
    std::atomic<bool> blinking{true};
    std::thread blink([&] {
      for (bool shown = true; blinking; shown = !shown) {
        if (shown)
          XMapRaised(blinker.display(), blinker.id());
        else
          XUnmapWindow(blinker.display(), blinker.id());
        XSync(blinker.display(), False);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
      }
    });
    struct Run {
      const char* name;
      bool on, fresh_buffer;
    } runs[] = {{"on, a new buffer every scan (as before)", true, true},
                {"on, frame kept between scans", true, false},
                {"on, a new buffer every scan (as before)", true, true},
                {"on, frame kept between scans", true, false},
                {"off", false, false}};
    for (const auto& run : runs) {
      watch::testing::World world(json{{"targetLang", "en"}, {"encounters", {{"enabled", run.on}}}});
      world.set_terms(watch::prepare_watch_forms({{"x", {"nothing on this screen"}}}));
      world.watch().enabled = run.on;
      auto sources = std::make_shared<CountingSources>();
      sources->fresh_buffer = run.fresh_buffer;
      watch::spawn_encounter_watcher(world.app, sources);
      // The first scan with OCR (and the engine's loading, the first time) is behind us.
      std::this_thread::sleep_for(std::chrono::seconds(10));
      double before = cpu_seconds();
      int captures_before = sources->captures;
      std::this_thread::sleep_for(std::chrono::seconds(seconds));
      double used = cpu_seconds() - before;
      std::printf("watcher %-40s %.3f s CPU over %d s = %.3f %% of one core; %d captures, scans with OCR %llu\n",
                  run.name, used, seconds, 100 * used / seconds, sources->captures - captures_before,
                  (unsigned long long)world.watch().scans.load());
      std::fflush(stdout);
    }
    blinking = false;
    blink.join();
  }
}

// The frame test's own cost, beside the mean-only test it replaced (one pass over two 1296-byte
// thumbnails), and the resize that makes a thumbnail of a 1080p capture.
static void frame_test_cost(testing::Cairo& cairo) {
  {
    std::vector<std::uint8_t> a(watch::kThumbBytes), b(watch::kThumbBytes);
    for (std::size_t i = 0; i < a.size(); ++i) {
      a[i] = std::uint8_t(i * 7);
      b[i] = std::uint8_t(i * 7 + i % 5);
    }
    volatile std::uint32_t sink = 0;
    report("frame test x10,000 (mean and changed cells)", repeat(30, [&] {
             for (int i = 0; i < 10000; ++i) {
               asm volatile("" : : "r"(a.data()), "r"(b.data()) : "memory");  // no hoisting out of the loop
               sink = sink + watch::frame_change(a, b).cells;
             }
           }));
    report("mean only x10,000 (the former test)", repeat(30, [&] {
             for (int i = 0; i < 10000; ++i) {
               asm volatile("" : : "r"(a.data()), "r"(b.data()) : "memory");
               std::uint32_t sum = 0;
               for (std::size_t k = 0; k < a.size(); ++k) sum += std::uint32_t(std::abs(int(a[k]) - int(b[k])));
               sink = sink + std::uint32_t(float(sum) / float(a.size()) < 1.5f);
             }
           }));
  }

  {
    auto screen = testing::game_screen(cairo);
    watch::Thumbnailer thumbnailer;
    std::vector<std::uint8_t> thumb;
    report("thumbnail of a 1080p capture", repeat(30, [&] { thumbnailer.make(screen, thumb); }));
  }
}

int main(int argc, char** argv) {
  testing::Cairo cairo;
  if (argc > 1 && std::string_view(argv[1]) == "frames") {
    frame_figures();
    frame_test_cost(cairo);
    return 0;
  }
  if (argc > 1 && std::string_view(argv[1]) == "idle") {
    idle_cpu(cairo, argc > 2 ? std::atoi(argv[2]) : 60);
    return 0;
  }
  int cpu_window = argc > 1 ? std::atoi(argv[1]) : 60;
  unchanged_scan(cairo, 1920, 1080, "unchanged scan 1920x1080 (capture+thumbnail+compare)");
  unchanged_scan(cairo, 3840, 2160, "unchanged scan 3840x2160");
  frame_test_cost(cairo);

  // OCR of a changed screen on a warm engine.
  {
    new_server(1920, 1080);
    testing::PictureWindow screen(testing::game_screen(cairo), 0, 0, true);
    auto sources = watch::desktop_sources();
    watch::WatchState state;
    watch::ScanMemory memory;
    for (auto langs : {std::vector<std::string>{"en-US"}, std::vector<std::string>{"ja-JP", "en-US"}}) {
      ocr::OcrOptions options{langs};
      state.clear_thumbnail();
      auto cold_start = Clock::now();
      (void)watch::scan_screen(state, *sources, memory, std::nullopt, options);
      std::printf("first scan with OCR (%s, engine loading) %.1f ms\n", langs.front().c_str(),
                  ms(Clock::now() - cold_start));
      report(langs.size() == 1 ? "changed 1080p scan with OCR, eng" : "changed 1080p scan with OCR, jpn+eng",
             repeat(5, [&] {
               state.clear_thumbnail();
               (void)watch::scan_screen(state, *sources, memory, std::nullopt, options);
             }));
    }
  }

  // Matching: 10,000 forms (a mix of Latin words and Japanese) against 100 recognised lines.
  {
    std::vector<watch::WatchTerm> terms;
    for (int i = 0; i < 5000; ++i)
      terms.push_back({"w" + std::to_string(i), {"word" + std::to_string(i) + "x", "語" + std::to_string(i)}});
    auto forms = watch::prepare_watch_forms(terms);
    std::vector<ocr::OcrLine> lines;
    for (int i = 0; i < 100; ++i)
      lines.push_back(
          {"The keeper lit the lantern and waited for the ship number " + std::to_string(i) + " 今日は良い天気",
           1,
           {},
           {}});
    std::printf("prepared forms: %zu\n", forms.size());
    report("match 10,000 forms against 100 lines", repeat(10, [&] { (void)watch::match_forms(lines, forms); }));
  }

  idle_cpu(cairo, cpu_window);
  return 0;
}
