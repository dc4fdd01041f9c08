#pragma once
// Chats in flight, so `ai_cancel` can stop one by id.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace vorn::ai {

struct AiState {
  std::mutex lock;
  std::map<std::string, std::shared_ptr<std::atomic<bool>>> running;  // chat id -> cancelled flag
};

}  // namespace vorn::ai
