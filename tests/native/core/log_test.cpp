/*
 * Tests the logger from its pure parts up to the running process: formatting a record, parsing a
 * style and a filter, then writing to a file or standard error, and last the start-up that reads
 * the environment and rotates a large file. The first groups need no set-up. The later ones share
 * one process-wide logger, so each test initialises it with its own target and the fixture resets
 * it afterwards. The order inside start-up matters: rotation comes before the file is opened, so a
 * new run begins with an empty log.
 */
#include "core/log.hpp"
#include "support/temp_folder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using vorn::log::Level;

// Binary mode hands over the bytes as written, so escapes and newlines can be checked exactly.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The newline that ends the text adds no empty last entry: "a\nb\n" gives two lines. Line counts
// in the tests below rely on this.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Removes only the colour sequences, those ending in m. Any other escape stays and would fail a
// comparison.
std::string strip_ansi(const std::string& text) { return std::regex_replace(text, std::regex("\x1b\\[[0-9;]*m"), ""); }

// Sets or clears an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  // A null value means the variable is removed, which is not the same as setting it to an empty
  // string; the logger treats the two differently.
  ScopedEnv(std::string_view name, const char* value) : name_(name) {
    // The old value is copied, since the pointer does not have to survive the change below.
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    if (value)
      ::setenv(name_.c_str(), value, 1);
    else
      ::unsetenv(name_.c_str());
  }
  ~ScopedEnv() {
    // Empty only if the variable was not set before, so an old value that was an empty string is
    // put back as one.
    if (old_)
      ::setenv(name_.c_str(), old_->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// A fresh temporary folder per test; afterwards the process logger goes back to standard error so other
// tests in this binary do not write into a deleted folder.
class LogFolder : public ::testing::Test {
 protected:
  // Runs before the members are destroyed, so the logger has moved off the file by the time the
  // folder is deleted.
  void TearDown() override {
    vorn::log::init_with(vorn::log::parse_filter(vorn::log::kDefaultFilter), vorn::log::Style::Auto, {});
  }
  // Must stay above dir_, which is initialised from it; members are built in the order they are
  // declared.
  vorn::testing::TempFolder folder_{"vorn-log"};
  fs::path dir_ = folder_.path();
};

// ---------------------------------------------------------------------------------------------------
// Record format

struct FormatCase {
  Level level;
  std::string_view target;
  std::string_view message;
  // Seconds since 1970 in UTC; negative values lie before it.
  std::int64_t seconds;
  std::string_view expected;
};

TEST(LogFormat, TimestampLevelPaddingAndContinuationLines) {
  // Level names are padded to five characters, so INFO and WARN get an extra space and the targets
  // line up. The times include the last second of a leap day and -1, which must give the last
  // second of 1969. Each further line of a message is indented by four spaces, even an empty one,
  // and an empty message still leaves the space after the bracket.
  const FormatCase cases[] = {
      {Level::Info, "vorn_lib", "started", 1740821412, "[2025-03-01T09:30:12Z INFO  vorn_lib] started\n"},
      {Level::Warn, "vorn_lib::lens", "slow", 1709251199, "[2024-02-29T23:59:59Z WARN  vorn_lib::lens] slow\n"},
      {Level::Error, "tray", "no host", 0, "[1970-01-01T00:00:00Z ERROR tray] no host\n"},
      {Level::Debug, "vorn_lib", "before epoch", -1, "[1969-12-31T23:59:59Z DEBUG vorn_lib] before epoch\n"},
      {Level::Trace, "vorn_lib::ocr", "", 946684800, "[2000-01-01T00:00:00Z TRACE vorn_lib::ocr] \n"},
      {Level::Info, "vorn_lib", "first\nsecond\nthird", 1740821412,
       "[2025-03-01T09:30:12Z INFO  vorn_lib] first\n    second\n    third\n"},
      {Level::Info, "vorn_lib", "blank\n\nline", 1740821412,
       "[2025-03-01T09:30:12Z INFO  vorn_lib] blank\n    \n    line\n"},
  };
  for (const auto& c : cases) {
    // The fourth argument turns colour off, and passing the time in keeps the result independent
    // of the clock.
    EXPECT_EQ(vorn::log::format_record(c.level, c.target, c.message, false, c.seconds), c.expected)
        << "message: " << c.message;
  }
}

TEST(LogFormat, ColourWrapsLevelAndBracketsOnly) {
  // Two lines of message, so the comparison also shows that the continuation line carries no
  // colour.
  const std::string plain = vorn::log::format_record(Level::Warn, "vorn_lib", "a\nb", false, 1740821412);
  const std::string coloured = vorn::log::format_record(Level::Warn, "vorn_lib", "a\nb", true, 1740821412);
  EXPECT_EQ(strip_ansi(coloured), plain);
  // Without this, a formatter that ignored the colour flag would pass the check above.
  EXPECT_NE(coloured, plain);
  // Every escape is closed before the message, so a coloured line never bleeds into the next.
  EXPECT_THAT(coloured, ::testing::StartsWith("\x1b["));
  EXPECT_THAT(coloured, ::testing::EndsWith("\x1b[0m a\n    b\n"));
  // The space that pads WARN to five characters lies inside the coloured part.
  EXPECT_THAT(coloured, ::testing::MatchesRegex(".*\x1b\\[[0-9;]+mWARN \x1b\\[0m.*"));
  EXPECT_THAT(plain, Not(HasSubstr("\x1b")));
}

TEST(LogStyle, ParsesOnlyTheTwoFixedWords) {
  using vorn::log::Style;
  // Null is what getenv gives for a variable that is not set.
  EXPECT_EQ(vorn::log::parse_style(nullptr), Style::Auto);
  EXPECT_EQ(vorn::log::parse_style("never"), Style::Never);
  EXPECT_EQ(vorn::log::parse_style("always"), Style::Always);
  EXPECT_EQ(vorn::log::parse_style("auto"), Style::Auto);
  EXPECT_EQ(vorn::log::parse_style(""), Style::Auto);
  // An unknown word is no error and means the same as automatic.
  EXPECT_EQ(vorn::log::parse_style("sometimes"), Style::Auto);
}

// ---------------------------------------------------------------------------------------------------
// Filter

struct FilterCase {
  // The text as a user would put it in the environment variable.
  std::string_view filter;
  Level level;
  std::string_view target;
  // The expected answer for level and target alone; patterns on the message are tested separately.
  bool passes;
};

TEST(LogFilter, DecidesByLongestMatchingDirective) {
  // A level passes if it is at least as severe as the one in the longest directive whose target
  // covers the record's. For vorn_lib::lens under "vorn_lib=error,vorn_lib::lens=trace" both
  // directives match, and the longer one allows trace. A bare level works as the shortest match of
  // all, used when no target fits. If there is no usable directive, errors still pass, so a typing
  // mistake does not silence the log.
  const FilterCase cases[] = {
      // The default: info everywhere, debug for vorn_lib and everything below it.
      {"info,vorn_lib=debug", Level::Info, "tray", true},
      {"info,vorn_lib=debug", Level::Debug, "tray", false},
      {"info,vorn_lib=debug", Level::Debug, "vorn_lib", true},
      {"info,vorn_lib=debug", Level::Debug, "vorn_lib::lens", true},
      {"info,vorn_lib=debug", Level::Trace, "vorn_lib::lens", false},
      // Prefixes match whole path segments only.
      {"info,vorn_lib=debug", Level::Debug, "vorn_library", false},
      {"vorn_li", Level::Error, "vorn_lib", false},
      {"vorn_li", Level::Trace, "vorn_li::x", true},
      // A bare level.
      {"warn", Level::Info, "vorn_lib", false},
      {"warn", Level::Debug, "vorn_lib::lens", false},
      {"warn", Level::Warn, "vorn_lib", true},
      {"warn", Level::Error, "anything", true},
      {"off", Level::Error, "vorn_lib", false},
      // No usable directive: errors only.
      {"", Level::Error, "vorn_lib", true},
      {"", Level::Warn, "vorn_lib", false},
      {" , ,", Level::Error, "vorn_lib", true},
      {" , ,", Level::Warn, "vorn_lib", false},
      {"=info", Level::Error, "vorn_lib", true},
      {"=info", Level::Info, "vorn_lib", false},
      // The longest prefix wins whatever the order.
      {"vorn_lib=error,vorn_lib::lens=trace,vorn_lib::lens::ocr=off", Level::Trace, "vorn_lib::lens", true},
      {"vorn_lib::lens=trace,vorn_lib=error", Level::Trace, "vorn_lib::lens::box", true},
      {"vorn_lib::lens=trace,vorn_lib=error", Level::Warn, "vorn_lib", false},
      {"vorn_lib=error,vorn_lib::lens=trace,vorn_lib::lens::ocr=off", Level::Error, "vorn_lib::lens::ocr", false},
      {"debug,vorn_lib=off", Level::Error, "vorn_lib::ai", false},
      {"debug,vorn_lib=off", Level::Debug, "tray", true},
      {"trace,vorn_lib=warn,vorn_lib=trace", Level::Trace, "vorn_lib", true},  // the later one of a pair
      // A bare target allows everything for it and nothing elsewhere unless a bare level says so.
      {"vorn_lib::watch", Level::Trace, "vorn_lib::watch", true},
      {"vorn_lib::watch", Level::Trace, "vorn_lib::watch::scan", true},
      {"vorn_lib::watch", Level::Error, "vorn_lib", false},
      {"vorn_lib::watch", Level::Error, "tray", false},
      {"warn,vorn_lib::watch", Level::Warn, "tray", true},
      // A malformed directive is skipped, the rest still applies.
      {"vorn_lib=loud,warn", Level::Warn, "vorn_lib", true},
      {"vorn_lib=loud,warn", Level::Info, "vorn_lib", false},
      {"vorn_lib=loud", Level::Error, "vorn_lib", true},
      {"vorn_lib=loud", Level::Warn, "vorn_lib", false},
      // Spaces around pieces and upper-case level names are accepted; target names are exact.
      {" info , vorn_lib = DEBUG ", Level::Debug, "vorn_lib", true},
      {"info,Vorn_Lib=trace", Level::Debug, "vorn_lib", false},
  };
  for (const auto& c : cases) {
    const vorn::log::Filter filter = vorn::log::parse_filter(c.filter);
    EXPECT_EQ(filter.enabled(c.level, c.target), c.passes)
        << "filter \"" << c.filter << "\", level " << static_cast<int>(c.level) << ", target " << c.target;
  }
}

TEST(LogFilter, MalformedPiecesAreReportedOneWarningEach) {
  // Empty pieces are not worth a warning, but a missing target, an unknown level, a second equals
  // sign and a broken pattern are. In "=,x=y,info" the first two pieces are wrong and the third is
  // fine, which makes 2. In "info/ok/too" only the first slash separates, so nothing is wrong.
  const std::pair<std::string_view, size_t> cases[] = {
      {"info,vorn_lib=debug", 0},
      {"", 0},
      {"vorn_lib=loud", 1},
      {"=info", 1},
      {"a=b=c", 1},
      {"info,/[", 1},
      {"=,x=y,info", 2},
      {"info/ok/too", 0},
  };
  for (const auto& [text, count] : cases) {
    std::vector<std::string> warnings;
    // The list is optional; other tests call the parser without it and malformed pieces are then
    // dropped in silence.
    vorn::log::parse_filter(text, &warnings);
    EXPECT_EQ(warnings.size(), count) << "filter \"" << text << "\"";
  }
  std::vector<std::string> warnings;
  vorn::log::parse_filter("info,vorn_lib=loud", &warnings);
  ASSERT_EQ(warnings.size(), 1u);
  // The warning quotes the piece, so the user can find it in a long filter.
  EXPECT_THAT(warnings[0], HasSubstr("vorn_lib=loud"));
}

TEST(LogFilter, RegexAfterSlashSearchesTheMessage) {
  // The first slash ends the directives, and the rest is the pattern: the word deck, a space and
  // at least one digit.
  const auto filter = vorn::log::parse_filter("info,vorn_lib=debug/deck \\d+");
  ASSERT_TRUE(filter.message_regex.has_value());
  EXPECT_TRUE(filter.passes(Level::Info, "tray", "saved deck 12 of 40"));  // a search, not a full match
  // The level passes here, but no digit follows, so the pattern rejects it.
  EXPECT_FALSE(filter.passes(Level::Info, "tray", "saved deck"));
  EXPECT_TRUE(filter.passes(Level::Debug, "vorn_lib::anki", "deck 3"));
  EXPECT_FALSE(filter.passes(Level::Debug, "tray", "deck 3"));  // the level still decides first

  // A slash inside the pattern belongs to the pattern.
  const auto with_slash = vorn::log::parse_filter("info/a/b");
  // Split at the first slash only, which leaves a/b as the pattern. The next check has an a but no
  // slash and b.
  EXPECT_TRUE(with_slash.passes(Level::Info, "x", "path a/b/c"));
  EXPECT_FALSE(with_slash.passes(Level::Info, "x", "path a"));

  // A pattern alone leaves no directive: errors only, and only matching ones.
  const auto only_pattern = vorn::log::parse_filter("/disk");
  EXPECT_TRUE(only_pattern.passes(Level::Error, "x", "disk full"));
  // The level is high enough, so this one fails on the pattern, while the next matches the pattern
  // and fails on the level.
  EXPECT_FALSE(only_pattern.passes(Level::Error, "x", "network down"));
  EXPECT_FALSE(only_pattern.passes(Level::Warn, "x", "disk full"));

  // A pattern that does not compile is dropped, the directives still hold.
  const auto broken = vorn::log::parse_filter("warn/[");
  // An absent pattern lets every message through, so a broken one must be absent rather than match
  // nothing.
  EXPECT_FALSE(broken.message_regex.has_value());
  EXPECT_TRUE(broken.passes(Level::Warn, "x", "anything"));
  EXPECT_FALSE(broken.passes(Level::Info, "x", "anything"));
}

// ---------------------------------------------------------------------------------------------------
// Process logger

using LogWrite = LogFolder;

TEST_F(LogWrite, RecordsPassingTheFilterReachTheFile) {
  const fs::path file = dir_ / "out.log";
  // Without colour the patterns below can match a line from its start to its end.
  vorn::log::init_with(vorn::log::parse_filter(vorn::log::kDefaultFilter), vorn::log::Style::Never, file);
  // Asks the same filter that the writing calls use, before any message is formatted.
  EXPECT_TRUE(vorn::log::enabled(Level::Debug, "vorn_lib::lens"));
  EXPECT_FALSE(vorn::log::enabled(Level::Debug, "tray"));
  EXPECT_FALSE(vorn::log::enabled(Level::Trace, "vorn_lib"));

  vorn::log::debug("vorn_lib::lens", "box {} of {}", 1, 3);
  vorn::log::debug("tray", "hidden");
  vorn::log::trace("vorn_lib", "hidden");
  vorn::log::info("tray", "two\nlines");
  vorn::log::error("vorn_lib", "bad {}", "thing");

  // Read while the logger is still in use, so a record has to be in the file by the time its call
  // returns.
  const auto lines = lines_of(read_text(file));
  // One line from debug, two from the info message with a newline and one from error. The two
  // hidden records add none.
  ASSERT_EQ(lines.size(), 4u) << read_text(file);
  const std::string stamp = "\\[[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z ";
  EXPECT_THAT(lines[0], ::testing::ContainsRegex("^" + stamp + "DEBUG vorn_lib::lens\\] box 1 of 3$"));
  EXPECT_THAT(lines[1], ::testing::ContainsRegex("^" + stamp + "INFO  tray\\] two$"));
  EXPECT_EQ(lines[2], "    lines");
  EXPECT_THAT(lines[3], ::testing::ContainsRegex("^" + stamp + "ERROR vorn_lib\\] bad thing$"));
}

TEST_F(LogWrite, MessagePatternAppliesToWrittenRecords) {
  const fs::path file = dir_ / "out.log";
  // The level lets everything through, so the pattern alone decides what is written.
  vorn::log::init_with(vorn::log::parse_filter("trace/keep"), vorn::log::Style::Never, file);
  vorn::log::info("x", "keep this");
  vorn::log::info("x", "drop this");
  // This entry takes the level as an argument and has to obey the pattern like the named calls.
  vorn::log::write(Level::Info, "x", "also keep");
  const auto lines = lines_of(read_text(file));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[0], HasSubstr("keep this"));
  EXPECT_THAT(lines[1], HasSubstr("also keep"));
}

TEST_F(LogWrite, ManyThreadsWriteOnlyWholeLines) {
  const fs::path file = dir_ / "out.log";
  vorn::log::init_with(vorn::log::parse_filter("trace"), vorn::log::Style::Never, file);
  constexpr int kThreads = 16;
  constexpr int kRecords = 400;
  // Long records make it likelier that a write split into pieces would be interrupted by another
  // thread.
  const std::string padding(300, 'x');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is copied because the loop goes on changing it; the padding outlives the
    // threads, which are joined below.
    threads.emplace_back([t, &padding] {
      for (int n = 0; n < kRecords; ++n) vorn::log::info("stress", "t{} n{} {}\nend", t, n, padding);
    });
  }
  for (auto& th : threads) th.join();

  const auto lines = lines_of(read_text(file));
  // 16 threads times 400 records times 2 lines makes 12800.
  ASSERT_EQ(lines.size(), size_t{kThreads * kRecords * 2});
  // The stamp is exactly 20 characters, as in 2025-03-01T09:30:12Z, and all 300 x must be there,
  // so a cut or mixed line does not match.
  const std::regex head("^\\[[0-9T:Z-]{20} INFO  stress\\] t([0-9]+) n([0-9]+) x{300}$");
  std::set<std::pair<int, int>> seen;
  // Steps by two because a record's second line must follow its first directly. Another thread's
  // line between them would break the pairing.
  for (size_t i = 0; i < lines.size(); i += 2) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i], m, head)) << "line " << i << ": " << lines[i];
    ASSERT_EQ(lines[i + 1], "    end") << "line " << i + 1;
    seen.emplace(std::stoi(m[1]), std::stoi(m[2]));
  }
  // 6400 records were read, and 6400 different pairs mean that none was lost or written twice.
  EXPECT_EQ(seen.size(), size_t{kThreads * kRecords});
}

