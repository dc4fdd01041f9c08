/*
 * Filters log records, formats them and writes them to a file or standard error. init gathers
 * settings from the environment, rotates the old file and hands over to init_with, which publishes
 * a new Logger through an atomic pointer; until then a default logger on standard error serves. A
 * record passes the directives and the optional message pattern first, then is formatted and
 * written under that logger's mutex. Replaced loggers stay allocated because other threads may
 * still be using them.
 */
#include "core/log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <mutex>
#include <utility>

namespace vorn::log {
namespace {

namespace fs = std::filesystem;

// These three tables are indexed by the numeric value of Level, so their order must follow the
// enum.
constexpr std::array<std::string_view, 6> kLevelNames = {"off", "error", "warn", "info", "debug", "trace"};
constexpr std::array<std::string_view, 6> kPaddedLevels = {"OFF  ", "ERROR", "WARN ", "INFO ", "DEBUG", "TRACE"};
constexpr std::array<std::string_view, 6> kLevelColours = {"",         "\x1b[31m", "\x1b[33m",
                                                           "\x1b[32m", "\x1b[34m", "\x1b[36m"};
constexpr std::string_view kBracketColour = "\x1b[90m";
constexpr std::string_view kReset = "\x1b[0m";

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Ignores the case of the input but wants the whole word: WARN gives Level::Warn, warning gives
// nothing. The names in the table must stay lower case.
std::optional<Level> parse_level(std::string_view text) {
  for (size_t i = 0; i < kLevelNames.size(); ++i) {
    std::string_view name = kLevelNames[i];
    if (text.size() != name.size()) continue;
    bool same = true;
    for (size_t k = 0; k < name.size() && same; ++k)
      same = std::tolower(static_cast<unsigned char>(text[k])) == name[k];
    if (same) return static_cast<Level>(i);
  }
  return std::nullopt;
}

// Whole path segments only: "vorn_lib" covers "vorn_lib::lens" but not "vorn_library".
bool covers(std::string_view name, std::string_view target) {
  if (name.empty()) return true;
  if (!target.starts_with(name)) return false;
  std::string_view rest = target.substr(name.size());
  // A name that itself ends in :: has already consumed the separator, so whatever follows it is a
  // whole segment.
  return rest.empty() || rest.starts_with("::") || name.ends_with("::");
}

std::string utc_timestamp(std::int64_t unix_seconds) {
  using namespace std::chrono;
  const sys_seconds t{seconds{unix_seconds}};
  // Flooring, unlike truncation, keeps times before 1970 right: -1 gives 1969-12-31T23:59:59Z. As
  // a later example, 86461 gives 1970-01-02T00:01:01Z.
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss hms{t - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), hms.hours().count(),
                     hms.minutes().count(), hms.seconds().count());
}

// Sole owner of a descriptor; a negative value means there is none. Copying is disabled so that no
// descriptor is closed twice.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// A write may take only part of the bytes, so the loop goes on with the rest, and it retries when
// a signal interrupts.
void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere left to report a failing log
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

struct Logger {
  Filter filter;
  Level max_level = Level::Off;  // the most verbose level any directive allows: the quick rejection
  bool colour = false;
  std::mutex mutex;  // guards `file` and keeps each record one uninterrupted write
  UniqueFd file;     // closed: standard error

  // A file that fails to open leaves -1, the same state as an empty path, so records go to
  // standard error. O_APPEND places each write at the current end of the file, and O_CLOEXEC keeps
  // the descriptor out of programs this process executes.
  Logger(Filter f, Style style, const fs::path& path)
      : filter(std::move(f)),
        file(path.empty() ? -1 : ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)) {
    for (const Directive& d : filter.directives)
      if (d.level > max_level) max_level = d.level;
    // Tested after the open, so automatic colour also applies when a failed open falls back to a
    // terminal. Style::Always colours even a file.
    const bool to_terminal = file.get() < 0 && ::isatty(STDERR_FILENO) == 1;
    colour = style == Style::Always || (style == Style::Auto && to_terminal);
  }
};

std::atomic<Logger*> g_logger{nullptr};

