#pragma once
// One chat request: the body each route receives, the streamed reply read into chat events, the
// route loop with its fallback and schema retry, and cancellation.
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/ai_state.hpp"
#include "ai/routes.hpp"
#include "core/json.hpp"
#include "shell/app.hpp"

namespace vorn::ai {

// The provider body: compact, members sorted at every depth (the JSON writer's order).
json chat_request_body(const AiRoute& route, const ChatRequest& request, bool allow_schema);

// Whether a task name may travel in `x-talvenix-task`: shorter than 25 bytes, only a-z and "_".
bool sendable_task(std::string_view task);

// Chat events as the channel carries them, as JSON text.
std::string start_event(std::string_view provider, std::string_view model);
std::string delta_event(std::string_view text);
std::string error_event(std::string_view message);

struct PendingToolCall {
  std::string id;
  std::string name;
  std::string arguments;
};
// Merges one `tool_calls` array into the pending calls; deltas at `max_index` or beyond are ignored.
void merge_tool_call_deltas(std::vector<PendingToolCall>& calls, const json& deltas, std::size_t max_index);
// The `toolCalls` of a done event: the named calls, or null when there is none.
json tool_calls_value(const std::vector<PendingToolCall>& calls);

// Reads a streamed reply chunk by chunk: complete lines only, each "data:" payload handled as it
// arrives, every non-empty content piece handed to `on_delta` at once.
class StreamReader {
 public:
  StreamReader(const Limits& limits, std::function<void(const std::string&)> on_delta)
      : limits_(limits), on_delta_(std::move(on_delta)) {}

  // The provider's error message, as it came, when a payload carried an `error` member (then stop
  // reading).
  std::optional<std::string> feed(std::string_view bytes);

  bool output_seen() const { return output_seen_; }
  const std::string& text() const { return text_; }
  const json& usage() const { return usage_; }
  const std::vector<PendingToolCall>& calls() const { return calls_; }

 private:
  std::optional<std::string> handle_line(std::string_view raw);

  const Limits& limits_;
  std::function<void(const std::string&)> on_delta_;
  std::string line_;
  bool skipping_ = false;  // inside a line longer than the bound, up to its line feed
  bool output_seen_ = false;
  std::string text_;
  json usage_ = nullptr;
  std::vector<PendingToolCall> calls_;
};

// Where a request's events go: `send` for each event text, `end` once after the last one.
struct EventSink {
  std::function<void(const std::string& event)> send;
  std::function<void()> end = [] {};
};

enum class Outcome { Done, Retryable, Final, Cancelled };
struct AttemptResult {
  Outcome outcome;
  std::string message;
};

struct ChatContext {
  const Limits& limits;
  AbortHandle& abort;
  std::function<void(const std::string&)> send;  // drops everything once aborted
};

// One streamed completion on one route.
AttemptResult route_attempt(const AiRoute& route, const ChatRequest& request, bool allow_schema, ChatContext& context);

// The whole of `ai_chat` after argument decoding: the error text on failure; success and cancellation
// both end without one.
Status run_chat(App& app, const ChatRequest& request, const EventSink& sink);

}  // namespace vorn::ai
