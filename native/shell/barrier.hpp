#pragma once
// The one exception barrier: whatever a command body or a service's work throws (a library's JSON or
// memory error, a fault in the body) becomes that call's error reply and an error line in the log,
// instead of ending the program or leaving the page waiting.
#include <exception>
#include <string_view>

#include "core/log.hpp"
#include "core/result.hpp"

namespace vorn::shell {

// Runs `work` (which returns a Result); a throw is logged as a fault of `what` and answered with its
// message.
template <class Work>
auto barrier(std::string_view what, Work&& work) noexcept -> decltype(work()) {
  try {
    return work();
  } catch (const std::exception& e) {
    log::error("vorn_lib", "{} failed with an exception: {}", what, e.what());
    return fail(e.what());
  } catch (...) {
    log::error("vorn_lib", "{} failed with an exception", what);
    return fail(std::string(what) + " failed");
  }
}

}  // namespace vorn::shell
