#include <gtest/gtest.h>

#include <functional>

#include "support/text_picture.hpp"
#include "watch/forms.hpp"
#include "watch/matching.hpp"
#include "watch_world.hpp"
// Xlib last: its macros clobber names above.
#include "support/xvfb.hpp"

namespace vorn::watch {
namespace {

using testing::FakeSources;
using testing::flat;

TEST(Thumbnail, AnySizeGivesTheSameSmallPicture) {
  std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1, 1},    {48, 27},  {1920, 1080},
                                                     {7, 1000}, {5000, 3}, {3840, 2160}};
  for (auto [w, h] : sizes) {
    auto thumb = grey_thumbnail(flat(w, h, 200));
    ASSERT_EQ(thumb.size(), kThumbBytes) << w << "x" << h;
    for (auto v : thumb) ASSERT_EQ(v, 200) << w << "x" << h;  // the weights of each sample sum to 1
  }
}

TEST(Thumbnail, GreyWeighsRedGreenBlueInThatOrder) {
  struct Case {
    std::uint8_t r, g, b;
    std::uint8_t grey;
  } cases[] = {{255, 0, 0, 76}, {0, 255, 0, 153}, {0, 0, 255, 25}, {10, 20, 30, 18}, {255, 255, 255, 255}};
  for (const auto& c : cases) {
    capture::Capture picture = flat(96, 54, 0);
    for (std::size_t i = 0; i < picture.rgba.size(); i += 4) {
      picture.rgba[i] = c.r;
      picture.rgba[i + 1] = c.g;
      picture.rgba[i + 2] = c.b;
      picture.rgba[i + 3] = 17;  // alpha plays no part
    }
    EXPECT_EQ(grey_thumbnail(picture)[0], c.grey) << int(c.r) << "," << int(c.g) << "," << int(c.b);
  }
}

TEST(Thumbnail, KeepsTheLayoutOfThePicture) {
  // Left half black, right half white, at 1080p: the columns far from the edge keep their side.
  capture::Capture picture = flat(1920, 1080, 0);
  for (std::uint32_t y = 0; y < 1080; ++y)
    for (std::uint32_t x = 960; x < 1920; ++x)
      for (int c = 0; c < 3; ++c) picture.rgba[(std::size_t(y) * 1920 + x) * 4 + c] = 255;
  Thumbnailer thumbnailer;
  std::vector<std::uint8_t> thumb;
  thumbnailer.make(picture, thumb);
  for (std::uint32_t y = 0; y < kThumbHeight; ++y) {
    EXPECT_EQ(thumb[y * kThumbWidth + 0], 0);
    EXPECT_EQ(thumb[y * kThumbWidth + 22], 0);
    EXPECT_EQ(thumb[y * kThumbWidth + 25], 255);
    EXPECT_EQ(thumb[y * kThumbWidth + 47], 255);
    EXPECT_GT(thumb[y * kThumbWidth + 24], 0);  // the columns at the border blend
    EXPECT_LT(thumb[y * kThumbWidth + 23], 255);
  }
  // The buffers are reused for a picture of another size.
  thumbnailer.make(flat(640, 480, 9), thumb);
  EXPECT_EQ(thumb.size(), kThumbBytes);
  EXPECT_EQ(thumb[100], 9);
}

