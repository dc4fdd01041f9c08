#pragma once
// Process-wide logger: one line per record, "[time LEVEL target] message", filtered by directives
// with longest-prefix targets and an optional "/regex" on the message.
#include <fmt/format.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::log {

enum class Level { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

inline constexpr std::string_view kDefaultFilter = "info,vorn_lib=debug";
inline constexpr std::string_view kFilterVariable = "VORN_LOG";
inline constexpr std::string_view kStyleVariable = "VORN_LOG_STYLE";
inline constexpr std::uintmax_t kRotateAbove = 5'000'000;
inline constexpr std::string_view kFileName = "talvenix.log";
inline constexpr std::string_view kPreviousFileName = "talvenix.old.log";

struct Directive {
  std::string target;  // empty: applies to every target
  Level level = Level::Trace;
};

struct Filter {
  std::vector<Directive> directives;
  std::optional<std::regex> message_regex;
  bool enabled(Level level, std::string_view target) const;
  bool passes(Level level, std::string_view target, std::string_view message) const;
};

// Parses a filter text; malformed directives are skipped and reported through `warnings`.
Filter parse_filter(std::string_view text, std::vector<std::string>* warnings = nullptr);

enum class Style { Auto, Never, Always };
Style parse_style(const char* value);

// Formats one record as written (including the trailing line feed).
std::string format_record(Level level, std::string_view target, std::string_view message, bool colour,
                          std::int64_t unix_seconds);

// Moves `talvenix.log` to `talvenix.old.log` when it is larger than kRotateAbove. Failures are ignored.
void rotate_if_large(const std::filesystem::path& folder);

// Start-up: reads the two environment variables, rotates, opens `talvenix.log` in `folder` (standard
// error when `folder` is empty or the file does not open) and installs the logger.
void init(const std::filesystem::path& folder);

// Milliseconds since this process started, as the kernel counts it (so loading the program is
// included); -1 when it cannot be read. For the start-up timing lines.
long process_age_ms();

// Installs a logger writing to `file` (tests); an empty path means standard error.
void init_with(Filter filter, Style style, const std::filesystem::path& file);

bool enabled(Level level, std::string_view target);
void write(Level level, std::string_view target, std::string_view message);

template <class... A>
void record(Level level, std::string_view target, fmt::format_string<A...> f, A&&... args) {
  if (enabled(level, target)) write(level, target, fmt::format(f, std::forward<A>(args)...));
}
template <class... A>
void error(std::string_view target, fmt::format_string<A...> f, A&&... args) {
  record(Level::Error, target, f, std::forward<A>(args)...);
}
template <class... A>
void warn(std::string_view target, fmt::format_string<A...> f, A&&... args) {
  record(Level::Warn, target, f, std::forward<A>(args)...);
}
template <class... A>
void info(std::string_view target, fmt::format_string<A...> f, A&&... args) {
  record(Level::Info, target, f, std::forward<A>(args)...);
}
template <class... A>
void debug(std::string_view target, fmt::format_string<A...> f, A&&... args) {
  record(Level::Debug, target, f, std::forward<A>(args)...);
}
template <class... A>
void trace(std::string_view target, fmt::format_string<A...> f, A&&... args) {
  record(Level::Trace, target, f, std::forward<A>(args)...);
}

}  // namespace vorn::log
