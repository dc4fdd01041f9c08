#pragma once
// Errors travel as values: every fallible function across a module boundary returns Result<T>.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vorn {

struct Error {
  std::string message;
  // Set for a failure the pages tell apart by its code; `message` then holds the reply text that
  // carries it, so whatever passes the message on passes the code along.
  std::optional<std::string> code;

  // The coded failure: its text reads "VORN:" + code + ":" + message, the code placed as given.
  static Error coded(std::string_view code, std::string_view message) {
    return Error{"VORN:" + std::string(code) + ":" + std::string(message), std::string(code)};
  }
};

template <class T>
using Result = std::expected<T, Error>;

using Status = Result<void>;

inline std::unexpected<Error> fail(std::string message) { return std::unexpected(Error{std::move(message)}); }

inline Status ok() { return {}; }

}  // namespace vorn

// Unwraps a Result or returns its error from the enclosing function.
#define VORN_TRY(...)                                                                   \
  ({                                                                                    \
    auto&& vorn_try_result_ = (__VA_ARGS__);                                            \
    if (!vorn_try_result_) return std::unexpected(std::move(vorn_try_result_).error()); \
    std::move(*vorn_try_result_);                                                       \
  })

// For Result<void>.
#define VORN_CHECK(...)                                                                     \
  do {                                                                                      \
    auto&& vorn_check_result_ = (__VA_ARGS__);                                              \
    if (!vorn_check_result_) return std::unexpected(std::move(vorn_check_result_).error()); \
  } while (0)
