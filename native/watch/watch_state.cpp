#include "watch/watch_state.hpp"

#include <fmt/format.h>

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
  return fmt::format(R"({{"enabled":{},"terms":{},"scans":{},"lastOcrMs":{}}})", enabled, terms, scans, last_ocr_ms);
}

}  // namespace vorn::watch
