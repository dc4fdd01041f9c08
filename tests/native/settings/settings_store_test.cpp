/*
 * Pins down the settings document: how patches merge into it, the exact text saved to disk, and
 * what loading and the typed readers do with unusual content. A store is built from a path and a
 * starting document; update merges a patch in memory and then saves, so a failed save leaves
 * memory ahead of the file. load_settings builds a store from a folder and moves a file that is
 * not JSON aside, which take_kept_aside then reports once. The tests work on real temporary
 * folders and compare both the snapshot and the files.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "core/files.hpp"
#include "settings/settings_store.hpp"
#include "support/temp_folder.hpp"

namespace fs = std::filesystem;
using vorn::json;
using vorn::settings::SettingsStore;

namespace {

using vorn::testing::TempFolder;

// The marker makes a failed read show up as a plain text difference in the comparison instead of
// an exception.
std::string read_text(const fs::path& p) { return vorn::files::read(p).value_or("<missing>"); }

}  // namespace

// Objects merge key by key at any depth shown here: {"b":{"c":1,"d":2}} patched with {"b":{"c":5}}
// keeps d. Arrays are replaced whole, so [1,2,3] with [9] gives [9]. A null is stored as a value
// and does not delete the key, unlike in JSON Merge Patch. The last case shows that merge_json
// itself accepts a patch that is not an object; the refusal sits in SettingsStore::update.
TEST(MergeJson, ObjectsMergeEverythingElseReplaces) {
  struct Case {
    const char* target;
    const char* patch;
    const char* expected;
  } cases[] = {
      {R"({"ui":{"theme":"dark","zoom":1}})", R"({"ui":{"theme":"light"}})", R"({"ui":{"theme":"light","zoom":1}})"},
      {R"({"ui":{"theme":"dark"}})", R"({"ui":3})", R"({"ui":3})"},
      {R"({"ui":{"theme":"dark"}})", R"({"ui":null})", R"({"ui":null})"},
      {R"({"list":[1,2,3]})", R"({"list":[9]})", R"({"list":[9]})"},
      {R"({"a":1})", R"({"b":{"c":{"d":true}}})", R"({"a":1,"b":{"c":{"d":true}}})"},
      {R"({"a":{"b":{"c":1,"d":2}}})", R"({"a":{"b":{"c":5}}})", R"({"a":{"b":{"c":5,"d":2}}})"},
      {R"({"a":"text"})", R"({"a":{"b":1}})", R"({"a":{"b":1}})"},
      {R"({"a":1})", R"(42)", R"(42)"},
  };
  for (const auto& c : cases) {
    // merge_json changes its first argument in place, so the target is parsed afresh for each
    // case.
    json target = json::parse(c.target);
    vorn::settings::merge_json(target, json::parse(c.patch));
    EXPECT_EQ(target, json::parse(c.expected)) << c.target << " + " << c.patch;
  }
}

TEST(SettingsStore, SavesTheExactFileForm) {
  TempFolder dir;
  SettingsStore store(dir.path() / "settings.json", json::object());
  // The keys are out of order on purpose: the file must list them sorted, at the nested level too.
  // 1.0 must keep its fraction, and 18446744073709551615, the largest unsigned 64-bit value, must
  // not pass through a double, which would round it.
  auto patch = json::parse(R"({"zeta":{"b":[1,{"x":"é \"q\" \\"}],"a":{}},"alpha":0.9,"one":1.0,
                              "neg":-3,"big":18446744073709551615,"empty":[],"nul":null})");
  ASSERT_TRUE(store.update(patch));
  const char* expected =
      "{\n"
      "  \"alpha\": 0.9,\n"
      "  \"big\": 18446744073709551615,\n"
      "  \"empty\": [],\n"
      "  \"neg\": -3,\n"
      "  \"nul\": null,\n"
      "  \"one\": 1.0,\n"
      "  \"zeta\": {\n"
      "    \"a\": {},\n"
      "    \"b\": [\n"
      "      1,\n"
      "      {\n"
      "        \"x\": \"é \\\"q\\\" \\\\\"\n"
      "      }\n"
      "    ]\n"
      "  }\n"
      "}";
  // The comparison is byte for byte: two-space indent, é written as itself and not as an escape,
  // and no newline after the last brace.
  EXPECT_EQ(read_text(dir.path() / "settings.json"), expected);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);  // no temporary file
}

TEST(SettingsStore, EmptyDocumentIsTwoBraces) {
  TempFolder dir;
  SettingsStore store(dir.path() / "settings.json", json::object());
  ASSERT_TRUE(store.update(json::object()));
  EXPECT_EQ(read_text(dir.path() / "settings.json"), "{}");
}

TEST(SettingsStore, NonObjectPatchIsRefusedAndChangesNothing) {
  TempFolder dir;
  // The store starts with content in memory but no file on disk, so the missing file at the end
  // shows that a refused patch does not reach the save.
  SettingsStore store(dir.path() / "settings.json", json{{"targetLang", "de"}});
  for (const char* patch : {"5", "null", "[1]", "\"x\""}) {
    auto result = store.update(json::parse(patch));
    ASSERT_FALSE(result) << patch;
    EXPECT_EQ(result.error().message, "settings patch must be a JSON object");
  }
  EXPECT_EQ(store.snapshot(), (json{{"targetLang", "de"}}));
  EXPECT_FALSE(fs::exists(dir.path() / "settings.json"));
}

TEST(SettingsStore, FailedSaveKeepsTheMergeInMemoryAndTheOldFile) {
  // Root may write into a folder without write permission, so the save would succeed and the test
  // would prove nothing.
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  TempFolder dir;
  SettingsStore store(dir.path() / "settings.json", json::object());
  ASSERT_TRUE(store.update(json{{"a", 1}}));
  // Without write permission no new file can be created in the folder, while read and search
  // permission still let the test read the old one.
  fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
  auto result = store.update(json{{"b", 2}});
  ASSERT_FALSE(result);
  // 13 is EACCES on Linux, so the message must carry the system's reason and not just say that
  // saving failed.
  EXPECT_NE(result.error().message.find("os error 13"), std::string::npos) << result.error().message;
  // The merge happens before the save and is not rolled back: memory has a and b, the file still
  // has a alone.
  EXPECT_EQ(store.snapshot(), (json{{"a", 1}, {"b", 2}}));
  EXPECT_EQ(read_text(dir.path() / "settings.json"), "{\n  \"a\": 1\n}");
}

TEST(SettingsStore, FailedRenameKeepsTheMergeInMemoryAndLeavesNoTemporaryFile) {
  TempFolder dir;
  fs::create_directory(dir.path() / "settings.json");  // a folder in the way: the rename fails even for root
  fs::create_directory(dir.path() / "settings.json" / "child");
  SettingsStore store(dir.path() / "settings.json", json::object());
  auto result = store.update(json{{"a", 1}});
  ASSERT_FALSE(result);
  EXPECT_EQ(store.snapshot(), (json{{"a", 1}}));
  EXPECT_TRUE(fs::is_directory(dir.path() / "settings.json" / "child"));
  // The blocking folder is the single entry left, so the temporary file was removed after the
  // failed rename.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// Three outcomes are told apart. An object is loaded, and valid JSON of another kind or a blank
// file gives an empty object with the file left in place. Text that does not parse, including a
// cut-off object and invalid UTF-8, also gives an empty object, but the file is renamed so its
// content survives.
TEST(SettingsStore, LoadFallsBackToAnEmptyObjectAndKeepsAFileThatIsNotJson) {
  struct Case {
    const char* content;
    json expected;
    bool kept_aside;  // not JSON at all: moved aside so the first change cannot overwrite it
  } cases[] = {
      {R"({"b":1,"a":{"y":2,"x":1}})", json::parse(R"({"a":{"x":1,"y":2},"b":1})"), false},
      {"[1,2]", json::object(), false},
      {"\"text\"", json::object(), false},
      {"", json::object(), false},
      {" \n", json::object(), false},
      {"{broken", json::object(), true},
      {R"({"ui":{"theme":"dark"},"targetLang":"ja)", json::object(), true},
      {"{\"a\":\"\xff\"}", json::object(), true},
  };
  for (const auto& c : cases) {
    TempFolder dir;
    // The temporary stream closes at the end of this statement, so the content is on disk before
    // load_settings reads it.
    std::ofstream(dir.path() / "settings.json") << c.content;
    auto store = vorn::settings::load_settings(dir.path());
    EXPECT_EQ(store->snapshot(), c.expected) << c.content;
    auto kept = store->take_kept_aside();
    EXPECT_EQ(kept.has_value(), c.kept_aside) << c.content;
    if (kept) {
      EXPECT_EQ(kept->parent_path(), dir.path());
      EXPECT_TRUE(kept->filename().string().starts_with("settings.json.broken-")) << *kept;
      EXPECT_EQ(read_text(*kept), c.content);
      EXPECT_FALSE(fs::exists(dir.path() / "settings.json"));
      EXPECT_FALSE(store->take_kept_aside()) << "told once";
      // The first change writes a new file beside the kept one.
      ASSERT_TRUE(store->update(json{{"onboarded", true}}));
      EXPECT_EQ(read_text(*kept), c.content);
    } else {
      EXPECT_EQ(read_text(dir.path() / "settings.json"), c.content);  // loading writes nothing
    }
  }
  TempFolder missing;
  EXPECT_EQ(vorn::settings::load_settings(missing.path())->snapshot(), json::object());
}

// Values are not converted between kinds: 2500.0 is not an integer and "2500" is not a number, so
// u64 returns the default for both. The paths are JSON Pointers, where ~1 stands for / and ~0 for
// ~.
TEST(SettingsStore, ReadersTakeOnlyTheirKindElseTheDefault) {
  SettingsStore store("/nonexistent/settings.json", json::parse(R"({
    "encounters": {"intervalMs": 2500, "frac": 2500.0, "neg": -5, "text": "2500", "nul": null,
                   "enabled": "true", "on": true},
    "capture": {"monitorId": 4294967295, "tooBig": 4294967296},
    "ocr": {"minTextHeight": 12.5},
    "targetLang": 7, "a/b": {"~c": "slash"}, "list": [10, 20]
  })"));
  EXPECT_EQ(store.u64("/encounters/intervalMs", 1), 2500u);
  for (const char* p : {"/encounters/frac", "/encounters/neg", "/encounters/text", "/encounters/nul", "/missing"})
    EXPECT_EQ(store.u64(p, 77), 77u) << p;
  EXPECT_TRUE(store.boolean("/encounters/on", false));
  EXPECT_FALSE(store.boolean("/encounters/enabled", false));
  EXPECT_EQ(store.string("/targetLang"), std::nullopt);
  // 4294967295 is the largest value that fits in 32 bits; one more gives nullopt instead of
  // wrapping to 0.
  EXPECT_EQ(store.u32("/capture/monitorId"), 4294967295u);
  EXPECT_EQ(store.u32("/capture/tooBig"), std::nullopt);
  EXPECT_FLOAT_EQ(*store.number("/ocr/minTextHeight"), 12.5f);
  EXPECT_EQ(store.string("/a~1b/~0c"), "slash");
  EXPECT_EQ(store.lookup("/list/1"), json(20));
  // JSON Pointer forbids leading zeros in an array index, so 01 does not find element 1. Index 2
  // is past the end of a list of two, and a path that is not empty must start with a slash.
  EXPECT_EQ(store.lookup("/list/01"), std::nullopt);
  EXPECT_EQ(store.lookup("/list/2"), std::nullopt);
  EXPECT_EQ(store.lookup("list"), std::nullopt);
  // The empty pointer names the whole document.
  EXPECT_EQ(store.lookup(""), store.snapshot());
}
