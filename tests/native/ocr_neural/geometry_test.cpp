// The engine's arithmetic without the networks: model files, resampling, reading order, DB boxes and CTC
// decoding.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

#include "ocr_neural/detector.hpp"
#include "ocr_neural/model_file.hpp"
#include "ocr_neural/pixels.hpp"
#include "ocr_neural/recogniser.hpp"

namespace vorn::ocr_neural {
namespace {

std::string varint(std::uint64_t v) {
  std::string out;
  do {
    std::uint8_t c = v & 0x7f;
    v >>= 7;
    out += char(v ? c | 0x80 : c);
  } while (v);
  return out;
}
std::string field(int number, const std::string& payload) {
  return varint(std::uint64_t(number) << 3 | 2) + varint(payload.size()) + payload;
}

// ir_version, a graph, then metadata "character".
std::string model_with_dictionary(const std::string& dictionary) {
  return varint(1 << 3) + varint(8) + field(7, std::string(300, 'g')) + field(14, field(1, "other") + field(2, "x")) +
         field(14, field(1, "character") + field(2, dictionary));
}

TEST(ModelFile, ReadsTheDictionaryAndRefusesBrokenFiles) {
  auto bytes = model_with_dictionary("a\nb\n\xE4\xB8\x80\n \n");
  ASSERT_TRUE(check_model_bytes(bytes));
  auto classes = dictionary_from_metadata(bytes);
  ASSERT_TRUE(classes) << classes.error().message;
  EXPECT_THAT(*classes, ::testing::ElementsAre("a", "b", "\xE4\xB8\x80", " "));

  struct Case {
    const char* name;
    std::string bytes;
    const char* error;
  };
  for (const auto& c : std::vector<Case>{
           {"cut inside the graph", bytes.substr(0, 100), "truncated"},
           {"cut inside a length", bytes.substr(0, 4) + "\xFF", "truncated"},
           {"no graph", varint(1 << 3) + varint(8), "no ONNX model graph"},
           {"a text file", "hello, this is not a model", "truncated"},
       }) {
    SCOPED_TRACE(c.name);
    auto checked = check_model_bytes(c.bytes);
    ASSERT_FALSE(checked);
    EXPECT_THAT(checked.error().message, ::testing::HasSubstr(c.error));
  }
  auto none = dictionary_from_metadata(varint(1 << 3) + varint(8) + field(7, "g"));
  ASSERT_FALSE(none);
  EXPECT_THAT(none.error().message, ::testing::HasSubstr("\"character\""));
}

TEST(Resampling, AWholeScreenSharedOutInBandsMatchesEachStripResampledAlone) {
  // A screen is resampled in bands of rows on several threads, a strip too small for that on one: a band
  // left out, written twice or read from the wrong rows shows as a strip that differs. Two picture pixels
  // an output pixel, so that a strip's samples fall exactly where the whole's do.
  capture::Capture picture;
  picture.width = 1920;
  picture.height = 1080;
  picture.rgba.resize(size_t(picture.width) * picture.height * 4);
  std::mt19937 random(7);
  for (auto& byte : picture.rgba) byte = std::uint8_t(random());
  struct Case {
    Region whole;
    std::uint32_t width, height;
    bool rotate_left;
  };
  for (const auto& c : {Case{{0, 0, 1920, 1080}, 960, 540, false}, Case{{600, 0, 400, 1080}, 540, 200, true}}) {
    SCOPED_TRACE(c.rotate_left ? "a column turned left" : "a screen");
    auto whole = resize_to_planes(picture, c.whole, c.width, c.height, c.rotate_left);
    const size_t plane = size_t(c.width) * c.height;
    for (std::uint32_t from = 0; from < c.height; from += 20) {
      // Output rows run down the picture, or (turned left) leftwards from the region's right edge.
      Region strip = c.rotate_left ? Region{c.whole.x + c.whole.w - 2.0f * float(from + 20), c.whole.y, 40, c.whole.h}
                                   : Region{c.whole.x, c.whole.y + 2.0f * float(from), c.whole.w, 40};
      auto alone = resize_to_planes(picture, strip, c.width, 20, c.rotate_left);
      for (size_t k = 0; k < 3; ++k)
        ASSERT_TRUE(std::equal(alone.begin() + k * c.width * 20, alone.begin() + (k + 1) * c.width * 20,
                               whole.begin() + k * plane + size_t(from) * c.width))
            << "rows from " << from << ", plane " << k;
    }
  }
}

TEST(ReadingOrder, RowsLeftToRightAndColumnsRightToLeft) {
  auto at = [](float x, float y, float w, float h) { return TextBox{x, y, w, h, 1, h >= 1.5f * w}; };
  struct Case {
    const char* name;
    std::vector<TextBox> boxes;
    std::vector<float> xs_in_order;
  };
  const std::vector<Case> cases{
      // Two words of one row with slightly different tops, then a line below.
      {"rows", {at(400, 104, 100, 30), at(10, 200, 300, 30), at(10, 100, 300, 30)}, {10, 400, 10}},
      // Three columns of different lengths and tops: right to left whatever their heights.
      {"columns", {at(100, 120, 40, 400), at(200, 100, 40, 200), at(300, 110, 40, 300)}, {300, 200, 100}},
      // A title row above columns.
      {"title then columns", {at(100, 200, 40, 300), at(200, 200, 40, 300), at(50, 50, 300, 40)}, {50, 200, 100}},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.name);
    sort_reading_order(c.boxes);
    std::vector<float> xs;
    for (const auto& b : c.boxes) xs.push_back(b.x);
    EXPECT_EQ(xs, c.xs_in_order);
  }
}

TEST(ReadingOrder, PiecesOfOneLineAreJoinedOthersStayApart) {
  struct Case {
    const char* what;
    TextBox left, right;
    bool joined;
  };
  const std::vector<Case> cases{
      {"a title broken by its letter spacing", {100, 200, 400, 80, 0.9f}, {490, 204, 300, 78, 0.8f}, true},
      {"two labels of a row with space between", {100, 200, 200, 40, 0.9f}, {320, 200, 200, 40, 0.9f}, false},
      {"a small line touching a big one", {100, 200, 400, 80, 0.9f}, {490, 220, 100, 40, 0.9f}, false},
      {"one box above the other", {100, 200, 400, 40, 0.9f}, {100, 236, 400, 40, 0.9f}, false},
      {"columns", {100, 100, 40, 300, 0.9f, true}, {130, 100, 40, 300, 0.9f, true}, false},
      // A patch as bright as the text behind part of a line: the map parts it at a narrow blank, and the
      // piece of kana comes out lower than the piece with kanji.
      {"a line parted at a narrow blank", {1535, 1746, 141, 61, 0.9f}, {1688, 1739, 401, 84, 0.8f}, true},
      {"pieces a third of their height apart", {100, 200, 200, 60, 0.9f}, {320, 200, 200, 60, 0.8f}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<TextBox> boxes{c.right, c.left};
    join_split_lines(boxes);
    ASSERT_EQ(boxes.size(), c.joined ? 1u : 2u);
    if (c.joined) {
      EXPECT_FLOAT_EQ(boxes[0].x, c.left.x);
      EXPECT_FLOAT_EQ(boxes[0].x + boxes[0].w, c.right.x + c.right.w);
      EXPECT_FLOAT_EQ(boxes[0].score, 0.8f);
    }
  }
}

TEST(ReadingOrder, ABoxMostlyInsideAnotherIsDroppedOthersStay) {
  // What two looks found: the same text must not be read twice.
  struct Case {
    const char* what;
    TextBox first, second;
    std::vector<float> kept_widths;
  };
  const std::vector<Case> cases{
      {"a piece inside its whole line", {300, 110, 100, 40, 0.9f}, {100, 100, 400, 60, 0.9f}, {400}},
      {"the same line found twice, a little apart", {100, 100, 400, 60, 0.9f}, {104, 102, 398, 58, 0.9f}, {400}},
      {"the same box twice", {100, 100, 400, 60, 0.9f}, {100, 100, 400, 60, 0.9f}, {400}},
      {"neighbours of a row whose grown edges overlap",
       {100, 100, 200, 40, 0.9f},
       {290, 100, 210, 40, 0.9f},
       {200, 210}},
      {"a label half inside a line", {100, 100, 400, 60, 0.9f}, {450, 110, 100, 40, 0.9f}, {400, 100}},
      {"a line just under another", {100, 100, 400, 60, 0.9f}, {100, 150, 400, 60, 0.9f}, {400, 400}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<TextBox> boxes{c.first, c.second};
    drop_inner_boxes(boxes);
    std::vector<float> widths;
    for (const auto& b : boxes) widths.push_back(b.w);
    EXPECT_EQ(widths, c.kept_widths);
  }
}

TEST(DbBoxes, RegionsAreGrownBackAndMappedToThePicture) {
  // A 64 x 32 map of a 640 x 320 picture: one confident line, one faint blob, one speck.
  std::vector<float> map(64 * 32, 0.0f);
  auto fill = [&](int x0, int y0, int w, int h, float p) {
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) map[y * 64 + x] = p;
  };
  fill(10, 10, 20, 4, 0.9f);
  fill(40, 20, 10, 6, 0.4f);  // above the pixel threshold, below the box threshold
  fill(5, 25, 2, 2, 0.9f);    // thinner than the smallest side
  auto boxes = boxes_from_map(map.data(), 64, 32, 640, 320);
  ASSERT_EQ(boxes.size(), 1u);
  // Unclip offset: 20 * 4 * 1.5 / (2 * 24) = 2.5 map pixels, 25 picture pixels.
  EXPECT_NEAR(boxes[0].x, 75, 0.5);
  EXPECT_NEAR(boxes[0].y, 75, 0.5);
  EXPECT_NEAR(boxes[0].w, 250, 0.5);
  EXPECT_NEAR(boxes[0].h, 90, 0.5);
  EXPECT_FALSE(boxes[0].vertical);
  EXPECT_NEAR(boxes[0].score, 0.9, 1e-4);

  // Growing stops at the picture's edges.
  std::vector<float> edge(64 * 32, 0.0f);
  for (int y = 0; y < 32; ++y) edge[y * 64 + 63] = edge[y * 64 + 62] = edge[y * 64 + 61] = 0.8f;
  auto column = boxes_from_map(edge.data(), 64, 32, 640, 320);
  ASSERT_EQ(column.size(), 1u);
  EXPECT_FLOAT_EQ(column[0].y, 0);
  EXPECT_FLOAT_EQ(column[0].x + column[0].w, 640);
  EXPECT_TRUE(column[0].vertical);
}

TEST(DbBoxes, PiecesOfARowBridgedByAFaintTraceAreOneLine) {
  // A 128 x 32 map of a picture of the same size: two pieces of a row (grown, 7.5 pixels apart at 13.5
  // across), and what the map holds in the blank between them.
  struct Case {
    const char* what;
    int second_x, second_h;
    float trace;
    int broken_at;  // a column of the blank without the trace, or -1
    size_t boxes;
  };
  const std::vector<Case> cases{
      {"a faint trace all across the blank", 55, 6, 0.05f, -1, 1},
      {"nothing in the blank: two labels of a row", 55, 6, 0.0f, -1, 2},
      {"a trace broken in one column", 55, 6, 0.05f, 47, 2},
      {"a trace too faint to count", 55, 6, 0.005f, -1, 2},
      {"a blank wider than the line is high", 78, 6, 0.05f, -1, 2},
      {"pieces of different heights", 55, 12, 0.05f, -1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<float> map(128 * 32, 0.0f);
    auto fill = [&](int x0, int y0, int w, int h, float p) {
      for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) map[y * 128 + x] = p;
    };
    fill(10, 12, 30, 6, 0.9f);
    fill(c.second_x, 12, 30, c.second_h, 0.9f);
    fill(40, 13, c.second_x - 40, 4, c.trace);
    if (c.broken_at >= 0) fill(c.broken_at, 0, 1, 32, 0.0f);
    auto boxes = boxes_from_map(map.data(), 128, 32, 128, 32);
    ASSERT_EQ(boxes.size(), c.boxes);
    if (c.boxes == 1) {
      EXPECT_NEAR(boxes[0].x, 6.25, 0.01);
      EXPECT_NEAR(boxes[0].x + boxes[0].w, c.second_x + 30 + 3.75, 0.01);
    }
  }
}

TEST(CloserLook, SmallLinesGetMergedRegionsAtTwiceTheScale) {
  // A 1080p picture seen at half its size: two pieces of one small line, a small line far off, a large line.
  std::vector<TextBox> boxes{{1737, 224, 39, 17, 0.9f, false},
                             {1780, 224, 60, 14, 0.9f, false},
                             {20, 1000, 150, 28, 0.9f, false},
                             {300, 500, 900, 60, 0.9f, false}};
  auto looks = closer_looks(boxes, 0.5, 1920, 1080);
  ASSERT_EQ(looks.size(), 2u);
  for (const auto& look : looks) {
    SCOPED_TRACE(look.region.x);
    EXPECT_EQ(look.map_width % 32, 0u);
    EXPECT_EQ(look.map_height % 32, 0u);
    // Twice the first look's half scale is the picture's own: a map pixel per picture pixel, no stretch.
    EXPECT_NEAR(look.map_width, look.region.w, 0.5);
    EXPECT_NEAR(look.map_height, look.region.h, 0.5);
    EXPECT_GE(look.region.x, 0);
    EXPECT_GE(look.region.y, 0);
    EXPECT_LE(look.region.x + look.region.w, 1920.5f);
    EXPECT_LE(look.region.y + look.region.h, 1080.5f);
  }
  auto contains = [](const CloserLook& look, const TextBox& b) {
    const auto& r = look.region;
    return b.x >= r.x && b.y >= r.y && b.x + b.w <= r.x + r.w && b.y + b.h <= r.y + r.h;
  };
  EXPECT_TRUE(contains(looks[0], boxes[0]) && contains(looks[0], boxes[1]));  // one region for both pieces
  EXPECT_TRUE(contains(looks[1], boxes[2]));                                  // kept inside at the corner

  // A 4K picture at a quarter: regions at half scale. A picture seen whole needs no closer look.
  auto far = closer_looks({{1535, 1750, 158, 62, 0.9f, false}}, 0.25, 3840, 2160);
  ASSERT_EQ(far.size(), 1u);
  EXPECT_NEAR(far[0].map_width, far[0].region.w * 0.5, 0.5);
  EXPECT_TRUE(closer_looks(boxes, 1.0, 1280, 720).empty());
}

TEST(CloserLook, FoundLinesReplaceThePiecesTheyCoverAndNothingElse) {
  const Region region{1600, 160, 320, 128};
  std::vector<TextBox> boxes{{1737, 224, 39, 17, 0.9f, false},  // two pieces of a small line
                             {1780, 224, 60, 14, 0.9f, false},
                             {1650, 170, 40, 12, 0.9f, false},      // small, not found again on its own
                             {1000, 250, 700, 60, 0.9f, false}};    // a large line reaching into the region
  std::vector<TextBox> closer{{1734, 222, 112, 20, 0.95f, false},   // the whole small line
                              {1640, 168, 70, 110, 0.95f, false}};  // over the large line too: not taken
  take_closer_look(boxes, closer, region, 0.5);
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_FLOAT_EQ(boxes[0].x, 1650);
  EXPECT_FLOAT_EQ(boxes[1].x, 1000);
  EXPECT_FLOAT_EQ(boxes[2].x, 1734);
  EXPECT_FLOAT_EQ(boxes[2].w, 112);
}

// A dark 1080p picture with `fill`ed rectangles of grey `level`.
struct Painter {
  capture::Capture picture;
  Painter() {
    picture.width = 1920, picture.height = 1080;
    picture.rgba.assign(size_t(1920) * 1080 * 4, 40);
  }
  void fill(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, std::uint8_t level) {
    for (std::uint32_t row = y; row < y + h; ++row)
      for (std::uint32_t col = x; col < x + w; ++col)
        std::fill_n(&picture.rgba[(size_t(row) * 1920 + col) * 4], 3, level);
  }
  // A line of letters: upright strokes 4 px wide, 26 px high, every 10 px.
  void letters(std::uint32_t x, std::uint32_t y, std::uint32_t length) {
    for (std::uint32_t at = x; at < x + length; at += 10) fill(at, y, 4, 26, 250);
  }
};

bool covers(const Region& r, float x, float y, float w, float h) {
  return x >= r.x && y >= r.y && x + w <= r.x + r.w && y + h <= r.y + r.h;
}

TEST(UnreadLook, RowsOfStrokesOutsideTheBoxesAreLookedAtAndLitWindowsAreNot) {
  Painter p;
  for (std::uint32_t y = 600; y < 1040; y += 60)  // a lit façade: blocks, not strokes
    for (std::uint32_t x = 40; x < 700; x += 64) p.fill(x, y, 18, 28, 220);
  p.fill(1300, 200, 400, 120, 230);  // a lit sign
  p.letters(860, 840, 200);
  auto looks = unread_looks(p.picture, {}, 0.5);
  ASSERT_EQ(looks.size(), 1u);
  EXPECT_TRUE(covers(looks[0].region, 860, 840, 200, 26));
  EXPECT_EQ(looks[0].map_width % 32, 0u);
  EXPECT_EQ(looks[0].map_height % 32, 0u);
  EXPECT_NEAR(looks[0].map_width, looks[0].region.w, 0.5);  // twice the half scale: the picture's own

  // Read already: a box over the letters. Only its first word read: the row is still looked at. Seen at
  // full scale: no second look.
  EXPECT_TRUE(unread_looks(p.picture, {{850, 830, 220, 46, 0.9f, false}}, 0.5).empty());
  EXPECT_EQ(unread_looks(p.picture, {{850, 830, 80, 46, 0.9f, false}}, 0.5).size(), 1u);
  EXPECT_TRUE(unread_looks(p.picture, {}, 1.0).empty());
}

TEST(UnreadLook, TheTextsPolarityIsTheLevelFarthestFromTheGround) {
  Painter light;  // light strokes on a dark ground
  light.letters(860, 840, 200);
  Painter dark;  // dark strokes on a light ground, with a lit patch beside them
  dark.fill(0, 0, 1920, 1080, 200);
  dark.fill(1000, 830, 40, 50, 255);
  for (std::uint32_t x = 860; x < 1060; x += 10) dark.fill(x, 840, 4, 26, 20);
  const TextBox box{850, 830, 220, 46, 0.9f, false};
  EXPECT_TRUE(light_text(light.picture, box));
  EXPECT_FALSE(light_text(dark.picture, box));
}

TEST(UnreadLook, LooksStayWithinTheirShareOfTheFirstMap) {
  Painter p;
  for (std::uint32_t y = 40; y < 1040; y += 80) p.letters(40, y, 1800);  // a page of text that nothing found
  auto looks = unread_looks(p.picture, {}, 0.5);
  ASSERT_FALSE(looks.empty());
  double spent = 0;
  for (const auto& look : looks) spent += double(look.map_width) * look.map_height;
  EXPECT_LE(spent, kUnreadLookShare * 960 * 540);
}

TEST(UnreadLook, NewLinesAreAddedAndWholeLinesReplaceTheirPieces) {
  const Region region{700, 800, 520, 96};
  std::vector<TextBox> boxes{{300, 250, 1300, 90, 0.9f, false},   // the title, far off
                             {860, 850, 100, 34, 0.9f, false},    // "Press" of "Press Start"
                             {1140, 820, 300, 30, 0.9f, false}};  // a longer line reaching into the region
  std::vector<TextBox> found{{858, 848, 206, 38, 0.9f, false},    // "Press Start" whole: replaces "Press"
                             {720, 810, 60, 20, 0.9f, false},     // new: added
                             {1120, 825, 90, 30, 0.9f, false},    // over the longer line: not taken
                             {1210, 870, 100, 30, 0.9f, false}};  // its middle outside the region
  take_unread_look(boxes, found, region);
  ASSERT_EQ(boxes.size(), 4u);
  EXPECT_FLOAT_EQ(boxes[0].x, 300);
  EXPECT_FLOAT_EQ(boxes[1].x, 1140);
  EXPECT_FLOAT_EQ(boxes[2].w, 206);
  EXPECT_FLOAT_EQ(boxes[3].x, 720);
}

TEST(Ctc, RepeatsMergeBlanksSeparateAndEachCharacterGetsItsSpan) {
  const std::vector<std::string> classes{"a", "b", " "};
  // Steps: a a _ a b _ _ " " " " b  (class 0 is the blank).
  const std::vector<int> best{1, 1, 0, 1, 2, 0, 0, 3, 3, 2};
  std::vector<float> probs(best.size() * 4, 0.0f);
  for (size_t t = 0; t < best.size(); ++t) {
    for (int c = 0; c < 4; ++c) probs[t * 4 + c] = c == best[t] ? 0.8f : 0.05f;
  }
  auto decoded = ctc_decode(probs.data(), std::uint32_t(best.size()), 4, classes);
  EXPECT_THAT(decoded.chars, ::testing::ElementsAre("a", "a", "b", " ", "b"));
  EXPECT_NEAR(decoded.conf, 0.8, 1e-5);
  ASSERT_EQ(decoded.spans.size(), 5u);
  EXPECT_EQ(decoded.spans[0], std::make_pair(0.0f, 2.5f));  // from one step before, to halfway to the next peak
  EXPECT_EQ(decoded.spans[1], std::make_pair(2.5f, 4.0f));
  EXPECT_EQ(decoded.spans[4], std::make_pair(9.0f, 10.0f));  // one step past the end, kept inside

  // Horizontal: spans over the text part of the tensor map onto the box's width; the space has no box.
  TextBox box{100, 50, 200, 40, 1, false};
  LineInput input;
  input.width = 240;
  input.text_width = 200;                                             // 40 columns of padding
  auto line = line_from_decoded(decoded, box, input, 10, 1000, 500);  // a step is 24 tensor columns
  EXPECT_EQ(line.text, "aab b");
  ASSERT_EQ(line.chars.size(), 5u);
  EXPECT_EQ(line.chars[3], (Box{0, 0, 0, 0}));
  EXPECT_NEAR(line.chars[0][0], 0.1, 1e-5);
  EXPECT_NEAR(line.chars[0][2], 2.5 * 24 / 200 * 200 / 1000, 1e-5);
  EXPECT_NEAR(line.chars[4][0] + line.chars[4][2], 0.3, 1e-5);  // clipped to the line's end, not the padding's
  for (const auto& b : line.chars) {
    if (b[2] == 0) continue;
    EXPECT_FLOAT_EQ(b[1], 0.1f);
    EXPECT_FLOAT_EQ(b[3], 0.08f);
  }

  // A column: the same spans run down the box.
  TextBox column{100, 50, 40, 200, 1, true};
  auto down = line_from_decoded(decoded, column, input, 10, 1000, 500);
  EXPECT_NEAR(down.chars[0][1], 0.1, 1e-5);
  EXPECT_NEAR(down.chars[0][0], 0.1, 1e-5);
  EXPECT_NEAR(down.chars[0][2], 0.04, 1e-5);
  EXPECT_GT(down.chars[1][1], down.chars[0][1]);

  // Leading, doubled and trailing spaces are dropped.
  auto spaced = line_from_decoded({{" ", "a", " ", " ", "b", " "}, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}}, 1},
                                  box, input, 10, 1000, 500);
  EXPECT_EQ(spaced.text, "a b");
  EXPECT_EQ(spaced.chars.size(), 3u);
}

}  // namespace
}  // namespace vorn::ocr_neural