TEST(FrameUnchanged, AWholeOrALocalChangeCounts) {
  using Cells = std::vector<std::uint8_t>;
  // Sets `count` cells from `first` on, `step` apart, `by` levels brighter.
  auto brighten = [](std::size_t first, std::size_t count, std::size_t step, int by) {
    return [=](Cells& f) {
      for (std::size_t i = 0; i < count; ++i) f[first + i * step] = std::uint8_t(f[first + i * step] + by);
    };
  };
  auto row = [](std::size_t y, std::size_t x) { return y * kThumbWidth + x; };
  struct Case {
    const char* name;
    std::function<void(Cells&)> change;
    bool unchanged;
  } cases[] = {
      {"identical", [](Cells&) {}, true},
      {"every cell 1 brighter: mean 1.0",
       [](Cells& f) {
         for (auto& v : f) v += 1;
       },
       true},
      {"every cell 1 darker",
       [](Cells& f) {
         for (auto& v : f) v -= 1;
       },
       true},
      {"every cell 2 brighter: mean 2.0",
       [](Cells& f) {
         for (auto& v : f) v += 2;
       },
       false},
      {"972 cells 2 brighter: sum 1944, mean exactly 1.5", brighten(0, 972, 1, 2), false},
      {"971 cells 2 brighter: just under 1.5", brighten(0, 971, 1, 2), true},
      {"every cell 4 brighter: the mean alone",
       [](Cells& f) {
         for (auto& v : f) v = 104;
       },
       false},
      // Mean well under 1.5: only the local test can tell these apart.
      {"new lines in a box: 24 cells along two rows 12 brighter",
       [&](Cells& f) {
         brighten(row(20, 6), 12, 1, 12)(f);
         brighten(row(22, 6), 12, 1, 12)(f);
       },
       false},
      {"10 cells 5 brighter: a faint line of text", brighten(row(21, 10), 10, 1, 5), false},
      {"10 cells 5 darker",
       [&](Cells& f) {
         for (std::size_t i = 0; i < 10; ++i) f[row(21, 10 + i)] = 95;
       },
       false},
      {"10 scattered cells 40 brighter", brighten(3, 10, 97, 40), false},
      {"9 cells 5 brighter", brighten(row(21, 10), 9, 1, 5), true},
      {"40 cells exactly 4 brighter", brighten(row(21, 4), 40, 1, 4), true},
      {"a blinking arrow: 4 cells 60 brighter",
       [&](Cells& f) {
         brighten(row(24, 42), 2, 1, 60)(f);
         brighten(row(25, 42), 2, 1, 60)(f);
       },
       true},
      {"a flickering torch: 6 cells 30 brighter",
       [&](Cells& f) {
         brighten(row(5, 8), 3, 1, 30)(f);
         brighten(row(6, 8), 3, 1, 30)(f);
       },
       true},
      {"one cell black to white", [&](Cells& f) { f[row(0, 0)] = 255; }, true},
  };
  for (const auto& c : cases) {
    Cells stored(kThumbBytes, 100), fresh = stored;
    c.change(fresh);
    EXPECT_EQ(frame_unchanged(fresh, stored), c.unchanged) << c.name;
    EXPECT_EQ(frame_unchanged(stored, fresh), c.unchanged) << c.name << ", the other way round";
  }
}

class ScanScreen : public ::testing::Test {
 protected:
  WatchState state;
  FakeSources sources;
  ScanMemory memory;
  ocr::OcrOptions options{{"en-US"}};
  ScanOutcome scan() { return scan_screen(state, sources, memory, std::nullopt, options); }
};

TEST_F(ScanScreen, ChangedFramesAreReadAndIdenticalOnesAreNot) {
  sources.picture = flat(320, 180, 50);
  sources.lines = {ocr::OcrLine{"hello", 1, {0, 0, 1, 1}, {}}};
  auto first = scan();
  ASSERT_EQ(first.kind, ScanOutcome::Kind::Recognised);
  EXPECT_EQ(first.lines.size(), 1u);
  EXPECT_EQ(first.monitor.id, 7u);
  EXPECT_EQ(state.scans, 1u);
  EXPECT_EQ(state.last_ocr_ms, 12u);
  EXPECT_EQ(state.thumbnail.size(), kThumbBytes);

  EXPECT_EQ(scan().kind, ScanOutcome::Kind::Unchanged);
  sources.picture = flat(320, 180, 51);  // a drift of 1 stays unchanged…
  EXPECT_EQ(scan().kind, ScanOutcome::Kind::Unchanged);
  sources.picture = flat(320, 180, 52);  // …and accumulates against the last frame read
  EXPECT_EQ(scan().kind, ScanOutcome::Kind::Recognised);
  EXPECT_EQ(state.scans, 2u);

  state.clear_thumbnail();  // after new terms or a closed popup the same screen is read again
  EXPECT_EQ(scan().kind, ScanOutcome::Kind::Recognised);
  EXPECT_EQ(sources.recognition_count(), 3);
}

TEST_F(ScanScreen, FailuresKeepOrStoreTheThumbnailAsTheyShould) {
  sources.picture = flat(320, 180, 50);
  sources.capture_error = "screen capture failed: BadMatch";
  auto failed = scan();
  EXPECT_EQ(failed.kind, ScanOutcome::Kind::Failed);
  EXPECT_EQ(failed.error, "screen capture failed: BadMatch");
  EXPECT_TRUE(state.thumbnail.empty());

  sources.capture_error.clear();
  sources.ocr_error = "no language data";
  auto unread = scan();
  EXPECT_EQ(unread.kind, ScanOutcome::Kind::Failed);
  EXPECT_EQ(unread.error, "no language data");
  EXPECT_EQ(state.scans, 0u);
  // The same screen is not tried again.
  EXPECT_EQ(scan().kind, ScanOutcome::Kind::Unchanged);
  EXPECT_EQ(sources.recognition_count(), 1);
}

// Real Tesseract on rendered screens: the watched word is found where it was drawn.
class RealScan : public ::testing::Test {
 protected:
  vorn::testing::Cairo cairo;

