/*
 * Checks the text form of a stored session in both directions, and its loading from a folder. Two
 * parameterized suites feed parse_stored texts it must read, each with the expected value, and
 * texts it must refuse. Two plain tests then pin the exact text stored_text writes and read it
 * back through parse_stored. The last suite puts account.json into a temporary folder and checks
 * that load_account turns broken or absent files into an empty session instead of an error.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "account/account_state.hpp"
#include "support/temp_folder.hpp"

namespace vorn::account {
namespace {

// The name ends up as the gtest suffix of the case, so it must be unique within the suite and hold
// only letters, digits and underscores.
struct ParseCase {
  const char* name;
  std::string text;
  Stored expected;
};
// gtest finds this by argument-dependent lookup and prints the case name on a failure, instead of
// a dump of the object's bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class ParseStored : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseStored, Reads) {
  auto stored = parse_stored(GetParam().text);
  // ASSERT rather than EXPECT, because the next line dereferences the result, which is undefined
  // when it holds an error.
  ASSERT_TRUE(stored.has_value()) << stored.error().message;
  EXPECT_EQ(*stored, GetParam().expected);
}

// A null member and an absent one both read as nullopt, while "" stays a present, empty text. The
// array form goes by position, email first and then token, so [null,"r1"] gives {nullopt, "r1"}.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseStored,
    ::testing::Values(ParseCase{"object", R"({"email":"a@b.c","refreshToken":"r1"})", {"a@b.c", "r1"}},
                      ParseCase{"object_any_order", R"({ "refreshToken" : "r1", "email" : "a@b.c" })", {"a@b.c", "r1"}},
                      ParseCase{"object_nulls", R"({"email":null,"refreshToken":null})", {}},
                      ParseCase{"object_absent_members", "{}", {}},
                      ParseCase{"object_email_only", R"({"email":"a@b.c"})", {"a@b.c", std::nullopt}},
                      ParseCase{"object_unknown_members_ignored",
                                R"({"email":"a@b.c","plan":{"tier":3},"refreshToken":"r1","n":[1]})",
                                {"a@b.c", "r1"}},
                      ParseCase{"object_empty_texts_are_texts", R"({"email":"","refreshToken":""})", {"", ""}},
                      ParseCase{"array", R"(["a@b.c","r1"])", {"a@b.c", "r1"}},
                      ParseCase{"array_nulls", R"([null,"r1"])", {std::nullopt, "r1"}},
                      ParseCase{"surrounding_white_space", " \n{\"email\":\"a@b.c\"}\n ", {"a@b.c", std::nullopt}}),
    [](const auto& info) { return std::string(info.param.name); });

struct FailCase {
  const char* name;
  std::string text;
};
void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }

class ParseStoredFails : public ::testing::TestWithParam<FailCase> {};

TEST_P(ParseStoredFails, Fails) { EXPECT_FALSE(parse_stored(GetParam().text).has_value()); }

// A repeated member is refused even when its first value was null, so a parser can't detect
// repeats by looking for a value already set. A null member is fine, but null as the whole text is
// not. The array must have exactly two elements. The last case is an ordinary literal because \xff
// would stay four plain characters in a raw string.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseStoredFails,
    ::testing::Values(FailCase{"empty", ""}, FailCase{"invalid_json", R"({"email":"a@b.c",)"},
                      FailCase{"duplicate_member", R"({"email":"a@b.c","email":"x@y.z"})"},
                      FailCase{"duplicate_token_after_null", R"({"refreshToken":null,"refreshToken":"r1"})"},
                      FailCase{"number_email", R"({"email":1,"refreshToken":"r1"})"},
                      FailCase{"boolean_token", R"({"email":"a@b.c","refreshToken":true})"},
                      FailCase{"object_token", R"({"refreshToken":{"value":"r1"}})"},
                      FailCase{"trailing_characters", R"({"email":"a@b.c"} x)"},
                      FailCase{"two_values", R"({"email":"a@b.c"}{})"}, FailCase{"array_too_short", R"(["a@b.c"])"},
                      FailCase{"array_too_long", R"(["a@b.c","r1","x"])"},
                      FailCase{"array_wrong_type", R"(["a@b.c",5])"}, FailCase{"string", R"("a@b.c")"},
                      FailCase{"null", "null"}, FailCase{"invalid_utf8", "{\"email\":\"\xff\"}"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StoredText, CompactWithNullsInFileOrder) {
  // The quote inside the token must come out escaped, or the text would no longer parse.
  EXPECT_EQ(stored_text({"a@b.c", "r\"1"}), R"({"email":"a@b.c","refreshToken":"r\"1"})");
  EXPECT_EQ(stored_text({}), R"({"email":null,"refreshToken":null})");
  EXPECT_EQ(stored_text({std::nullopt, "r1"}), R"({"email":null,"refreshToken":"r1"})");
}

TEST(StoredText, ReadsBack) {
  // Covers a non-ASCII email, a session with neither member and one with only an email.
  for (const Stored& stored : {Stored{"ü@b.c", "r1"}, Stored{}, Stored{"a@b.c", std::nullopt}}) {
    auto back = parse_stored(stored_text(stored));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, stored);
  }
}

class LoadAccount : public ::testing::Test {
 protected:
  void write(std::string_view text) { temp_.write("account.json", text); }

  ::vorn::testing::TempFolder temp_{"account-test"};
  // Must stay below temp_: members are initialized in declaration order, and this reference is
  // taken from temp_.
  const std::filesystem::path& dir_ = temp_.path();
};

TEST_F(LoadAccount, ReadsTheSessionAndStartsWithoutToken) {
  write(R"({"refreshToken":"r1","email":"a@b.c"})");
  auto account = load_account(dir_);
  EXPECT_EQ(account->path, dir_ / "account.json");
  EXPECT_EQ(account->session, (Stored{"a@b.c", "r1"}));
  // The file holds only the email and refresh token, so a loaded account begins with no access
  // token and an expiry of 0.
  EXPECT_FALSE(account->access_token.has_value());
  EXPECT_EQ(account->access_expires_at, 0);
}

TEST_F(LoadAccount, AnyFailureGivesTheEmptySession) {
  // The last text writes an empty file, which is a different case from the missing file and the
  // missing folder tried below.
  for (std::string_view text : {R"({"email":"a@b.c","email":"x@y.z"})", R"({"refreshToken":7})", "not json", ""}) {
    write(text);
    auto account = load_account(dir_);
    EXPECT_EQ(account->session, Stored{}) << text;
    EXPECT_EQ(account->path, dir_ / "account.json");
  }
  std::filesystem::remove(dir_ / "account.json");
  EXPECT_EQ(load_account(dir_)->session, Stored{});
  EXPECT_EQ(load_account(dir_ / "absent")->session, Stored{});
}

}  // namespace
}  // namespace vorn::account