TEST_F(LogWrite, EmptyPathWritesToStandardError) {
  // An empty path chooses standard error. The capture redirects the stream itself, so it also
  // catches a logger that was set up before.
  vorn::log::init_with(vorn::log::parse_filter("info"), vorn::log::Style::Never, {});
  ::testing::internal::CaptureStderr();
  vorn::log::warn("vorn_lib", "to the console");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, ::testing::ContainsRegex("WARN  vorn_lib\\] to the console\n$"));
}

// ---------------------------------------------------------------------------------------------------
// Start-up: environment, folder, rotation

using LogInit = LogFolder;

TEST_F(LogInit, CreatesTheFolderAndAppliesTheEnvironment) {
  struct Case {
    // Null leaves the variable unset for this round.
    const char* filter;
    const char* style;
    // Texts that must appear once colour is removed.
    std::vector<std::string_view> present;
    std::vector<std::string_view> absent;
    bool colour;
  };
  // The first row has no filter and gets the default, which shows debug for vorn_lib but not for
  // tray. The third has an empty filter, which counts as set and leaves errors only.
  const Case cases[] = {
      {nullptr, nullptr, {"DEBUG vorn_lib::lens] lens debug", "INFO  tray] tray info"}, {"tray debug"}, false},
      {"warn", nullptr, {"WARN  vorn_lib] lib warn"}, {"lib info", "lens debug", "tray info"}, false},
      {"", nullptr, {"ERROR tray] tray error"}, {"lib warn", "tray info"}, false},
      {"warn", "never", {"lib warn"}, {"lib info"}, false},
      {"warn", "always", {"lib warn"}, {"lib info"}, true},
      {"warn", "whatever", {"lib warn"}, {"lib info"}, false},  // automatic: never colour in the file
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(
        fmt::format("VORN_LOG={} VORN_LOG_STYLE={}", c.filter ? c.filter : "(unset)", c.style ? c.style : "(unset)"));
    // A new folder for each round keeps lines of earlier rounds out of the check. Two of its
    // levels above the last do not exist either, so init has to create the whole chain.
    const fs::path folder = dir_ / fmt::format("round{}", round++) / "Talvenix" / "logs";
    {
      // Both variables are restored before the first record is written, so init must have taken
      // their values already.
      ScopedEnv filter(vorn::log::kFilterVariable, c.filter);
      ScopedEnv style(vorn::log::kStyleVariable, c.style);
      vorn::log::init(folder);
    }
    vorn::log::debug("vorn_lib::lens", "lens debug");
    vorn::log::info("vorn_lib", "lib info");
    vorn::log::warn("vorn_lib", "lib warn");
    vorn::log::debug("tray", "tray debug");
    vorn::log::info("tray", "tray info");
    vorn::log::error("tray", "tray error");

    const std::string text = read_text(folder / vorn::log::kFileName);
    const std::string plain = strip_ansi(text);
    for (auto s : c.present) EXPECT_THAT(plain, HasSubstr(std::string(s)));
    for (auto s : c.absent) EXPECT_THAT(plain, Not(HasSubstr(std::string(s))));
    // Removing colour changes the text only if there was some, so the two differ exactly when
    // colour was written.
    EXPECT_EQ(text != plain, c.colour);
  }
}

