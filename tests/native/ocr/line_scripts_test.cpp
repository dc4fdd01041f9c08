// The script tests a CJK-language line's readings are weighed by.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ocr/line_scripts.hpp"

namespace vorn::ocr {
namespace {

TEST(ShortLatinLead, ALatinWordOfOneOrTwoLettersBeforeTheFirstCjkGlyph) {
  struct Case {
    std::string text;
    bool lead;
  };
  // 「腕」 read as "Be" leads; "Sage's" is one word; a Latin line without CJK has no lead.
  const std::vector<Case> cases{
      {"Be Arms:氷の結晶", true},       {"fe Feet:疾風の靴", true},          {"Stone 's 賢者", true},
      {"腕Arms:氷の結晶", false},       {"Save セーブする(F5)", false},      {"Sage's Stone賢者の石17,268 G", false},
      {"Sage’s Stone 賢者の石", false}, {"Fire Scroll OAM 18,964 G", false},
  };
  for (const auto& [text, lead] : cases) EXPECT_EQ(short_latin_lead(text), lead) << text;
}

}  // namespace
}  // namespace vorn::ocr
