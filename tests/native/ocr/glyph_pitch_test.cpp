// How many glyphs a line of full-width glyphs has room for, measured from its ink, and which readings
// are judged by it. Lines drawn by cairo, cut out as the reader cuts a detected line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ocr/glyph_pitch.hpp"
#include "support/text_picture.hpp"
#include "unicode/unicode.hpp"

namespace vorn::ocr {
namespace {

// The crop of one line drawn at (x, y) on its baseline, `size` px, inside a box as the detector draws
// one: a little wider and taller than the glyphs.
LineCrop line_crop(testing::Cairo& cairo, const std::string& text, double x, double y, double size,
                   const std::vector<testing::Rect>& around = {}) {
  auto picture = cairo.draw(1280, 200, 0x182030, around, {{text, x, y, size, 0xf0f0f0}});
  const auto glyphs = float(unicode::decode_utf8(text).size());
  const ocr_neural::TextBox box{float(x - 0.15 * size),
                                float(y - 1.05 * size),
                                glyphs * float(size) + 0.3f * float(size),
                                float(1.35 * size),
                                1,
                                false};
  return prepare_line_crop(picture, box);
}

constexpr const char* kLine = "北の森に古い遺跡があるという。";

TEST(GlyphPitch, TheInkCoversACellAGlyphWhateverItsSizeAndPlace) {
  // Brackets and stops ink a corner of their cells, small kana the middle; a kanji at either end reaches
  // its cell's edges.
  testing::Cairo cairo;
  struct Case {
    std::string text;
    std::size_t cells;
  };
  for (const auto& c : std::vector<Case>{{kLine, 15},
                                         {"「どうしてそんなことを言うの？」", 16},
                                         {"ちょっと待って、まだ話は終わってない！", 19},
                                         {"キャラクターの名前を入力してください", 18},
                                         {"勇者よ、よくぞ参った。", 11}})
    for (double size : {24.0, 33.0, 44.0, 57.0})
      for (double offset : {0.0, 0.25, 0.5, 0.75}) {
        SCOPED_TRACE(::testing::Message() << c.text << " at " << size << " px, offset " << offset);
        EXPECT_EQ(ink_cells(line_crop(cairo, c.text, 40 + offset, 120 + offset, size)), c.cells);
      }
}

TEST(GlyphPitch, InkOfTheLinesAboveAndBelowIsNotTheLines) {
  // A tight box cuts into the next line's tops: a Latin label in another pitch altogether.
  testing::Cairo cairo;
  auto picture = cairo.draw(1280, 200, 0x182030, {},
                            {{kLine, 40, 100, 40, 0xf0f0f0}, {"Silver Ring and Iron Sword", 40, 140, 40, 0xf0f0f0}});
  const ocr_neural::TextBox box{34, 56, 15 * 40 + 12, 68, 1, false};
  EXPECT_EQ(ink_cells(prepare_line_crop(picture, box)), 15u);
}

TEST(GlyphPitch, OnlyAReadingOfFullWidthGlyphsWithAGlyphOrTwoTooManyIsCaught) {
  testing::Cairo cairo;
  const auto crop = line_crop(cairo, kLine, 40, 120, 44);
  struct Case {
    std::string reading;
    bool caught;
  };
  for (const auto& c : std::vector<Case>{
           {kLine, false},
           {"北の森に古い遺跡がかあるという。", true},       // a kana read twice
           {"北の森に古い遺跡がかあるとという。", true},     // and another
           {"北の森に古い遺跡があるとい", false},            // glyphs dropped: fewer, not more
           {"北北のの森に古い遺跡がかあるという。", false},  // far more than the ink holds: not a glyph made up
           {"北の森に古い遺跡がAあるという。", false},       // Latin
           {"北の森に古い遺跡が2あるという。", false},       // digits
           {"北の森に古い遺跡がｶあるという。", false},       // half-width kana
           {"北の森に古い遺跡があ…るという。", false},       // a sign of a width unknown
           {"北の森に古い遺跡がっっあるという", false},      // small kana in a run
           {"北の森に古い遺跡があるという！？", false},      // punctuation in a run
       }) {
    SCOPED_TRACE(c.reading);
    auto cells = cells_for_too_many(c.reading, crop);
    EXPECT_EQ(cells.has_value(), c.caught);
    if (c.caught) EXPECT_EQ(cells, 15u);
  }
  // Proportional Latin has no pitch of full-width glyphs to hold a reading to.
  EXPECT_FALSE(cells_for_too_many("北の森に古い遺跡がかあるという。",
                                  line_crop(cairo, "The old ruins lie in the northern woods.", 40, 120, 44)));
}

TEST(GlyphPitch, AReadingFitsOnlyByLeavingGlyphsOutDownToTheCells) {
  const std::string read = "北の森に古い遺跡がかあるという。";
  EXPECT_TRUE(left_out_to_fit(kLine, read, 15));
  EXPECT_FALSE(left_out_to_fit("北の森に古い遺跡があるとい", read, 15));      // a real glyph dropped too
  EXPECT_FALSE(left_out_to_fit("北の森に古い遺跡があるといっ。", read, 15));  // a glyph changed
  EXPECT_FALSE(left_out_to_fit(read, read, 16));                              // none left out
}

}  // namespace
}  // namespace vorn::ocr