  // The pixel box of `word` drawn at the end of `prefix`: the difference of two renderings.
  struct Box {
    int x0 = INT32_MAX, y0 = INT32_MAX, x1 = -1, y1 = -1;
  };
  capture::Capture screen(const std::string& text) {
    return cairo.draw(1280, 720, 0x1e2a44, {{0, 0, 1280, 200, 0x6a8fb0}},
                      {{text, 120, 420, 44, 0xffffff}, {"Options", 1000, 100, 30, 0xffffff}});
  }
  Box word_box(const std::string& prefix, const std::string& word) {
    auto with = screen(prefix + word), without = screen(prefix);
    Box b;
    for (std::uint32_t y = 0; y < with.height; ++y)
      for (std::uint32_t x = 0; x < with.width; ++x) {
        std::size_t i = (std::size_t(y) * with.width + x) * 4;
        if (std::abs(int(with.rgba[i]) - int(without.rgba[i])) < 40) continue;
        b.x0 = std::min<int>(b.x0, x);
        b.y0 = std::min<int>(b.y0, y);
        b.x1 = std::max<int>(b.x1, x);
        b.y1 = std::max<int>(b.y1, y);
      }
    return b;
  }
};

TEST_F(RealScan, EnglishAndJapaneseTermsAreFoundInsideTheDrawnWord) {
  struct Case {
    const char* lang;
    std::string prefix, word, form;
  } cases[] = {
      {"en", "The old lighthouse keeper found a ", "lantern", "Lantern"},
      {"ja", "今日はとても良い", "天気", "天気"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang);
    WatchState state;
    FakeSources sources;
    sources.real_ocr = true;
    sources.picture = screen(c.prefix + c.word);
    ScanMemory memory;
    ocr::OcrOptions options{std::string(c.lang) == "ja" ? std::vector<std::string>{"ja-JP", "en-US"}
                                                        : std::vector<std::string>{"en-US"}};
    if (!ocr::language_set_for(options.langs)) GTEST_SKIP() << "language data missing";
    auto outcome = scan_screen(state, sources, memory, std::nullopt, options);
    ASSERT_EQ(outcome.kind, ScanOutcome::Kind::Recognised) << outcome.error;
    auto found = match_forms(outcome.lines, prepare_watch_forms({{"item", {c.form}}}));
    ASSERT_FALSE(found.empty()) << "lines: " << [&] {
      std::string all;
      for (auto& l : outcome.lines) all += l.text + " | ";
      return all;
    }();
    auto box = word_box(c.prefix, c.word);
    auto [x, y, w, h] = found[0].rect;
    const float slack = 6;  // pixels: OCR boxes hug the ink a little differently
    EXPECT_GE(x * 1280, box.x0 - slack);
    EXPECT_LE((x + w) * 1280, box.x1 + slack);
    // Vertically the boxes may span the line's height: the middle must be on the word.
    float middle = (y + h / 2) * 720;
    EXPECT_GE(middle, box.y0);
    EXPECT_LE(middle, box.y1);
    EXPECT_LT(h * 720, (box.y1 - box.y0) * 2.0);
    EXPECT_GT(w * 1280, (box.x1 - box.x0) * 0.6);

    // The same screen again: unchanged, and the counter stays.
    EXPECT_EQ(scan_screen(state, sources, memory, std::nullopt, options).kind, ScanOutcome::Kind::Unchanged);
    EXPECT_EQ(state.scans, 1u);
  }
}

// Dialogue screens drawn with a real font and shown on a real X screen at three sizes, captured as the
// watcher captures them (OCR aside): a new page in the same box is read, a blinking "next" arrow over
// the same page is not, and each capture lands in the storage of the one before.
class DialogueOnScreen : public ::testing::Test {
 protected:
  struct Page {
    std::uint32_t width, height;
    double px;  // font size at 1080p
    std::vector<std::string> lines;
    bool arrow = false;
  };
  vorn::testing::Cairo cairo;

  capture::Capture draw(const Page& page) {
    double s = page.width / 1920.0;
    std::vector<vorn::testing::Rect> rects{
        {0, 0, double(page.width), page.height * 0.6, 0x5d8fc9},
        {0, page.height * 0.6, double(page.width), page.height * 0.4, 0x4f7a3a},
        {300 * s, 260 * s, 260 * s, 330 * s, 0x8a6a4a},
        {160 * s, 720 * s, 1600 * s, 300 * s, 0x151a2e},
    };
    std::vector<vorn::testing::TextRun> runs{{"ミナ", 200 * s, 700 * s, 40 * s, 0xffd27a, true}};
    for (std::size_t i = 0; i < page.lines.size(); ++i)
      runs.push_back({page.lines[i], 220 * s, (790 + double(i) * page.px * 1.5) * s, page.px * s, 0xffffff});
    if (page.arrow) runs.push_back({"▼", 1690 * s, 1000 * s, 28 * s, 0xffffff});
    return cairo.draw(page.width, page.height, 0, rects, runs);
  }
};