TEST_F(LogInit, AppendsToAnExistingLog) {
  fs::create_directories(dir_ / "logs");
  { std::ofstream(dir_ / "logs" / vorn::log::kFileName) << "earlier line\n"; }
  // Set explicitly so a filter from the developer's own environment cannot hide the info record.
  ScopedEnv filter(vorn::log::kFilterVariable, "info");
  vorn::log::init(dir_ / "logs");
  vorn::log::info("vorn_lib", "later line");
  const auto lines = lines_of(read_text(dir_ / "logs" / vorn::log::kFileName));
  // One old line and one new: the file was neither emptied nor given a heading.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "earlier line");
  EXPECT_THAT(lines[1], HasSubstr("later line"));
}

TEST_F(LogInit, UnwritableFolderFallsBackToStandardError) {
  { std::ofstream(dir_ / "blocker") << "a file where a folder should be"; }
  ScopedEnv filter(vorn::log::kFilterVariable, "info");
  // Unset, so the style is automatic and has to notice that the output is not a terminal.
  ScopedEnv style(vorn::log::kStyleVariable, nullptr);
  ::testing::internal::CaptureStderr();
  // The parent is a regular file, so the folder cannot be created. Init must not fail; logging
  // goes on elsewhere.
  vorn::log::init(dir_ / "blocker" / "logs");
  vorn::log::info("vorn_lib", "still logging");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, HasSubstr("INFO  vorn_lib] still logging\n"));
  EXPECT_THAT(err, Not(HasSubstr("\x1b")));  // captured standard error is no terminal
  EXPECT_FALSE(fs::exists(dir_ / "blocker" / "logs"));
}

