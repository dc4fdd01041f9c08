#include <gtest/gtest.h>

#include "core/json.hpp"

namespace vorn {
namespace {

// Where the first repeated member sits: the object names leading to it, array steps left out.
TEST(JsonDuplicates, FirstRepeatedMemberIsFoundByItsPath) {
  using Path = std::optional<std::vector<std::string>>;
  struct Case {
    std::string_view text;
    Path expected;
  };
  const Case cases[] = {
      {R"({"a":1,"b":2})", std::nullopt},
      {R"({"a":1,"a":2})", Path{{"a"}}},
      {R"({"outer":{"a":1,"a":2},"outer":3})", Path{{"outer", "a"}}},
      {R"({"list":[{"a":1},{"a":2,"a":3}]})", Path{{"list", "a"}}},
      {R"([{"a":1},{"a":1}])", std::nullopt},
      {R"({"a":1,"a":2)", std::nullopt},
      {R"({"a":1} trailing)", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(jsonx::first_duplicate(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace vorn
