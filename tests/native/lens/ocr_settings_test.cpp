/*
 * Checks how the OCR switches, the target language and the engine warm-up follow from a settings
 * document held in memory. Each test wraps a JSON literal in a store and compares what the lens
 * functions return for it. The warm-up test puts its own work function in place and waits for it
 * to report the language tags and the priority it ran at.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "core/thread_priority.hpp"
#include "lens/ocr_settings.hpp"
#include "ocr/warmup.hpp"

namespace vorn::lens {
namespace {

using Tags = std::vector<std::string>;

// The document comes straight from the argument, and the path names a place not expected to exist,
// so the tests need no real settings file.
settings::SettingsStore store(json document) {
  return settings::SettingsStore("/nonexistent/settings.json", std::move(document));
}

TEST(OcrSettings, ReadFromTheSettingsWithTheirDefaults) {
  struct Case {
    const char* name;
    json document;
    ocr::OcrSettings expected;
  };
  const std::vector<Case> cases{
      {"empty", json::object(), {true, true, 0.0f}},
      {"all_set",
       {{"ocr", {{"accurate", false}, {"minTextHeight", 7.5}, {"languageCorrection", false}}}},
       {false, false, 7.5f}},
      // Only JSON booleans and numbers count; anything else is the default.
      {"text_and_numbers",
       {{"ocr", {{"accurate", "false"}, {"languageCorrection", 0}, {"minTextHeight", "12"}}}},
       {true, true, 0.0f}},
      {"nulls",
       {{"ocr", {{"accurate", nullptr}, {"languageCorrection", nullptr}, {"minTextHeight", nullptr}}}},
       {true, true, 0.0f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = ocr_settings(store(c.document));
    EXPECT_EQ(read.accurate, c.expected.accurate);
    EXPECT_EQ(read.language_correction, c.expected.language_correction);
    // Exact comparison of floats holds here because 0 and 7.5 have exact binary forms.
    EXPECT_EQ(read.min_text_height, c.expected.min_text_height);
  }
  // Japanese reads accurately whatever the setting says.
  auto off = store({{"ocr", {{"accurate", false}}}});
  EXPECT_TRUE(ocr_options(off, "ja").accurate);
  EXPECT_FALSE(ocr_options(off, "fr").accurate);
  EXPECT_EQ(ocr_options(off, "fr").langs, (Tags{"fr-FR", "en-US"}));
}

TEST(TargetLang, StringOrJapanese) {
  EXPECT_EQ(target_lang(store(json::object())), "ja");
  EXPECT_EQ(target_lang(store(json{{"targetLang", nullptr}})), "ja");
  EXPECT_EQ(target_lang(store(json{{"targetLang", 5}})), "ja");
  // An empty string is still a string, so it is kept as it is; only a missing or non-string value
  // falls back to "ja".
  EXPECT_EQ(target_lang(store(json{{"targetLang", ""}})), "");
  EXPECT_EQ(target_lang(store(json{{"targetLang", "ko"}})), "ko");
}

// A read waits for the warm-up: below the read's priority the first Lens would wait behind a game too.
TEST(OcrWarmUp, WarmsTheTargetLanguagesTagsAtTheReadsPriority) {
  std::mutex lock;
  std::condition_variable arrived;
  std::optional<Tags> warmed;
  std::optional<int> nice;
  ocr::set_warm_up_work([&](const Tags& languages) {
    std::lock_guard guard(lock);
    warmed = languages;
    // Nice values run from -20 to 19, so -100 marks a failed read and cannot match the expected
    // value.
    nice = this_thread_nice().value_or(-100);
    arrived.notify_all();
  });
  const int ours = this_thread_nice().value_or(0);
  spawn_ocr_warmup(store(json{{"targetLang", "ko"}}));
  std::unique_lock guard(lock);
  // The predicate also covers work that finished before this wait began, when its notification
  // would have gone unheard.
  EXPECT_TRUE(arrived.wait_for(guard, std::chrono::seconds(30), [&] { return warmed.has_value(); }));
  guard.unlock();
  // The work function refers to locals of this test, so it is taken out before they go.
  ocr::set_warm_up_work(nullptr);
  EXPECT_EQ(warmed, (Tags{"ko-KR", "en-US"}));
  // A larger nice value means a lower priority. If the tests themselves run at a nicer level than
  // kReadNice, the warm-up is expected to stay at that level, hence the larger of the two.
  EXPECT_EQ(nice, std::max(ours, kReadNice));
}

}  // namespace
}  // namespace vorn::lens
