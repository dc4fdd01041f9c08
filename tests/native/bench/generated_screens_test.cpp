#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include <set>
#include <string>
#include <vector>

#include "bench/ocr_generated.hpp"
#include "bench/ocr_screens.hpp"

namespace {

using ocr_bench::Canvas;
using ocr_bench::Ink;
using ocr_bench::Picks;
using ocr_bench::Rng;

// Each set draws from its own half of a text list, and from all of it: odd entries for the evaluation
// set, even ones for tuning, whatever the list's length.
TEST(GeneratedScreens, EachSetDrawsEveryEntryOfItsOwnHalfOnly) {
  for (size_t size : {1u, 2u, 3u, 4u, 7u, 20u}) {
    std::vector<std::string> list;
    for (size_t i = 0; i < size; ++i) list.push_back(std::to_string(i));
    for (bool evaluation : {false, true}) {
      Picks picks{Rng{size * 31 + evaluation}, evaluation};
      std::set<std::string> seen;
      if (size == 1 && evaluation) continue;  // no odd entry to draw
      for (int i = 0; i < 400; ++i) seen.insert(picks.text(list));
      std::set<std::string> half;
      for (size_t i = evaluation ? 1 : 0; i < size; i += 2) half.insert(list[i]);
      EXPECT_EQ(seen, half) << "list of " << size << (evaluation ? ", evaluation" : ", tuning");
    }
  }
}

TEST(GeneratedScreens, NumbersDecideTheSetAndEveryKindIsInBoth) {
  std::set<std::string> evaluation, tuning;
  for (const auto& spec : ocr_bench::all_screens()) {
    auto number = spec.name.substr(spec.name.find_last_of("-") + 1);
    if (number[0] == 'e' || number[0] == 't') {
      EXPECT_EQ(spec.evaluation, ocr_bench::in_evaluation_set(std::stoi(number.substr(1)))) << spec.name;
    }
    (spec.evaluation ? evaluation : tuning).insert(spec.kind + "/" + spec.name);
  }
  for (const char* kind : {"furigana", "outlined", "pixel", "title", "dialogue-ja", "mixed-ui", "menu"}) {
    auto has = [&](const std::set<std::string>& set) {
      return std::any_of(set.begin(), set.end(),
                         [&](const std::string& s) { return s.starts_with(std::string(kind) + "/"); });
    };
    EXPECT_TRUE(has(evaluation)) << kind;
    EXPECT_TRUE(has(tuning)) << kind;
  }
}

// Menus are dense and mixed: 40 to 60 lines at 1080p or 4K, each holding Japanese and Latin letters or
// digits, and no two screens much alike.
TEST(GeneratedScreens, MenusHoldFortyToSixtyMixedLines) {
  auto mixed = [](const std::string& line) {
    bool cjk = false, latin = false;
    for (size_t i = 0; i < line.size(); ++i) {
      auto c = static_cast<unsigned char>(line[i]);
      cjk |= c >= 0xE3 && c <= 0xE9;  // kana and the common ideographs
      latin |= std::isalnum(c) != 0;
    }
    return cjk && latin;
  };
  std::vector<std::vector<std::string>> truths;
  for (const auto& spec : ocr_bench::all_screens()) {
    if (spec.kind != "menu") continue;
    EXPECT_TRUE(spec.height == 1080 || spec.height == 2160) << spec.name;
    auto screen = ocr_bench::render(spec);
    ASSERT_TRUE(screen) << spec.name;
    EXPECT_GE(screen->truth.size(), 40u) << spec.name;
    EXPECT_LE(screen->truth.size(), 60u) << spec.name;
    for (const auto& line : screen->truth) EXPECT_TRUE(mixed(line)) << spec.name << ": " << line;
    for (const auto& other : truths) {
      std::set<std::string> lines(other.begin(), other.end());
      auto shared = std::count_if(screen->truth.begin(), screen->truth.end(),
                                  [&](const std::string& line) { return lines.contains(line); });
      EXPECT_LT(size_t(shared), screen->truth.size() / 2) << spec.name;
    }
    truths.push_back(screen->truth);
  }
  EXPECT_EQ(truths.size(), 12u);
}

struct Placed {
  const char* text;
  double x, y;
};

struct OrderCase {
  const char* name;
  std::vector<Placed> drawn;  // in the order drawn
  bool vertical;
  std::vector<std::string> want;
};

// The truth follows reading order whatever order the screen drew its pieces in.
TEST(GeneratedScreens, TruthIsInReadingOrder) {
  const std::vector<OrderCase> cases{
      {"rows top to bottom", {{"下", 100, 600}, {"上", 100, 100}, {"中", 100, 300}}, false, {"上", "中", "下"}},
      {"a row left to right though a few pixels apart in height",
       {{"右", 1200, 104}, {"左", 100, 100}, {"次", 100, 300}},
       false,
       {"左", "右", "次"}},
      {"columns right to left",
       {{"左列", 400, 100}, {"右列", 900, 100}, {"中列", 650, 160}},
       true,
       {"右列", "中列", "左列"}},
  };
  for (const auto& c : cases) {
    Canvas canvas(1280, 720);
    for (const auto& piece : c.drawn) {
      Ink ink{"Noto Sans CJK JP", 40, 0xffffff};
      if (c.vertical)
        canvas.vertical_text(piece.text, piece.x, piece.y, ink);
      else
        canvas.text(piece.text, piece.x, piece.y, ink);
    }
    EXPECT_EQ(canvas.truth_in_reading_order(c.vertical), c.want) << c.name;
  }
}

}  // namespace
