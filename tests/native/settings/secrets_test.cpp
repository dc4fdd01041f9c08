/*
 * Checks how provider keys come together from secrets.json, environment variables and .env files.
 * The table-driven suites follow the path of the data: parsing the file text, reading .env text,
 * merging .env files, then resolving keys from those sources. The resolving suite replaces the
 * process environment with a map, so its cases are plain values. The fixture at the end runs
 * load_secrets on real files and variables; working directory and environment are process-wide, so
 * it saves them before a test and puts them back after it.
 */
#include "settings/secrets.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "core/files.hpp"
#include "support/temp_folder.hpp"

namespace vorn::secrets {
namespace {

using Map = std::map<std::string, std::string>;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

using TempDir = ::vorn::testing::TempFolder;

// --- secrets.json -------------------------------------------------------------------------------

struct FileCase {
  // Serves as the test name suffix and as the printed form, so it must be unique within the suite
  // and made of letters, digits and underscores.
  const char* name;
  // nullopt stands for a file that is not there, a different input from an empty text even though
  // both give no keys.
  std::optional<std::string> text;
  KeyMap expected;
};
// GoogleTest finds this by argument-dependent lookup and prints the case name on failure instead
// of the raw bytes of the struct.
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class SecretsFile : public ::testing::TestWithParam<FileCase> {};

TEST_P(SecretsFile, Parses) { EXPECT_EQ(parse_secrets_file(GetParam().text), GetParam().expected); }

// An object is taken whole or not at all: with tensorx a string and cortecs the number 5, the good
// tensorx entry is dropped too. Text after the closing brace and bytes that are not UTF-8 also
// give an empty map. In an accepted object, unknown ids, padded values and empty values come
// through unchanged, because trimming and filling in belong to resolve_keys.
INSTANTIATE_TEST_SUITE_P(
    Cases, SecretsFile,
    ::testing::Values(
        FileCase{"missing", std::nullopt, {}}, FileCase{"empty_text", "", {}},
        FileCase{"strings_kept_with_unknown_ids", R"({"tensorx":"t","other":"o"})", {{"other", "o"}, {"tensorx", "t"}}},
        FileCase{"spaces_kept", R"({"tensorx":" padded "})", {{"tensorx", " padded "}}},
        FileCase{"empty_value_kept", R"({"tensorx":""})", {{"tensorx", ""}}}, FileCase{"empty_object", "{}", {}},
        FileCase{"one_number_drops_all", R"({"tensorx":"t","cortecs":5})", {}},
        FileCase{"one_null_drops_all", R"({"tensorx":"t","cortecs":null})", {}},
        FileCase{"nested_object_drops_all", R"({"tensorx":{"key":"t"}})", {}}, FileCase{"array", R"(["t"])", {}},
        FileCase{"string", R"("t")", {}}, FileCase{"not_json", "tensorx=t", {}},
        FileCase{"trailing_characters", R"({"tensorx":"t"} x)", {}},
        FileCase{"invalid_utf8", "{\"tensorx\":\"\xff\"}", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- .env reader --------------------------------------------------------------------------------

struct DotenvCase {
  const char* name;
  std::string text;
  Map expected;
};
void PrintTo(const DotenvCase& c, std::ostream* os) { *os << c.name; }

class Dotenv : public ::testing::TestWithParam<DotenvCase> {};

TEST_P(Dotenv, Reads) { EXPECT_EQ(parse_dotenv(GetParam().text), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Cases, Dotenv,
    ::testing::Values(
        DotenvCase{"plain", "A=1\nB=two", {{"A", "1"}, {"B", "two"}}},
        DotenvCase{"comments_and_blank_lines", "# A=0\n\n   \n  # indented\nA=1\n", {{"A", "1"}}},
        DotenvCase{"export_prefix", "export A=1\nexport\tB=2", {{"A", "1"}, {"B", "2"}}},
        DotenvCase{"name_starting_with_export", "exported=1", {{"exported", "1"}}},
        DotenvCase{"blanks_trimmed", "  A  =  spaced value  \t", {{"A", "spaced value"}}},
        DotenvCase{"empty_value", "A=\nB=  ", {{"A", ""}, {"B", ""}}},
        DotenvCase{"equals_in_value", "A=a=b", {{"A", "a=b"}}},
        DotenvCase{"inline_comment", "A=value # note\nB=v\t#note", {{"A", "value"}, {"B", "v"}}},
        DotenvCase{"hash_inside_word", "A=abc#def", {{"A", "abc#def"}}},
        DotenvCase{"only_comment_after_blank", "A= # nothing", {{"A", ""}}},
        DotenvCase{"single_quotes_literal", R"(A=' x # y \n ')", {{"A", R"( x # y \n )"}}},
        DotenvCase{"double_quote_escapes", R"(A="line\nnext \"q\" back\\ \x")", {{"A", "line\nnext \"q\" back\\ \\x"}}},
        DotenvCase{"quoted_then_comment", R"(A="x y" # note)", {{"A", "x y"}}},
        DotenvCase{"quoted_keeps_hash_and_spaces", R"(A=" a # b ")", {{"A", " a # b "}}},
        DotenvCase{"text_after_closing_quote", "A=\"x\" y\nB='x' y\nC=1", {{"C", "1"}}},
        DotenvCase{"unclosed_quotes", "A=\"open\nB='open\nC=1", {{"C", "1"}}},
        DotenvCase{"crlf", "A=1\r\nB=\"2\"\r\nC='3'\r\n", {{"A", "1"}, {"B", "2"}, {"C", "3"}}},
        DotenvCase{"byte_order_mark",
                   "\xEF\xBB\xBF"
                   "A=1",
                   {{"A", "1"}}},
        DotenvCase{"later_line_wins", "A=first\nB=b\nA=second", {{"A", "second"}, {"B", "b"}}},
        DotenvCase{"no_equals_skipped", "just words\nA=1", {{"A", "1"}}},
        DotenvCase{"invalid_names_skipped", "1A=x\nbad-name=y\n=z\nA.b_2=ok", {{"A.b_2", "ok"}}},
        DotenvCase{"invalid_utf8_line_skipped", "A=\xff\xfe\nB=2", {{"B", "2"}}},
        DotenvCase{"no_substitution", "A=1\nB=${A}\nC=\"$A\"", {{"A", "1"}, {"B", "${A}"}, {"C", "$A"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DotenvFiles, FirstFileWinsAndLaterFilesAddNames) {
  TempDir dir;
  // The repeated name separates two rules: inside one file the later line wins, between files the
  // earlier file wins. So near-later beats both near and far.
  dir.write("project/.env", "CORTECS_API_KEY=near\nCORTECS_API_KEY=near-later\n");
  dir.write(".env", "CORTECS_API_KEY=far\nELEVENLABS_API_KEY=far-eleven\n");
  // missing.env stands first to show that a file that cannot be opened does not end the search.
  // The last path climbs through .. to the outer .env.
  auto merged = read_dotenv_files({dir.path() / "project" / "missing.env", dir.path() / "project" / ".env",
                                   dir.path() / "project" / ".." / ".env"});
  // far-eleven gets in because the nearer file does not define that name: files are merged name by
  // name.
  EXPECT_THAT(merged, ElementsAre(Pair("CORTECS_API_KEY", "near-later"), Pair("ELEVENLABS_API_KEY", "far-eleven")));
}

TEST(DotenvFiles, NoneOpen) {
  TempDir dir;
  EXPECT_THAT(read_dotenv_files({dir.path() / ".env", dir.path() / "nowhere" / ".env"}), IsEmpty());
  EXPECT_THAT(read_dotenv_files({}), IsEmpty());
}

// --- resolving keys -----------------------------------------------------------------------------

struct ResolveCase {
  const char* name;
  // Keyed by provider id, like the result; the two maps that follow are keyed by variable name,
  // such as TENSORX_API_KEY.
  KeyMap stored;
  Map environment;
  Map dotenv;
  KeyMap expected;
};
void PrintTo(const ResolveCase& c, std::ostream* os) { *os << c.name; }

// The returned lookup owns a copy of the map, so a caller may pass a temporary that is gone before
// the lookup runs.
EnvLookup fake_environment(const Map& variables) {
  return [variables](std::string_view name) -> std::optional<std::string> {
    auto it = variables.find(std::string(name));
    // Unset must be nullopt and not an empty string: a variable that is set but blank blocks the
    // .env value, an unset one lets it through.
    if (it == variables.end()) return std::nullopt;
    return it->second;
  };
}

class ResolveKeys : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveKeys, Resolves) {
  const auto& c = GetParam();
  EXPECT_EQ(resolve_keys(c.stored, fake_environment(c.environment), c.dotenv), c.expected);
}

// A stored key that is not empty wins and keeps its spaces; otherwise the environment is asked,
// then the .env map, and their values are trimmed. With TENSORX_API_KEY set to three spaces and
// dot in the .env map, the result has no tensorx, because the blank variable still counts as set.
// A variable that is not UTF-8 counts as unset, so there dot is used. Trimming covers Unicode
// white space such as U+3000, not just ASCII blanks.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResolveKeys,
    ::testing::Values(
        ResolveCase{"nothing_anywhere", {}, {}, {}, {}},
        ResolveCase{"empty_stored_replaced_by_trimmed_environment",
                    {{"tensorx", ""}},
                    {{"TENSORX_API_KEY", " key "}},
                    {},
                    {{"tensorx", "key"}}},
        ResolveCase{"stored_kept_with_spaces",
                    {{"tensorx", " padded "}},
                    {{"TENSORX_API_KEY", "env"}},
                    {{"TENSORX_API_KEY", "dot"}},
                    {{"tensorx", " padded "}}},
        ResolveCase{
            "blank_environment_hides_dotenv", {}, {{"TENSORX_API_KEY", "   "}}, {{"TENSORX_API_KEY", "dot"}}, {}},
        ResolveCase{"blank_environment_leaves_empty_stored",
                    {{"tensorx", ""}},
                    {{"TENSORX_API_KEY", "\t"}},
                    {},
                    {{"tensorx", ""}}},
        ResolveCase{"environment_before_dotenv",
                    {},
                    {{"CORTECS_API_KEY", "env"}},
                    {{"CORTECS_API_KEY", "dot"}},
                    {{"cortecs", "env"}}},
        ResolveCase{"dotenv_when_unset_trimmed", {}, {}, {{"CORTECS_API_KEY", "  dot \t"}}, {{"cortecs", "dot"}}},
        ResolveCase{"invalid_utf8_environment_falls_back_to_dotenv",
                    {},
                    {{"ELEVENLABS_API_KEY", "k\xff"}},
                    {{"ELEVENLABS_API_KEY", "dot"}},
                    {{"elevenlabs", "dot"}}},
        ResolveCase{"invalid_utf8_environment_without_dotenv", {}, {{"ELEVENLABS_API_KEY", "k\xff"}}, {}, {}},
        ResolveCase{"unicode_white_space_trimmed",
                    {},
                    {{"TENSORX_API_KEY", "\u3000\u00A0\v\fkey\r\n\u2028"}},
                    {},
                    {{"tensorx", "key"}}},
        ResolveCase{"inner_spaces_kept", {}, {{"TENSORX_API_KEY", " a b "}}, {}, {{"tensorx", "a b"}}},
        ResolveCase{"provider_ids_not_variable_names", {}, {{"tensorx", "wrong"}}, {{"tensorx", "wrong"}}, {}},
        ResolveCase{"unknown_ids_kept_and_sources_mixed",
                    {{"other", " x "}, {"elevenlabs", "stored"}},
                    {{"TENSORX_API_KEY", "env"}, {"ELEVENLABS_API_KEY", "env-eleven"}},
                    {{"CORTECS_API_KEY", "dot"}},
                    {{"cortecs", "dot"}, {"elevenlabs", "stored"}, {"other", " x "}, {"tensorx", "env"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ResolveKeys, NumberMemberDropsStoredKeysButEnvironmentStillApplies) {
  // The number makes the parser return an empty map, so the stored tensorx key is lost and the
  // .env value takes its place.
  auto stored = parse_secrets_file(R"({"tensorx":"stored","cortecs":1})");
  auto keys = resolve_keys(stored, fake_environment({{"CORTECS_API_KEY", "env"}}), {{"TENSORX_API_KEY", "dot"}});
  EXPECT_EQ(keys, (KeyMap{{"cortecs", "env"}, {"tensorx", "dot"}}));
}

// --- the loader, against real files, working directory and environment --------------------------

class LoadSecrets : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_cwd_ = std::filesystem::current_path();
    // Keys set on the developer's machine would change the expected maps. The value is copied
    // before unsetenv, since the pointer from getenv need not stay valid once the environment
    // changes.
    for (const auto& provider : kProviders) {
      std::string name(provider.env);
      if (const char* value = std::getenv(name.c_str())) saved_env_[name] = value;
      ::unsetenv(name.c_str());
    }
  }
  void TearDown() override {
    // TearDown runs before dir_ is destroyed, so the process has left the temporary folder by
    // then.
    std::filesystem::current_path(saved_cwd_);
    for (const auto& provider : kProviders) {
      std::string name(provider.env);
      // A name absent from saved_env_ was unset before the test; unsetting it again also removes
      // what the test itself set.
      if (auto it = saved_env_.find(name); it != saved_env_.end()) {
        ::setenv(name.c_str(), it->second.c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

  TempDir dir_;

 private:
  std::filesystem::path saved_cwd_;
  Map saved_env_;
};

TEST_F(LoadSecrets, CombinesFileEnvironmentAndBothDotenvFiles) {
  const std::string stored = R"({"tensorx":"","elevenlabs":" stored "})";
  auto file = dir_.write("config/secrets.json", stored);
  dir_.write("work/project/.env", "CORTECS_API_KEY=near\n");
  dir_.write("work/.env", "CORTECS_API_KEY=far\nTENSORX_API_KEY=far-tensorx\nELEVENLABS_API_KEY=far-eleven\n");
  // The .env files are looked up from the working directory: first work/project, then its parent
  // work, so near comes before far.
  std::filesystem::current_path(dir_.path() / "work" / "project");
  ::setenv("TENSORX_API_KEY", " env-key ", 1);

  auto secrets = load_secrets(dir_.path() / "config");

  EXPECT_EQ(secrets->path, file);
  // The empty stored tensorx key is filled from the trimmed variable, the padded elevenlabs key
  // stays as stored and beats far-eleven, and cortecs comes from the nearer .env file.
  EXPECT_EQ(secrets->keys, (KeyMap{{"cortecs", "near"}, {"elevenlabs", " stored "}, {"tensorx", "env-key"}}));
  // Resolved keys live in memory only: the file keeps its empty tensorx entry, and the variable
  // keeps its spaces.
  EXPECT_EQ(files::read(file).value(), stored);
  EXPECT_STREQ(std::getenv("TENSORX_API_KEY"), " env-key ");
}

TEST_F(LoadSecrets, MissingConfigFolderCreatesNothing) {
  std::filesystem::current_path(dir_.path());
  ::setenv("ELEVENLABS_API_KEY", "env", 1);

  auto secrets = load_secrets(dir_.path() / "absent");

  // The path is set even though the folder is absent, and keys from the environment still arrive.
  EXPECT_EQ(secrets->path, dir_.path() / "absent" / "secrets.json");
  EXPECT_EQ(secrets->keys, (KeyMap{{"elevenlabs", "env"}}));
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "absent"));
}

}  // namespace
}  // namespace vorn::secrets
