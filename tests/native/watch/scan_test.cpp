#include <gtest/gtest.h>

#include "support/text_picture.hpp"
#include "watch/forms.hpp"
#include "watch/matching.hpp"
#include "watch_world.hpp"

namespace vorn::watch {
namespace {

using testing::FakeSources;
using testing::flat;

TEST(Thumbnail, AnySizeGivesTheSameSmallPicture) {
  std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1, 1}, {48, 27}, {1920, 1080}, {7, 1000}, {5000, 3}, {3840, 2160}};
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

TEST(FrameUnchanged, MeanDifferenceBelowOneAndAHalf) {
  std::vector<std::uint8_t> stored(kThumbBytes, 100);
  auto with = [&](auto change) {
    auto fresh = stored;
    change(fresh);
    return frame_unchanged(fresh, stored);
  };
  EXPECT_TRUE(with([](auto&) {}));
  EXPECT_TRUE(with([](auto& f) { for (auto& v : f) v += 1; }));
  EXPECT_TRUE(with([](auto& f) { for (auto& v : f) v -= 1; }));
  EXPECT_FALSE(with([](auto& f) { for (auto& v : f) v += 2; }));
  EXPECT_FALSE(with([](auto& f) { for (size_t i = 0; i < 972; ++i) f[i] += 2; }));  // sum 1944: exactly 1.5
  EXPECT_TRUE(with([](auto& f) { for (size_t i = 0; i < 971; ++i) f[i] += 2; }));
  EXPECT_FALSE(with([](auto& f) { for (size_t i = 0; i < 13; ++i) f[i] = 255; }));  // a small bright patch
}

class ScanScreen : public ::testing::Test {
 protected:
  WatchState state;
  FakeSources sources;
  Thumbnailer thumbnailer;
  ocr::OcrOptions options{{"en-US"}};
  ScanOutcome scan() { return scan_screen(state, sources, thumbnailer, std::nullopt, options); }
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
    Thumbnailer thumbnailer;
    ocr::OcrOptions options{std::string(c.lang) == "ja" ? std::vector<std::string>{"ja-JP", "en-US"}
                                                       : std::vector<std::string>{"en-US"}};
    if (!ocr::language_set_for(options.langs)) GTEST_SKIP() << "language data missing";
    auto outcome = scan_screen(state, sources, thumbnailer, std::nullopt, options);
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
    EXPECT_EQ(scan_screen(state, sources, thumbnailer, std::nullopt, options).kind, ScanOutcome::Kind::Unchanged);
    EXPECT_EQ(state.scans, 1u);
  }
}

}  // namespace
}  // namespace vorn::watch
