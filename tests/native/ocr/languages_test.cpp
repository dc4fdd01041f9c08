/*
 * Tests how a language code becomes OCR tags, Tesseract data names, package offers and reading
 * options, and how results are written as JSON and the engine is warmed up. The language tests are
 * mostly tables of codes with the expected answer, run against a folder of placeholder data files.
 * The warm-up tests swap in their own work through set_warm_up_work, then check logging, mutual
 * exclusion with other warm-ups and reads, and thread priority. The data folder, the warm-up work
 * and the log target outlive the objects a test creates, so tests that change them put them back
 * at the end.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/json.hpp"
#include "core/log.hpp"
#include "ocr/engine.hpp"
#include "ocr/languages.hpp"
#include "ocr/ocr_result.hpp"
#include "ocr/engines.hpp"
#include "ocr/warmup.hpp"
#include "ocr_neural/neural_engine.hpp"
#include "models_folder.hpp"
#include "support/temp_folder.hpp"

namespace vorn::ocr {
namespace {

namespace fs = std::filesystem;
using Tags = std::vector<std::string>;

TEST(OcrTags, FixedTableThenEnglish) {
  struct Case {
    std::string code;
    Tags tags;
  };
  // The lookup is case-sensitive: "ja" becomes "ja-JP", while "JA" has no row and passes through
  // unchanged, as does the empty code. English is appended as a fallback, but not a second time
  // when the first tag is already "en-US".
  const std::vector<Case> cases{
      {"ja", {"ja-JP", "en-US"}},     {"en", {"en-US"}},
      {"en-US", {"en-US"}},           {"en-GB", {"en-GB", "en-US"}},
      {"JA", {"JA", "en-US"}},        {"", {"", "en-US"}},
      {"yue", {"yue-Hant", "en-US"}}, {"zh-Hant", {"zh-Hant", "en-US"}},
      {"nb", {"no-NO", "en-US"}},     {"no", {"no-NO", "en-US"}},
      {"vi", {"vi-VN", "en-US"}},     {"zh", {"zh-Hans", "en-US"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ocr_tags_for(c.code), c.tags) << "'" << c.code << "'";
}

TEST(OcrTags, TesseractDataComesOnlyFromTheTable) {
  struct Case {
    std::string tag;
    std::optional<std::string_view> data;
  };
  // Both a full tag and a bare code can find data, but the match is exact. "JA", a path, and even
  // the data name "jpn" yield nullopt, so text from outside the table never turns into a file
  // name.
  const std::vector<Case> cases{
      {"ja-JP", "jpn"},        {"ja", "jpn"},    {"en-US", "eng"},     {"zh-Hans", "chi_sim"},
      {"yue-Hant", "chi_tra"}, {"no-NO", "nor"}, {"JA", std::nullopt}, {"../../etc/passwd", std::nullopt},
      {"jpn", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(traineddata_for(c.tag), c.data) << c.tag;
  // The underscore in the data name becomes a hyphen in the package name.
  EXPECT_EQ(debian_package_for("chi_sim"), "tesseract-ocr-chi-sim");
  EXPECT_EQ(debian_package_for("jpn"), "tesseract-ocr-jpn");
}

// Points the Tesseract data lookup at a temporary folder for one test at a time. The folder is
// declared before the path taken from it, because members are initialised in declaration order.
class InstalledData : public ::testing::Test {
 protected:
  // A language-data folder of our own: Japanese and English installed, nothing else.
  void SetUp() override {
    // The files hold a single "x", so tests on this fixture can check which data is present but
    // can't read text with it. "osd" is there to show that a data file which is no language stays
    // out of the listed languages.
    for (auto name : {"jpn", "eng", "osd"}) std::ofstream(dir / (std::string(name) + ".traineddata")) << "x";
    set_tessdata_dir(dir);
  }
  // An empty path takes the setting off the temporary folder, which is deleted when the fixture is
  // destroyed.
  void TearDown() override { set_tessdata_dir({}); }
  testing::TempFolder folder{"vorn-tessdata"};
  fs::path dir = folder.path();
};

TEST_F(InstalledData, SupportCountsEveryEngineThatReadsAndOffersWhatDebianCarries) {
  struct Case {
    std::string code;
    bool without_neural, with_neural;  // supported, with the neural engine's files absent and present
    bool installable;
    std::string locale;
    std::optional<std::string> package;  // what the learner is told to install
  };
  const std::vector<Case> cases{
      {"ja", true, true, true, "ja-JP", "tesseract-ocr-jpn"},
      {"en-GB", true, true, true, "en-GB", "tesseract-ocr-eng"},  // the base language is installed
      {"zh", false, true, true, "zh-Hans",
       "tesseract-ocr-chi-sim"},  // the Chinese recogniser reads it without Tesseract's data
      {"fr", false, true, true, "fr-FR", "tesseract-ocr-fra"},  // the English recogniser reads Latin script
      {"zh-Hant", false, false, true, "zh-Hant", "tesseract-ocr-chi-tra"},
      {"ru", false, false, true, "ru-RU", "tesseract-ocr-rus"},
      {"yue", false, false, false, "yue-Hant", std::nullopt},
      {"th", false, false, false, "th-TH", std::nullopt},
      {"vi", false, false, false, "vi-VN", std::nullopt},
      {"ko", false, false, true, "ko-KR", "tesseract-ocr-kor"},
      {"ZH", false, false, true, "ZH",
       "tesseract-ocr-chi-sim"},  // no row of its own; the base is lower-cased for the offer
      {"xx", false, false, false, "xx", std::nullopt},
  };
  // Runs the whole table for one state of the neural engine. Only `supported` may differ between
  // the two states; the package offer and locale must stay the same, even for a language that
  // already reads.
  auto check = [&](bool neural) {
    for (const auto& c : cases) {
      auto s = ocr_support_for(c.code);
      EXPECT_EQ(s.supported, neural ? c.with_neural : c.without_neural) << c.code << (neural ? " with" : " without");
      EXPECT_EQ(s.installable, c.installable) << c.code;
      EXPECT_EQ(s.locale, c.locale) << c.code;
      EXPECT_EQ(s.package, c.package) << c.code;
    }
  };
  {
    // The empty models folder counts only inside this block, so the checks after it see the real
    // neural files again, if there are any.
    testing::ModelsFolder none(testing::ModelsFolder::empty());
    check(false);
    EXPECT_EQ(serialize_support(ocr_support_for("zh")),
              R"({"supported":false,"installable":true,"locale":"zh-Hans","package":"tesseract-ocr-chi-sim"})");
    // "en-GB" is supported through the English data, yet the list names that data once, as
    // "en-US".
    EXPECT_EQ(installed_ocr_languages(), (Tags{"ja-JP", "en-US"}));
  }
  EXPECT_EQ(serialize_support(ocr_support_for("ja")),
            R"({"supported":true,"installable":true,"locale":"ja-JP","package":"tesseract-ocr-jpn"})");
  // The checks without the neural engine have already run by now; skipping leaves out only the
  // second pass over the table.
  if (!ocr_neural::built_with_onnxruntime() || !ocr_neural::locate_folder())
    GTEST_SKIP() << "the neural engine's files are missing: run scripts/setup";
  check(true);
  auto listed = installed_ocr_languages();
  // A superset match, since the neural recognisers add further languages to the list. Korean and
  // Traditional Chinese must stay out: neither recogniser covers them and their Tesseract data
  // isn't in the folder.
  EXPECT_THAT(listed, ::testing::IsSupersetOf({"ja-JP", "en-US", "zh-Hans", "fr-FR", "de-DE"}));
  EXPECT_THAT(listed, ::testing::Not(::testing::Contains("ko-KR")));
  EXPECT_THAT(listed, ::testing::Not(::testing::Contains("zh-Hant")));
}

TEST_F(InstalledData, LanguageSetsJoinWhatIsInstalledAndNameThePackagesOtherwise) {
  EXPECT_EQ(*language_set_for({"ja-JP", "en-US"}), "jpn+eng");
  EXPECT_EQ(*language_set_for({"ko-KR", "en-US"}), "eng");  // read with English, as the tags allow
  // Both tags lead to "eng", which must appear once rather than as "eng+eng".
  EXPECT_EQ(*language_set_for({"en-GB", "en-US"}), "eng");
  // With no data for either tag there is no set to fall back on, so the result is an error that
  // names the tags asked for and the packages to install, in tag order.
  auto none = language_set_for({"ko-KR", "zh-Hans"});
  ASSERT_FALSE(none);
  EXPECT_THAT(none.error().message, ::testing::StartsWith("No Tesseract language data for [\"ko-KR\", \"zh-Hans\"]"));
  EXPECT_THAT(none.error().message,
              ::testing::EndsWith("Install the Debian package tesseract-ocr-kor tesseract-ocr-chi-sim."));
}

TEST(OcrOptions, FollowTheSettingsValuesAndTheLanguage) {
  auto options = ocr_options(OcrSettings{}, "fr");
  EXPECT_EQ(options.langs, (Tags{"fr-FR", "en-US"}));
  EXPECT_TRUE(options.accurate);
  EXPECT_TRUE(options.language_correction);
  EXPECT_EQ(options.min_text_height, 0.0f);

  OcrSettings off{.accurate = false, .language_correction = false, .min_text_height = 7.5f};
  EXPECT_TRUE(ocr_options(off, "ja").accurate);  // Japanese always prefers accurate reading
  EXPECT_FALSE(ocr_options(off, "fr").accurate);
  EXPECT_FALSE(ocr_options(off, "fr").language_correction);
  EXPECT_EQ(ocr_options(off, "fr").min_text_height, 7.5f);
}

TEST(OcrResultJson, DeclaredAndSortedOrders) {
  OcrResult r;
  r.width = 1000;
  r.height = 500;
  r.elapsed_ms = 42;
  r.lines.push_back({"ab", 1.0f, {0.1f, 0.1f, 0.5f, 0.06f}, {{0.1f, 0.1f, 0.03f, 0.06f}, {0, 0, 0, 0}}});
  // JSON has no infinity, so the third number of the second character's box must come out as null,
  // keeping the box at four entries.
  r.lines[0].chars[1][2] = std::numeric_limits<float>::infinity();
  std::string declared;
  serialize_ocr_result(r, declared);
  EXPECT_EQ(
      declared,
      R"({"width":1000,"height":500,"lines":[{"text":"ab","conf":1.0,"bbox":[0.1,0.1,0.5,0.06],"chars":[[0.1,0.1,0.03,0.06],[0.0,0.0,null,0.0]]}],"elapsedMs":42,"engine":"tesseract"})");
  std::string sorted;
  // Keys are sorted at each level, inside a line as well as at the top, while array elements keep
  // their order.
  serialize_ocr_result_sorted(r, sorted);
  EXPECT_EQ(
      sorted,
      R"({"elapsedMs":42,"engine":"tesseract","height":500,"lines":[{"bbox":[0.1,0.1,0.5,0.06],"chars":[[0.1,0.1,0.03,0.06],[0.0,0.0,null,0.0]],"conf":1.0,"text":"ab"}],"width":1000})");
  // Both read back as JSON with the same content.
  EXPECT_EQ(json::parse(declared), json::parse(sorted));
  std::string f;
  // Floats are written with just enough digits to read back as the same float, which is why 0.1f
  // above appears as 0.1 and not as its longer double value.
  write_f32(f, 0.12345679f);
  EXPECT_EQ(f, "0.12345679");
}

TEST(Warmup, PictureAndDurationText) {
  auto p = warm_up_picture();
  ASSERT_EQ(p.width, 320u);
  ASSERT_EQ(p.height, 80u);
  // Reads the red byte of a pixel: rows of 320 pixels, four bytes each. The probes pin the edges
  // of the dark bar: x = 20 and 299 and y = 38 and 41 are inside it, x = 19 and y = 42 are
  // outside.
  auto at = [&](std::uint32_t x, std::uint32_t y) { return p.rgba[(size_t(y) * 320 + x) * 4]; };
  EXPECT_EQ(at(20, 38), 0);
  EXPECT_EQ(at(299, 41), 0);
  EXPECT_EQ(at(19, 38), 255);
  EXPECT_EQ(at(20, 42), 255);
  EXPECT_EQ(p.rgba[(size_t(40) * 320 + 100) * 4 + 3], 255);
  using std::chrono::nanoseconds;
  // The largest unit that leaves a whole part of at least 1 is chosen and trailing zeros are
  // dropped: 1,204,518,000 ns is 1.204518 s, and 640,926,100 ns stays in milliseconds as 640.9261.
  EXPECT_EQ(format_duration(nanoseconds(1'204'518'000)), "1.204518s");
  EXPECT_EQ(format_duration(nanoseconds(640'926'100)), "640.9261ms");
  EXPECT_EQ(format_duration(nanoseconds(12'000)), "12µs");
  EXPECT_EQ(format_duration(nanoseconds(999)), "999ns");
  EXPECT_EQ(format_duration(nanoseconds(0)), "0ns");
}

TEST(Warmup, LogsOneLineWithTheTagsAndTheTime) {
  const testing::TempFolder temp("vorn-warmup-log");
  const auto file = temp / "warmup.log";
  log::init_with(log::parse_filter("info"), log::Style::Never, file);
  set_warm_up_work([](const Tags&) {});
  warm_up({"ja-JP", "en-US"});
  // Clearing the replacement brings the engine's own work back for later tests.
  set_warm_up_work(nullptr);
  log::init_with(log::parse_filter("warn"), log::Style::Never, {});
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(
      lines[0],
      ::testing::ContainsRegex(
          R"(INFO +vorn_lib::lens\] OCR warm-up for \["ja-JP", "en-US"\] took [0-9]+(\.[0-9]+)?(s|ms|µs|ns)$)"));
}

TEST(Warmup, ReplacementWorkRunsInsteadOfTheEngine) {
  Tags seen;
  set_warm_up_work([&](const Tags& tags) { seen = tags; });
  warm_up({"ja-JP", "en-US"});
  // The work holds a reference to `seen`, so it has to be removed before this test returns.
  set_warm_up_work(nullptr);
  EXPECT_EQ(seen, (Tags{"ja-JP", "en-US"}));
}

TEST(Warmup, RunsOneAtATime) {
  std::mutex lock;
  std::condition_variable changed;
  int active = 0, most = 0;
  set_warm_up_work([&](const Tags&) {
    std::unique_lock guard(lock);
    // Records the highest overlap. If two ran together, the first would release the lock while
    // waiting, the second would raise `active` to 2, and `most` would keep that value. Run in
    // turn, each waits out its second alone and `most` stays 1.
    most = std::max(most, ++active);
    changed.notify_all();
    // Each waits a while for another to join it; one at a time, none can.
    changed.wait_for(guard, std::chrono::seconds(1), [&] { return active > 1; });
    --active;
  });
  std::thread first([] { warm_up({"en"}); }), second([] { warm_up({"ja"}); });
  first.join();
  second.join();
  set_warm_up_work(nullptr);
  EXPECT_EQ(most, 1);
}

TEST(Warmup, AReadWaitsForAWarmUpInProgress) {
  // With no neural model files to find, the read below goes to Tesseract.
  testing::ModelsFolder tesseract_only{testing::ModelsFolder::empty()};
  std::mutex lock;
  std::condition_variable changed;
  bool read = false, read_during_warm_up = false;
  std::thread reader;
  // The reader starts from inside the warm-up, so the warm-up is certain to be in progress when
  // recognize is called.
  set_warm_up_work([&](const Tags&) {
    reader = std::thread([&] {
      OcrOptions options;
      options.langs = {"en-US"};
      (void)recognize(warm_up_picture(), options);
      std::lock_guard guard(lock);
      read = true;
      changed.notify_all();
    });
    // Side by side with the warm-up, the read would end well within this.
    std::unique_lock guard(lock);
    // Waiting releases the lock, so a read that wasn't held back could set `read` and end the wait
    // early. A read that is held back lets the full second pass.
    changed.wait_for(guard, std::chrono::seconds(1), [&] { return read; });
    read_during_warm_up = read;
  });
  warm_up({"en-US"});
  // Joining is left until warm_up has returned; inside the work it would deadlock, with the read
  // waiting for the warm-up and the warm-up for the read.
  reader.join();
  set_warm_up_work(nullptr);
  EXPECT_FALSE(read_during_warm_up);
  EXPECT_TRUE(read);
}

// Each thread of this process behind the calling one, with a higher nice value (Linux keeps one per
// thread; the tests may run under `nice` as a whole): its id.
std::vector<std::string> niced_threads() {
  int own = getpriority(PRIO_PROCESS, 0);
  std::vector<std::string> out;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "stat");
    // The thread name sits in parentheses and may itself contain spaces or parentheses, so fields
    // are counted from the last closing one.
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A thread that ended after the listing leaves nothing to read.
    const auto name_end = stat.rfind(')');
    if (name_end == std::string::npos) continue;
    // After the name in parentheses: the state (field 3), then on to the nice value (field 19).
    std::istringstream fields(stat.substr(name_end + 2));
    std::string field;
    // Each pass overwrites `field`, so after 17 reads, fields 3 to 19, it holds the nice value.
    for (int i = 3; i <= 19 && fields >> field; ++i) {
    }
    if (std::atoi(field.c_str()) > own) out.push_back(task.path().filename().string());
  }
  return out;
}

TEST(Warmup, TheThreadsItLeavesBehindReadAtTheProgramsPriority) {
  if (!ocr_neural::built_with_onnxruntime() || !ocr_neural::locate_folder())
    GTEST_SKIP() << "no neural OCR engine in this build";
  const testing::TempFolder temp("vorn-warmup-nice");
  const auto file = temp / "warmup.log";
  log::init_with(log::parse_filter("info"), log::Style::Never, file);
  // Checked first so that a thread found afterwards can only have come from the warm-up.
  ASSERT_TRUE(niced_threads().empty()) << "a thread was behind before the warm-up";
  // The warm-up itself runs behind the game; the engine's own threads, which later Lens reads run
  // on, must not.
  spawn_warmup({"ja-JP", "en-US"}, [] { return ScreenSize{}; });
  auto logged = [&] {
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.find("OCR warm-up for") != std::string::npos;
  };
  // One deadline covers both waits: for the log line, and then for the warm-up's own low-priority
  // thread to end.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  while (!logged() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(logged()) << "the warm-up did not end";
  // Its own thread ends right after the line.
  while (!niced_threads().empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  log::init_with(log::parse_filter("warn"), log::Style::Never, {});
  // Threads still at a raised nice value when the deadline passes are listed by id in the failure.
  EXPECT_THAT(niced_threads(), ::testing::IsEmpty());
}

}  // namespace
}  // namespace vorn::ocr
