/*
 * Checks how watched words become the forms that matching uses. Terms arrive as JSON, where
 * check_terms gives the first fault as text or nothing, and decode_terms turns a list that passed
 * into terms. prepare_watch_forms then yields UTF-32 forms, normalized as normalize_chars does it,
 * filtered and sorted longest first. The tests share no state, and their tables compare whole
 * results, so order and exact wording count.
 */
#include <gtest/gtest.h>

#include "watch/forms.hpp"

namespace vorn::watch {
namespace {

// Each character is mapped without looking at its neighbours, so a sigma at the end of a word
// becomes the ordinary small one. Fullwidth letters change case but stay fullwidth, and a result
// can be longer than its input.
TEST(NormalizeChars, FoldsQuotesAndLowerCasesEachCharacterOnItsOwn) {
  struct Case {
    std::string in;
    std::u32string out;
  } cases[] = {
      {"DON\u2019T", U"don't"},
      {"don`t", U"don't"},
      {"\u2018x\u00b4", U"'x'"},
      {"\u00c0\u00d7\u00de\u00df", U"\u00e0\u00d7\u00fe\u00df"},  // × and ß unchanged
      {"\u0130", U"i\u0307"},                                     // one character, two code points
      {"\u03a3\u039f\u03a3", U"\u03c3\u03bf\u03c3"},              // no final sigma
      {"\uff21\uff22", U"\uff41\uff42"},
      {"e\u0301", U"e\u0301"},  // no composition
      {"\u00e9", U"\u00e9"},
      {"", U""},
      {"\u041a\u041e\u0422", U"\u043a\u043e\u0442"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_chars(c.in), c.out) << c.in;
}

TEST(PrepareWatchForms, FiltersSortsAndDropsNeighbouringDuplicates) {
  auto ids = [](const std::vector<PreparedForm>& forms) {
    std::vector<std::pair<std::u32string, std::string>> out;
    for (const auto& f : forms) out.emplace_back(f.code_points, f.item_id);
    return out;
  };
  using List = std::vector<std::pair<std::u32string, std::string>>;
  // Only neighbours with the same form and item merge. "Abc", "xyz", "abc" are equally long, so
  // the stable sort leaves "xyz" between the two and both survive.
  struct Case {
    const char* name;
    std::vector<WatchTerm> terms;
    List out;
  } cases[] = {
      {"single characters",
       {{"a", {"", " ", "x", "\u65e5", "\u30a2", "\uff71", "\ud55c", "ab", "a b", "\uff21", "\u0130"}}},
       {{U"a b", "a"},
        {U"ab", "a"},
        {U"i\u0307", "a"},
        {U"\u65e5", "a"},
        {U"\u30a2", "a"},
        {U"\uff71", "a"},
        {U"\ud55c", "a"}}},
      {"one item, same form twice", {{"a", {"Abc", "abc"}}}, {{U"abc", "a"}}},
      {"two items, same form", {{"a", {"abc"}}, {"b", {"abc"}}}, {{U"abc", "a"}, {U"abc", "b"}}},
      {"duplicates apart after sorting", {{"a", {"Abc", "xyz", "abc"}}}, {{U"abc", "a"}, {U"xyz", "a"}, {U"abc", "a"}}},
      {"longest first, stable",
       {{"a", {"ab", "fives"}}, {"b", {"thr", "FIVE5"}}},
       {{U"fives", "a"}, {U"five5", "b"}, {U"thr", "b"}, {U"ab", "a"}}},
      {"contractions meet", {{"a", {"don\u2019t", "don`t"}}}, {{U"don't", "a"}}},
      {"nothing", {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ids(prepare_watch_forms(c.terms)), c.out) << c.name;
}

TEST(WatchTerms, ObjectsAndPairsDecodeAndAnythingElseNamesTheFault) {
  auto ok =
      json::parse(R"([{"itemId":"a","forms":["Abc","abc","x"],"extra":1},["b",["日"]],{"itemId":"c","forms":[]}])");
  // Unknown fields are ignored, and a term may be an object or a pair.
  EXPECT_EQ(check_terms(ok), std::nullopt);
  auto terms = decode_terms(ok);
  ASSERT_EQ(terms.size(), 3u);
  EXPECT_EQ(terms[0].item_id, "a");
  // Decoding keeps duplicates and single characters; dropping them is left to prepare_watch_forms.
  EXPECT_EQ(terms[0].forms, (std::vector<std::string>{"Abc", "abc", "x"}));
  EXPECT_EQ(terms[1].item_id, "b");
  EXPECT_EQ(terms[1].forms, std::vector<std::string>{"日"});
  EXPECT_TRUE(terms[2].forms.empty());

  // A pair must have exactly two elements, so both one and three are refused, each with its own
  // message.
  struct Case {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"itemId":"a"})", "invalid type: map, expected a sequence"},
      {R"([{"itemId":"a"}])", "missing field `forms`"},
      {R"([{"forms":[]}])", "missing field `itemId`"},
      {R"([{"itemId":1,"forms":[]}])", "invalid type: integer `1`, expected a string"},
      {R"([{"itemId":"a","forms":"x"}])", "invalid type: string \"x\", expected a sequence"},
      {R"([{"itemId":"a","forms":["x",2]}])", "invalid type: integer `2`, expected a string"},
      {R"([["a"]])", "invalid length 1, expected struct WatchTerm with 2 elements"},
      {R"([["a",[],3]])", "invalid length 3, expected fewer elements in array"},
      {R"([5])", "invalid type: integer `5`, expected struct WatchTerm"},
  };
  for (const auto& c : cases) EXPECT_EQ(check_terms(json::parse(c.json)), c.error) << c.json;
}

}  // namespace
}  // namespace vorn::watch
