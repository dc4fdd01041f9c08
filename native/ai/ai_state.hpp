#pragma once
// The AI module's shared state: provider base addresses fixed at start, the time limits, and the chats
// in flight so `ai_cancel` can stop one by id.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "net/http.hpp"

namespace vorn::ai {

// Every time limit and bound of the module, with its normal value; tests shorten them.
struct Limits {
  std::chrono::milliseconds first_output{40'000};  // a chat reply's first chunk
  std::chrono::milliseconds stall{60'000};         // between chunks once output was shown
  std::chrono::milliseconds chat{180'000};         // one whole chat completion exchange
  std::chrono::milliseconds transcribe{120'000};
  std::chrono::milliseconds tts{60'000};
  std::chrono::milliseconds embed{60'000};
  std::chrono::milliseconds ping{15'000};
  std::size_t max_line = 1 << 20;    // a longer stream line is skipped up to its line feed
  std::size_t max_tool_index = 128;  // tool call deltas at or beyond this index are ignored
};

// Provider API bases without a trailing "/": built-in, or VORN_TENSORX_BASE, VORN_CORTECS_BASE and
// VORN_ELEVENLABS_BASE read once at start. Never a setting a page can write.
struct Bases {
  std::string tensorx;
  std::string cortecs;
  std::string elevenlabs;
  static Bases from_environment();
};

// Shared by a running chat and its registry entry. Aborting sets the flag and then wakes the chat's
// waits (the HTTP exchange is dropped at once); a registration made after the abort fires at once,
// so a cancel racing with the chat is never lost.
class AbortHandle {
 public:
  void abort();
  bool aborted() const { return aborted_.load(std::memory_order_acquire); }
  const net::Cancel& wake() const { return wake_; }

  // Runs `send` unless aborted. `abort` waits for a send in progress, so once `ai_cancel` answered
  // nothing more reaches the page.
  template <class F>
  bool deliver(F&& send) {
    std::lock_guard guard(send_lock_);
    if (aborted()) return false;
    send();
    return true;
  }

 private:
  std::atomic<bool> aborted_{false};
  std::mutex send_lock_;
  net::Cancel wake_;
};

struct AiState {
  AiState() : bases(Bases::from_environment()) {}
  explicit AiState(Bases fixed) : bases(std::move(fixed)) {}

  const Bases bases;
  Limits limits;

  std::mutex lock;  // guards `running` only
  std::map<std::string, std::shared_ptr<AbortHandle>> running;
};

}  // namespace vorn::ai