TEST_F(LogInit, MalformedFilterWarnsOnStandardErrorAndKeepsTheRest) {
  ScopedEnv filter(vorn::log::kFilterVariable, "warn,vorn_lib=loud");
  ::testing::internal::CaptureStderr();
  // The capture is already running, because the warning about the bad piece is given during init.
  vorn::log::init(dir_);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, HasSubstr("vorn_lib=loud"));
  // The broken piece for vorn_lib is gone, so the bare warn applies to it: warnings pass and info
  // does not.
  EXPECT_TRUE(vorn::log::enabled(Level::Warn, "vorn_lib"));
  EXPECT_FALSE(vorn::log::enabled(Level::Info, "vorn_lib"));
}

using LogRotation = LogFolder;

TEST_F(LogRotation, OnlyAFileAboveTheThresholdMoves) {
  // The limit itself still counts as small enough; one byte more moves the file.
  const std::pair<std::uintmax_t, bool> cases[] = {
      {0, false}, {vorn::log::kRotateAbove, false}, {vorn::log::kRotateAbove + 1, true}};
  for (const auto& [size, rotates] : cases) {
    SCOPED_TRACE(size);
    const fs::path log = dir_ / vorn::log::kFileName;
    const fs::path old = dir_ / vorn::log::kPreviousFileName;
    { std::ofstream(old) << "the previous run"; }
    { std::ofstream(log) << ""; }
    // Grows the file to the wanted size without writing the contents by hand.
    fs::resize_file(log, size);

    // Both files were written anew in this round, so an earlier rotation has no effect on it.
    vorn::log::rotate_if_large(dir_);
    if (rotates) {
      EXPECT_FALSE(fs::exists(log));
      EXPECT_EQ(fs::file_size(old), size);  // replaced the previous old log
    } else {
      EXPECT_EQ(fs::file_size(log), size);
      // Without a rotation the previous log must stay as it was.
      EXPECT_EQ(read_text(old), "the previous run");
    }
  }
}