Logger& current() {
  // The acquire load pairs with the exchange in init_with, so a thread that sees the pointer also
  // sees the finished Logger.
  if (Logger* l = g_logger.load(std::memory_order_acquire)) return *l;
  // Never freed: records can come from threads still running while the process exits.
  static Logger* const before_init = new Logger(parse_filter(kDefaultFilter), Style::Auto, {});
  return *before_init;
}

}  // namespace

// The longest covering target decides alone, even if a shorter one would allow more. With
// info,vorn_lib=debug, a debug record from vorn_lib::lens passes and one from another library does
// not. No covering directive means disabled.
bool Filter::enabled(Level level, std::string_view target) const {
  if (level == Level::Off) return false;
  const Directive* best = nullptr;
  for (const Directive& d : directives)
    if (covers(d.target, target) && (!best || d.target.size() >= best->target.size())) best = &d;
  return best && level <= best->level;
}

bool Filter::passes(Level level, std::string_view target, std::string_view message) const {
  if (!enabled(level, target)) return false;
  if (!message_regex) return true;
  try {
    return std::regex_search(message.begin(), message.end(), *message_regex);
  } catch (const std::regex_error&) {
    return false;  // a pattern too costly for this message counts as no match
  }
}

// Splits at the first slash: directives before it, the message pattern after it, which may
// therefore contain slashes and commas. A bare level applies to every target, and a bare target
// gets Trace. For example, warn,vorn_lib=debug/lens yields two directives and the pattern lens.
Filter parse_filter(std::string_view text, std::vector<std::string>* warnings) {
  auto warn = [&](std::string w) {
    if (warnings) warnings->push_back(std::move(w));
  };
  Filter filter;
  std::string_view list = text;
  const size_t slash = text.find('/');
  if (slash != std::string_view::npos) list = text.substr(0, slash);

  // The last piece sets start to one past the end, which ends the loop; <= lets an empty list
  // through once, as an empty piece.
  for (size_t start = 0; start <= list.size();) {
    size_t comma = list.find(',', start);
    if (comma == std::string_view::npos) comma = list.size();
    const std::string_view piece = trim(list.substr(start, comma - start));
    start = comma + 1;
    if (!piece.empty()) {
      const size_t eq = piece.find('=');
      if (eq == std::string_view::npos) {
        if (auto level = parse_level(piece))
          filter.directives.push_back({"", *level});
        else
          filter.directives.push_back({std::string(piece), Level::Trace});
      } else {
        const std::string_view name = trim(piece.substr(0, eq));
        const std::string_view value = trim(piece.substr(eq + 1));
        auto level = parse_level(value);
        if (name.empty())
          warn(fmt::format("log directive \"{}\" skipped: no target before '='", piece));
        else if (!level)
          warn(fmt::format("log directive \"{}\" skipped: \"{}\" is not one of off, error, warn, info, debug, trace",
                           piece, value));
        else
          filter.directives.push_back({std::string(name), *level});
      }
    }
  }
  // Reached for an empty list and also when every directive was skipped; without it nothing at all
  // would be logged.
  if (filter.directives.empty()) filter.directives.push_back({"", Level::Error});

  if (slash != std::string_view::npos) {
    const std::string pattern(text.substr(slash + 1));
    try {
      filter.message_regex.emplace(pattern);
    } catch (const std::regex_error& e) {
      // A bad pattern leaves message_regex unset, so messages are then not filtered by text at
      // all.
      warn(fmt::format("log message pattern \"{}\" skipped: {}", pattern, e.what()));
    }
  }
  return filter;
}

// Null, as getenv returns for an unset variable, and unknown words both mean Auto. The comparison
// is case-sensitive.
Style parse_style(const char* value) {
  if (!value) return Style::Auto;
  const std::string_view v = value;
  if (v == "never") return Style::Never;
  if (v == "always") return Style::Always;
  return Style::Auto;
}

