/*
 * Checks the search for watched forms in recognised lines and the choice of which find to show.
 * match_forms takes lines and prepared forms and returns candidates with the matched text, its
 * line and a rectangle. choose_fresh_candidate picks the first candidate that is not cooling down
 * and records it in a map the caller owns. The cooldown tests pass in their own times, so nothing
 * waits.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "unicode/unicode.hpp"
#include "watch/forms.hpp"
#include "watch/matching.hpp"

namespace vorn::watch {
namespace {

// A line whose characters sit side by side, each 0.01 wide.
ocr::OcrLine line_of(const std::string& text) {
  ocr::OcrLine line;
  line.text = text;
  auto chars = unicode::decode_utf8(text);
  // One box per code point, as x, y, width and height: character 2 starts at 0.12. Bytes would not
  // do, since "食" takes three of them.
  for (std::size_t i = 0; i < chars.size(); ++i) line.chars.push_back({0.1f + 0.01f * i, 0.5f, 0.01f, 0.02f});
  line.bbox = {0.1f, 0.5f, 0.01f * chars.size(), 0.02f};
  return line;
}

std::vector<PreparedForm> forms_of(std::vector<WatchTerm> terms) { return prepare_watch_forms(terms); }

// An alphabetic form must not touch a letter or digit, and "²" counts as one while "_" and an
// apostrophe do not. A form with a CJK character matches anywhere. In "concat cat" the first hit
// fails and the search goes on to the second.
TEST(MatchForms, WholeWordsForAlphabeticFormsAndSubstringsForCjk) {
  struct Case {
    std::string form, line;
    std::optional<std::string> found;  // the matched text as recognised
  } cases[] = {
      {"cat", "Cat!", "Cat"},
      {"cat", "the cat's toy", "cat"},
      {"cat", "(cat)", "cat"},
      {"cat", "cats", {}},
      {"cat", "concatenate", {}},
      {"cat", "cat2", {}},
      {"cat", "concat cat", "cat"},
      {"cat", "CAT", "CAT"},
      {"кот", "котёнок", {}},
      {"stra", "Straße", {}},
      {"café", "CAFÉ au lait", "CAFÉ"},
      {"食べ", "食べ物", "食べ"},
      {"사람", "사람들", "사람"},
      {"abcア", "xabcアy", "abcア"},
      {"don't", "DON\u2019T!", "DON\u2019T"},
      {"ab", "²ab", {}},
      {"ab", "_ab_", "ab"},
      {"longer", "long", {}},
  };
  for (const auto& c : cases) {
    auto found = match_forms({line_of(c.line)}, forms_of({{"i", {c.form}}}));
    if (!c.found) {
      EXPECT_TRUE(found.empty()) << c.form << " in " << c.line;
      continue;
    }
    ASSERT_EQ(found.size(), 1u) << c.form << " in " << c.line;
    // The text comes from the line as recognised, with its own case and quotes, not from the
    // normalized form.
    EXPECT_EQ(found[0].form, *c.found);
    EXPECT_EQ(found[0].line, c.line);
    EXPECT_EQ(found[0].item_id, "i");
  }
}

TEST(MatchForms, CandidatesComeLineByLineInListOrder) {
  auto forms = forms_of({{"short", {"食べ"}}, {"long", {"食べ物"}}, {"cat", {"cat"}}});
  // Within a line the longer form comes first because the prepared list is sorted that way. "食べ"
  // is found again in the third line, so a form is limited to one hit per line, not per call.
  auto found = match_forms({line_of("食べ物"), line_of("a cat, a cat"), line_of("食べ")}, forms);
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[0].item_id, "long");
  EXPECT_EQ(found[1].item_id, "short");
  EXPECT_EQ(found[2].item_id, "cat");
  EXPECT_EQ(found[3].item_id, "short");
  EXPECT_NEAR(found[2].rect[0], 0.12f, 1e-6);  // the first "cat" of its line only
}

TEST(MatchForms, RectangleCoversTheMatchedCharactersOrFallsBackToTheLine) {
  auto forms = forms_of({{"i", {"bc"}}});
  auto plain = line_of("a bc d");
  // "bc" covers characters 2 and 3, so the box starts at 0.12 and is 0.02 wide.
  auto rect = match_forms({plain}, forms).at(0).rect;
  EXPECT_NEAR(rect[0], 0.12f, 1e-6);
  EXPECT_NEAR(rect[2], 0.02f, 1e-6);
  EXPECT_NEAR(rect[1], 0.5f, 1e-6);
  EXPECT_NEAR(rect[3], 0.02f, 1e-6);

  auto flat = plain;
  // With no usable box left among the matched characters, the line's own box is returned.
  flat.chars[2][2] = 0;              // no width
  flat.chars[3][3] = std::nanf("");  // no height
  EXPECT_EQ(match_forms({flat}, forms).at(0).rect, plain.bbox);

  auto short_chars = plain;
  short_chars.chars.resize(2);  // ends before the match
  EXPECT_EQ(match_forms({short_chars}, forms).at(0).rect, plain.bbox);

  auto cut = plain;
  cut.chars.resize(3);  // ends inside it
  // Only "b" still has a box, so the rectangle is one character wide.
  auto partial = match_forms({cut}, forms).at(0).rect;
  EXPECT_NEAR(partial[0], 0.12f, 1e-6);
  EXPECT_NEAR(partial[2], 0.01f, 1e-6);

  // İ is two code points; a match that ends on its first one still takes the whole character.
  auto dotted = match_forms({line_of("x \u0130 y")}, forms_of({{"i", {"x i"}}}));
  ASSERT_EQ(dotted.size(), 1u);
  EXPECT_EQ(dotted[0].form, "x \u0130");
  // Three characters, "x", the space and the whole "İ", at 0.01 each.
  EXPECT_NEAR(dotted[0].rect[2], 0.03f, 1e-6);
}

// The line text and the empty rectangle are fillers; these tests look only at item and form.
EncounterCandidate candidate(std::string item, std::string form) {
  return {std::move(item), std::move(form), "line", {}};
}

TEST(Cooldowns, ItemAndFormKeysBothBlock) {
  std::unordered_map<std::string, Clock::time_point> map;
  auto t0 = Clock::now();
  const auto minute = std::chrono::seconds(60);

  // A choice stamps two keys with the time: the item's id, and "form:" with the lower-cased form.
  auto first = choose_fresh_candidate({candidate("a", "Bank")}, map, t0, minute);
  ASSERT_TRUE(first);
  EXPECT_TRUE(map.contains("a"));
  EXPECT_TRUE(map.contains("form:bank"));

  // Another item with the same form cools through the form key; a fresh one behind it wins.
  auto second = choose_fresh_candidate({candidate("b", "BANK"), candidate("c", "river")}, map, t0 + minute, minute);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->item_id, "c");
  // A candidate that was passed over is not recorded.
  EXPECT_FALSE(map.contains("b"));

  // Reset of the item alone: its form stays blocked, its other forms are free.
  map.erase("a");
  // Exactly one minute has passed, and that still counts as cooling: the limit itself is included.
  EXPECT_FALSE(choose_fresh_candidate({candidate("a", "bank")}, map, t0 + minute, minute));
  EXPECT_TRUE(choose_fresh_candidate({candidate("a", "banks")}, map, t0 + minute, minute));

  // Past the cooldown everything is fresh again; a clock reading earlier still cools.
  EXPECT_TRUE(choose_fresh_candidate({candidate("b", "bank")}, map, t0 + minute + std::chrono::nanoseconds(1), minute));
  // "c" was stamped later than this time, so the elapsed time is negative and blocks even with a
  // zero cooldown.
  EXPECT_FALSE(choose_fresh_candidate({candidate("c", "x")}, map, t0 - std::chrono::hours(1), std::chrono::seconds(0)));
}

// Zero elapsed does not exceed a zero cooldown, so the same instant blocks; one nanosecond later
// is enough.
TEST(Cooldowns, ZeroCooldownBlocksOnlyTheSameInstant) {
  std::unordered_map<std::string, Clock::time_point> map;
  auto t = Clock::now();
  ASSERT_TRUE(choose_fresh_candidate({candidate("a", "ab")}, map, t, {}));
  EXPECT_FALSE(choose_fresh_candidate({candidate("a", "ab")}, map, t, {}));
  EXPECT_TRUE(choose_fresh_candidate({candidate("a", "ab")}, map, t + std::chrono::nanoseconds(1), {}));
}

TEST(Cooldowns, TheFirstOfTwoCandidatesOfOneItemWins) {
  std::unordered_map<std::string, Clock::time_point> map;
  auto t = Clock::now();
  auto won = choose_fresh_candidate({candidate("a", "x1"), candidate("a", "x2")}, map, t, std::chrono::seconds(60));
  ASSERT_TRUE(won);
  EXPECT_EQ(won->form, "x1");
  // The losing form gets no stamp, yet "x2" is refused next because its item is cooling.
  EXPECT_FALSE(map.contains("form:x2"));
  EXPECT_FALSE(choose_fresh_candidate({candidate("a", "x2")}, map, t, std::chrono::seconds(60)));
}

}  // namespace
}  // namespace vorn::watch