TEST_F(DialogueOnScreen, ANewPageIsReadAndABlinkingArrowIsNot) {
  struct Flip {
    std::uint32_t width, height;
    double px;
    std::vector<std::string> before, after;
  } flips[] = {
      {1280,
       720,
       44,
       {"We lost contact with the northern outpost.", "Take the mountain pass and report back.",
        "Trust no one on the road."},
       {"The bridge is out, so ford the river.", "Leave the horses with the stable master.", "He owes me a favour."}},
      {1920,
       1080,
       40,
       {"旅の者よ、よくぞ参った。", "北の塔に封印された魔王が目覚めようとしておる。",
        "どうか、この村を救ってくだされ。"},
       {"この先は危険な洞窟よ。準備はできてる？", "回復薬を三つ持っていくといいわ。", "気をつけてね。"}},
      {1920,
       1080,
       36,
       {"Did you hear that? Something is moving.", "Stay close to me."},
       {"It came from behind the old mill.", "Keep your sword ready."}},
      {3840,
       2160,
       48,
       {"雪が降ってきたね。", "今夜はこの宿に泊まろうか。"},
       {"明日の朝、港から船が出る。", "遅れないように気をつけて。"}},
  };
  // One server per size, all kept until the end: a capture connection to a server that has gone must
  // never meet a new server under the same number.
  std::vector<std::unique_ptr<vorn::testing::Xvfb>> servers;
  for (const auto& flip : flips) {
    auto& server = servers.emplace_back(std::make_unique<vorn::testing::Xvfb>(int(flip.width), int(flip.height)));
    if (!server->available()) GTEST_SKIP() << "Xvfb is not installed";
  }
  for (std::size_t i = 0; i < std::size(flips); ++i) {
    const auto& flip = flips[i];
    SCOPED_TRACE(std::to_string(flip.height) + "p, " + std::to_string(int(flip.px)) + " px, " + flip.after[0]);
    ::setenv("DISPLAY", servers[i]->display().c_str(), 1);
    struct ScreenSources : FakeSources {
      std::shared_ptr<Sources> desktop = desktop_sources();
      Status capture(std::optional<std::uint32_t> id, Frame& frame) override { return desktop->capture(id, frame); }
    } sources;
    WatchState state;
    ScanMemory memory;
    ocr::OcrOptions options{{"en-US"}};
    auto scan = [&] { return scan_screen(state, sources, memory, std::nullopt, options).kind; };
    using Window = std::unique_ptr<vorn::testing::PictureWindow>;
    auto show = [](const capture::Capture& picture, int x = 0, int y = 0) {
      return std::make_unique<vorn::testing::PictureWindow>(picture, x, y, true);
    };

    Page before{flip.width, flip.height, flip.px, flip.before}, after{flip.width, flip.height, flip.px, flip.after};
    Window screen = show(draw(before));
    ASSERT_EQ(scan(), ScanOutcome::Kind::Recognised);
    ASSERT_EQ(memory.frame.picture.width, flip.width);
    ASSERT_EQ(memory.frame.picture.height, flip.height);
    const std::uint8_t* storage = memory.frame.picture.rgba.data();
    auto stored = state.thumbnail;

    auto next_page = draw(after);
    screen = show(next_page);
    EXPECT_EQ(scan(), ScanOutcome::Kind::Recognised);
    // The flip alone would not move the mean enough: the local change is what counts.
    EXPECT_LT(frame_change(state.thumbnail, stored).mean, kMeanChange);

    // The arrow blinks in a small window of its own over the page.
    Page with_arrow = after;
    with_arrow.arrow = true;
    auto arrow_page = draw(with_arrow);
    double s = flip.width / 1920.0;
    auto left = std::uint32_t(1680 * s), top = std::uint32_t(970 * s), side = std::uint32_t(50 * s);
    capture::Capture arrow{side, side, {}};
    for (std::uint32_t y = top; y < top + side; ++y) {
      auto row = arrow_page.rgba.begin() + std::ptrdiff_t((std::size_t(y) * flip.width + left) * 4);
      arrow.rgba.insert(arrow.rgba.end(), row, row + side * 4);
    }
    for (int blink = 0; blink < 3; ++blink) {
      Window shown = show(arrow, int(left), int(top));
      EXPECT_EQ(scan(), ScanOutcome::Kind::Unchanged) << "blink " << blink;
      shown.reset();
      EXPECT_EQ(scan(), ScanOutcome::Kind::Unchanged) << "blink " << blink;
    }
    EXPECT_EQ(state.scans, 2u);
    EXPECT_EQ(memory.frame.picture.rgba.data(), storage);
  }
}

}  // namespace
}  // namespace vorn::watch