// `level` indexes the tables directly, so it must be a declared enumerator. Level names are padded
// to five characters to align the targets.
std::string format_record(Level level, std::string_view target, std::string_view message, bool colour,
                          std::int64_t unix_seconds) {
  const auto index = static_cast<size_t>(level);
  std::string out;
  out.reserve(48 + target.size() + message.size());
  auto bracket = [&](char c) {
    if (colour) out += kBracketColour;
    out += c;
    if (colour) out += kReset;
  };
  bracket('[');
  out += utc_timestamp(unix_seconds);
  out += ' ';
  if (colour) out += kLevelColours[index];
  out += kPaddedLevels[index];
  if (colour) out += kReset;
  out += ' ';
  out += target;
  bracket(']');
  out += ' ';
  for (char c : message) {
    out += c;
    // Indents continuation lines so they cannot be mistaken for new records.
    if (c == '\n') out += "    ";
  }
  out += '\n';
  return out;
}

// Must run before the log is opened: an open descriptor follows the renamed file, and records
// would go on into the old one. A missing log sets the error code and ends here. The rename
// replaces an earlier old log, so one previous file is kept.
void rotate_if_large(const std::filesystem::path& folder) {
  std::error_code ec;
  const fs::path log = folder / kFileName;
  const std::uintmax_t size = fs::file_size(log, ec);
  if (ec || size <= kRotateAbove) return;
  fs::rename(log, folder / kPreviousFileName, ec);
}

void init(const std::filesystem::path& folder) {
  // The name is copied into a string because getenv needs a terminating null, which a string_view
  // does not promise. An unset variable selects the default filter.
  const char* filter_text = std::getenv(std::string(kFilterVariable).c_str());
  std::vector<std::string> warnings;
  Filter filter = parse_filter(filter_text ? std::string_view(filter_text) : kDefaultFilter, &warnings);
  // Written directly, since the logger these settings describe is not installed yet.
  for (const std::string& w : warnings) write_all(STDERR_FILENO, "warning: " + w + "\n");
  const Style style = parse_style(std::getenv(std::string(kStyleVariable).c_str()));

  fs::path file;
  if (!folder.empty()) {
    std::error_code ec;
    fs::create_directories(folder, ec);  // a failure shows as the file not opening
    rotate_if_large(folder);
    file = folder / kFileName;
  }
  init_with(std::move(filter), style, file);
}

// Subtracts the start time, counted in clock ticks since boot, from the uptime in seconds. With
// 100 ticks a second, uptime 500.25 and start 49000 give 500.25 - 490 = 10.25 s, so 10250.
long process_age_ms() {
  std::ifstream stat("/proc/self/stat"), uptime("/proc/uptime");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  double up = 0;
  uptime >> up;
  // The second field is the program name in parentheses and may itself contain spaces or
  // parentheses, so counting starts after the last one.
  auto close = text.rfind(')');
  if (close == std::string::npos || !uptime) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  // The first read yields field 3, so the twentieth leaves field 22 in `field`.
  for (int i = 0; i < 20 && fields >> field; ++i) {
  }  // starttime is the 22nd field
  double start = std::strtod(field.c_str(), nullptr) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  return std::lround((up - start) * 1000);
}

void init_with(Filter filter, Style style, const std::filesystem::path& file) {
  Logger* replaced = g_logger.exchange(new Logger(std::move(filter), style, file), std::memory_order_acq_rel);
  if (replaced) {
    // Another thread may still hold it, so it stays allocated; its file is closed and late records fall
    // back to standard error.
    std::lock_guard lock(replaced->mutex);
    replaced->file.reset();
  }
}

bool enabled(Level level, std::string_view target) {
  const Logger& l = current();
  // The level comparison spares most unwanted records the search through the directives.
  return level <= l.max_level && l.filter.enabled(level, target);
}

void write(Level level, std::string_view target, std::string_view message) {
  try {
    Logger& l = current();
    // Repeats the level check for direct callers and adds the pattern, which needs the finished
    // message.
    if (!l.filter.passes(level, target, message)) return;
    std::lock_guard lock(l.mutex);
    // Read under the lock, so records are written in the order of their clock readings.
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    const std::string line = format_record(level, target, message, l.colour, now.time_since_epoch().count());
    // A raw descriptor has no user-space buffer: the write is the flush.
    write_all(l.file.get() >= 0 ? l.file.get() : STDERR_FILENO, line);
  } catch (...) {  // NOLINT(bugprone-empty-catch): logging never takes the caller down (out of memory while formatting)
  }
}

}  // namespace vorn::log
