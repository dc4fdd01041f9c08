#include "watch/watch_state.hpp"

#include <fmt/format.h>

namespace vorn::watch {

std::string status_text(const WatchState& state) {
  return fmt::format(R"({{"enabled":{},"terms":{},"scans":{},"lastOcrMs":{}}})", state.enabled.load(),
                     state.term_count(), state.scans.load(), state.last_ocr_ms.load());
}

}  // namespace vorn::watch