TEST_F(LogRotation, MissingLogOrFolderIsIgnored) {
  // The folder exists but has no log in it; the next call has no folder at all. Neither may throw,
  // since both are normal on a first start.
  vorn::log::rotate_if_large(dir_);
  vorn::log::rotate_if_large(dir_ / "absent");
  EXPECT_FALSE(fs::exists(dir_ / vorn::log::kPreviousFileName));
}

TEST_F(LogRotation, InitStartsANewLogAfterRotating) {
  const fs::path log = dir_ / vorn::log::kFileName;
  { std::ofstream(log) << ""; }
  // One byte over the limit, so init has to rotate.
  fs::resize_file(log, vorn::log::kRotateAbove + 1);
  ScopedEnv filter(vorn::log::kFilterVariable, "info");
  vorn::log::init(dir_);
  vorn::log::info("vorn_lib", "fresh");
  EXPECT_EQ(fs::file_size(dir_ / vorn::log::kPreviousFileName), vorn::log::kRotateAbove + 1);
  const auto lines = lines_of(read_text(log));
  // A single line shows that the record went into a new file and not after the old contents.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], HasSubstr("fresh"));
}

TEST_F(LogRotation, InitAppendsToALogOfExactlyTheThreshold) {
  const fs::path log = dir_ / vorn::log::kFileName;
  { std::ofstream(log) << ""; }
  // Exactly at the limit, so init keeps this file and writes on at its end.
  fs::resize_file(log, vorn::log::kRotateAbove);
  ScopedEnv filter(vorn::log::kFilterVariable, "info");
  vorn::log::init(dir_);
  vorn::log::info("vorn_lib", "appended");
  EXPECT_FALSE(fs::exists(dir_ / vorn::log::kPreviousFileName));
  // The old bytes are still there, with the new record added behind them.
  EXPECT_GT(fs::file_size(log), vorn::log::kRotateAbove);
}

}  // namespace
