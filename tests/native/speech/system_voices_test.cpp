// The system voices through a real speech-dispatcher with espeak-ng, started by the test and speaking
// into a null sink; and the translations between the pages' terms and speech-dispatcher's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include "speech/system_voices.hpp"
#include "support/eventually.hpp"
#include "support/speech_service.hpp"

namespace vorn::speech {
namespace {

using namespace std::chrono_literals;

TEST(SpeechRate, FollowsTheWebMultiplierOnEachSideOfNormal) {
  struct Case {
    double web;
    int speechd;
  };
  // 80, 170 and 449 words a minute are -100, 0 and 100: 0.5 of normal is 80 + 5 = 85 words.
  const Case cases[] = {{1, 0},  {0.95, -9},  {0.55, -85}, {0.5, -94}, {1.2, 12},
                        {2, 61}, {0.1, -100}, {10, 100},   {0, -100},  {std::nan(""), 0}};
  // Below normal, 90 words span the 100 steps; above it, 279 do. So 0.5 gives (85 - 170) / 90, or
  // -94, and 2 gives (340 - 170) / 279, or 61 after rounding. Results beyond either end are held
  // at -100 or 100, and NaN counts as normal speed.
  for (const auto& c : cases) EXPECT_EQ(speechd_rate(c.web), c.speechd) << c.web;
}

TEST(VoiceLanguages, ReadAsThePagesTagThem) {
  struct Case {
    std::string_view speechd, page;
  };
  const Case cases[] = {
      {"ja", "ja"}, {"en-US", "en-US"}, {"cmn", "zh-CN"}, {"yue", "zh-HK"}, {"cmn-LATN-PINYIN", "cmn-LATN-PINYIN"}};
  // Only whole known tags are translated: "cmn" becomes "zh-CN", but "cmn-LATN-PINYIN" passes
  // through unchanged although it begins the same way.
  for (const auto& c : cases) EXPECT_EQ(page_tag(c.speechd), c.page) << c.speechd;

  struct Match {
    std::string_view voice, language;
    bool speaks;
  };
  // The base language decides, whatever the region, the letter case or the separator: "ja_JP" and
  // "JA" both speak "ja-JP", and a "zh-HK" voice counts for "zh-CN".
  const Match matches[] = {{"ja", "ja-JP", true},    {"ja_JP", "ja-JP", true}, {"en-GB", "en-US", true},
                           {"zh-HK", "zh-CN", true}, {"JA", "ja-JP", true},    {"de", "ja-JP", false},
                           {"nb", "fil-PH", false},  {"eo", "eo", true}};
  for (const auto& m : matches)
    EXPECT_EQ(speaks_language(m.voice, m.language), m.speaks) << m.voice << " " << m.language;
}

// Every text's outcome as `speak` reports it, in order of arrival.
struct Outcomes {
  // Guards seen, since a text may report its end while the test is polling now().
  std::mutex lock;
  std::vector<std::pair<std::string, bool>> seen;
  Finished of(std::string label) {
    return [this, label](bool ended) {
      std::lock_guard guard(lock);
      seen.emplace_back(label, ended);
    };
  }
  // Hands out a copy, so the caller can compare or sort it without holding the lock.
  std::vector<std::pair<std::string, bool>> now() {
    std::lock_guard guard(lock);
    return seen;
  }
};

// One speech service is shared by the whole suite, while each test gets its own SystemVoices and
// its own outcomes. The module log is shared too and keeps growing from test to test.
class SystemVoicesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    service_ = new testing::SpeechService();
    // Runs before the first fixture is built, so each SystemVoices finds this address in the
    // environment and talks to the test's service rather than to the user's own.
    if (service_->ready()) ::setenv("SPEECHD_ADDRESS", service_->address().c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }
  void SetUp() override {
    if (!service_->ready()) GTEST_SKIP() << "pulseaudio or speech-dispatcher missing";
  }
  std::string module_log() const {
    std::ifstream in(service_->module_log());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // What the module logged for one text: from its request to the next text's.
  std::string module_log_of(const std::string& text) const {
    auto log = module_log();
    auto start = log.find("|<speak>" + text + "</speak>|");
    if (start == std::string::npos) return "";
    // For the last text logged there is no later request: find gives npos, the length becomes
    // huge, and substr cuts it off at the end of the log.
    return log.substr(start, log.find("Requested data", start) - start);
  }

  static testing::SpeechService* service_;
  SystemVoices voices_;
  Outcomes outcomes_;
};

testing::SpeechService* SystemVoicesTest::service_ = nullptr;

std::vector<std::string> names(const std::vector<Voice>& voices) {
  std::vector<std::string> out;
  for (const auto& voice : voices) out.push_back(voice.name);
  return out;
}

TEST_F(SystemVoicesTest, ListsTheVoicesOfALanguageOnly) {
  struct Case {
    std::string tag, voice, lang;  // a voice expected, and every voice's tag base
  };
  const Case cases[] = {{"ja-JP", "Japanese", "ja"},
                        {"de-DE", "German", "de"},
                        {"zh-CN", "Chinese (Mandarin, latin as English)", "zh"},
                        {"zh-HK", "Chinese (Cantonese)", "zh"}};
  for (const auto& c : cases) {
    auto found = voices_.voices(c.tag);
    ASSERT_TRUE(found) << found.error().message;
    auto listed = names(*found);
    EXPECT_NE(std::find(listed.begin(), listed.end(), c.voice), listed.end()) << c.tag;
    // A prefix check, because regions may differ: both Chinese rows accept Mandarin and Cantonese
    // voices, as long as the tag starts with "zh".
    for (const auto& voice : *found) EXPECT_TRUE(voice.lang.starts_with(c.lang)) << c.tag << ": " << voice.name;
  }
  // Filipino has no espeak-ng voice.
  auto none = voices_.voices("fil-PH");
  // A language without voices is a success with an empty list, not an error.
  ASSERT_TRUE(none);
  EXPECT_EQ(names(*none), std::vector<std::string>{});
}

TEST_F(SystemVoicesTest, ReportsTheEndOfEachTextWithTheVoiceAskedFor) {
  ASSERT_TRUE(voices_.speak({"旅人", "ja-JP", "Japanese", 1.2}, outcomes_.of("ja")));
  ASSERT_TRUE(voices_.speak({"Guten Tag", "de-DE", "German", 0.95}, outcomes_.of("de")));
  // No voice named: speech-dispatcher picks one by the tag.
  ASSERT_TRUE(voices_.speak({"Magandang araw", "fil-PH", std::nullopt, 1}, outcomes_.of("fil")));
  ASSERT_TRUE(testing::eventually([&] { return outcomes_.now().size() == 3; }, 2min));
  using Seen = std::vector<std::pair<std::string, bool>>;
  // The order matters here: the texts were queued without waiting, and must end one after another
  // as they were given, each with true for spoken to its end.
  EXPECT_EQ(outcomes_.now(), (Seen{{"ja", true}, {"de", true}, {"fil", true}}));
  auto log = module_log();
  // An outcome of true does not tell which voice spoke, so the module's log has to show that the
  // named one was set.
  EXPECT_NE(log.find("set synthesis voice to Japanese"), std::string::npos) << log;
  EXPECT_NE(log.find("set synthesis voice to German"), std::string::npos) << log;
}

// The same voice is asked for before and after a text that names none. It must be set anew for the
// third text, even though it was the last one chosen by name.
TEST_F(SystemVoicesTest, AChosenVoiceSpeaksAgainAfterATextWithoutOne) {
  ASSERT_TRUE(voices_.speak({"eins", "de-DE", "German+Annie", 1}, outcomes_.of("1")));
  ASSERT_TRUE(voices_.speak({"isa", "fil-PH", std::nullopt, 1}, outcomes_.of("2")));
  ASSERT_TRUE(voices_.speak({"drei", "de-DE", "German+Annie", 1}, outcomes_.of("3")));
  ASSERT_TRUE(testing::eventually([&] { return outcomes_.now().size() == 3; }, 2min));
  // The full stop after the name makes the match cover the whole name, not just the beginning of a
  // longer one.
  EXPECT_NE(module_log_of("drei").find("set synthesis voice to German+Annie."), std::string::npos) << module_log();
  EXPECT_EQ(module_log_of("isa").find("Successfully set synthesis voice"), std::string::npos) << module_log();
}

TEST_F(SystemVoicesTest, StopEndsTheTextSpokenAndTheQueuedOnesWithoutAnEnd) {
  std::string long_text;
  // Forty sentences keep the first text going long enough for the second to queue behind it and
  // for stop to arrive before either is finished.
  for (int i = 0; i < 40; ++i) long_text += "Dies ist ein langer Satz, der lange dauert. ";
  ASSERT_TRUE(voices_.speak({long_text, "de-DE", "German", 1}, outcomes_.of("speaking")));
  ASSERT_TRUE(voices_.speak({"Danach", "de-DE", "German", 1}, outcomes_.of("queued")));
  ASSERT_TRUE(voices_.stop());
  ASSERT_TRUE(testing::eventually([&] { return outcomes_.now().size() == 2; }, 2min));
  auto seen = outcomes_.now();
  // The two may report in either order after a stop, so they are sorted by label before the
  // comparison: "queued" comes before "speaking".
  std::sort(seen.begin(), seen.end());
  using Seen = std::vector<std::pair<std::string, bool>>;
  EXPECT_EQ(seen, (Seen{{"queued", false}, {"speaking", false}}));
  // The connection lives on for the next text.
  ASSERT_TRUE(voices_.speak({"Weiter", "de-DE", std::nullopt, 1}, outcomes_.of("next")));
  ASSERT_TRUE(testing::eventually([&] { return outcomes_.now().size() == 3; }, 2min));
  // Only the newest outcome is looked at; true shows that the earlier stop does not cut off a text
  // given after it.
  EXPECT_EQ(outcomes_.now().back(), (std::pair<std::string, bool>{"next", true}));
}

TEST_F(SystemVoicesTest, TextsStillPendingEndUnspokenWhenTheVoicesGo) {
  std::string long_text;
  for (int i = 0; i < 40; ++i) long_text += "これは長い文です。";
  {
    // Lives in a block of its own, so that it is destroyed with its text still unfinished while
    // outcomes_ is there to take the report.
    SystemVoices closing;
    ASSERT_TRUE(closing.speak({long_text, "ja-JP", "Japanese", 1}, outcomes_.of("pending")));
  }
  using Seen = std::vector<std::pair<std::string, bool>>;
  // Checked at once, without polling: the report must have arrived by the time the destructor
  // returns, exactly once and with false.
  EXPECT_EQ(outcomes_.now(), (Seen{{"pending", false}}));
}

}  // namespace
}  // namespace vorn::speech
