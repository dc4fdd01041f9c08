/*
 * Formats the watcher's switch, counters and last scan error as one line of JSON text.
 */
#include "watch/watch_state.hpp"

#include <fmt/format.h>

#include "core/json.hpp"

namespace vorn::watch {

std::string status_text(const WatchState& state) {
  bool enabled = state.enabled.load();
  std::size_t terms;
  std::uint64_t scans, last_ocr_ms;
  {
    std::shared_lock guard(state.terms_lock);
    terms = state.terms.size();
    scans = state.scans.load();
    last_ocr_ms = state.last_ocr_ms.load();
  }
  // Read after terms_lock is released: `failure_text` takes failure_lock, and the two are not held
  // together.
  std::string failure = state.failure_text();
  return fmt::format(R"({{"enabled":{},"terms":{},"scans":{},"lastOcrMs":{},"scanError":{}}})", enabled, terms, scans,
                     last_ocr_ms, failure.empty() ? std::string("null") : jsonx::dump(json(failure)));
}

}  // namespace vorn::watch
