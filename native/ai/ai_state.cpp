#include "ai/ai_state.hpp"

#include <cstdlib>

namespace vorn::ai {

namespace {

// Built-in provider bases (https, path "/v1" for the chat providers).
constexpr std::string_view kTensorxBase = "https://api.tensorx.ai/v1";
constexpr std::string_view kCortecsBase = "https://api.cortecs.ai/v1";
constexpr std::string_view kElevenlabsBase = "https://api.elevenlabs.io";

std::string base_from(const char* variable, std::string_view fallback) {
  const char* value = std::getenv(variable);
  std::string base(value && *value ? std::string_view(value) : fallback);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

}  // namespace

Bases Bases::from_environment() {
  return Bases{base_from("VORN_TENSORX_BASE", kTensorxBase), base_from("VORN_CORTECS_BASE", kCortecsBase),
               base_from("VORN_ELEVENLABS_BASE", kElevenlabsBase)};
}

void AbortHandle::abort() {
  {
    std::lock_guard guard(send_lock_);
    aborted_.store(true, std::memory_order_release);
  }
  wake_.cancel();  // drops the exchange in flight and wakes the chat's wait
}

}  // namespace vorn::ai
