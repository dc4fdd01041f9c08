/*
 * Turns one chat request into streaming HTTP attempts over a list of routes and relays the reply
 * to a sink as JSON events. run_chat registers an abort handle under the request id, then calls
 * route_attempt for one route after another until an outcome is not retryable. An attempt builds
 * the body for its route, sends it and feeds the chunks to a StreamReader, which gathers text,
 * usage and tool calls and passes text on as it comes. Cancellation arrives through the shared map
 * of running requests, so the attempt tests the abort flag after each wait on the network.
 */
#include "ai/chat.hpp"

#include <cmath>

#include "account/service.hpp"
#include "ai/ai_commands.hpp"
#include "ai/provider_call.hpp"
#include "ai/text.hpp"
#include "core/log.hpp"
#include "core/random.hpp"
#include "unicode/unicode.hpp"

namespace vorn::ai {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::string_view kTarget = "vorn_lib::ai";
constexpr std::string_view kServiceUnreachable = "Can't reach Talvenix's AI service right now. Try again in a moment.";
constexpr std::size_t kExcerpt = 300;

// Quotes and escapes by dumping a JSON string, so the event builders can splice the result
// straight into object text.
std::string json_text(std::string_view text) { return jsonx::dump(json(std::string(text))); }

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Written by hand to keep `type` first, which the sorting JSON writer would not do. `usage` stays
// null unless a payload brought one.
std::string done_event(const StreamReader& reader, const AiRoute& route, std::uint64_t ms) {
  return "{\"type\":\"done\",\"text\":" + json_text(reader.text()) + ",\"usage\":" + jsonx::dump(reader.usage()) +
         ",\"provider\":" + json_text(route.provider) + ",\"model\":" + json_text(route.model) +
         ",\"ms\":" + std::to_string(ms) + ",\"toolCalls\":" + jsonx::dump(tool_calls_value(reader.calls())) + "}";
}

}  // namespace

// ------------------------------------------------------------------------------------- the request

bool sendable_task(std::string_view task) {
  if (task.size() >= 25) return false;
  for (char c : task)
    if (!((c >= 'a' && c <= 'z') || c == '_')) return false;
  return true;
}

json chat_request_body(const AiRoute& route, const ChatRequest& request, bool allow_schema) {
  json body = json::object();
  body["model"] = route.model;
  body["messages"] = request.messages;
  body["stream"] = true;
  body["stream_options"] = {{"include_usage", true}};
  if (request.temperature) {
    // Widened exactly (0.3 goes out as 0.30000001192092896); an infinite one is written null.
    double widened = *request.temperature;
    body["temperature"] = std::isfinite(widened) ? json(widened) : json(nullptr);
  }
  if (request.max_tokens) body["max_tokens"] = *request.max_tokens;
  // An empty tools array is left out, and `tool_choice` goes with it, so neither is sent without
  // the other.
  if (request.tools && request.tools->is_array() && !request.tools->empty()) {
    body["tools"] = *request.tools;
    body["tool_choice"] = "auto";
  }
  // With allow_schema false, a request that has a schema drops to the plain json_object format
  // below, so the retry still asks for JSON.
  if (request.schema && allow_schema) {
    body["response_format"] = {{"type", "json_schema"},
                               {"json_schema", {{"name", "result"}, {"schema", *request.schema}, {"strict", true}}}};
  } else if (request.schema || request.json_reply.value_or(false)) {
    body["response_format"] = {{"type", "json_object"}};
  }

  // Unset counts as off, and off is written out for the model families below rather than left to
  // the provider's default.
  bool thinking = request.thinking.value_or(false);
  std::string model = unicode::to_lower(route.model);
  bool deepseek = contains(model, "deepseek");
  // The first match wins: a name holding both "qwen" and "deepseek" gets only the template switch.
  if (contains(model, "qwen")) {
    body["chat_template_kwargs"] = {{"enable_thinking", thinking}};
  } else if (deepseek || contains(model, "kimi") || contains(model, "glm")) {
    body["thinking"] = {{"type", thinking ? "enabled" : "disabled"}};
    if (contains(model, "glm")) body["chat_template_kwargs"] = {{"enable_thinking", thinking}};
  }
  if (route.provider == "cortecs") {
    body["allow_zero_data_retention"] = true;
    // Replaces the member set above. For "deepseek-v4.1-flash" with thinking unset, `thinking` was
    // just written as disabled; here it is removed and `reasoning_effort` "none" goes out instead.
    // With thinking on, the enabled member stays.
    if (deepseek && !thinking) {
      body.erase("thinking");
      body["reasoning_effort"] = "none";
    }
  }
  return body;
}

// ---------------------------------------------------------------------------------------- events

std::string start_event(std::string_view provider, std::string_view model) {
  return "{\"type\":\"start\",\"provider\":" + json_text(provider) + ",\"model\":" + json_text(model) + "}";
}

std::string delta_event(std::string_view text) { return "{\"type\":\"delta\",\"text\":" + json_text(text) + "}"; }

std::string error_event(std::string_view message) {
  return "{\"type\":\"error\",\"message\":" + json_text(message) + "}";
}

// Names and arguments arrive in fragments and are appended, while an id replaces the earlier one.
// Two deltas for index 0 with the arguments {"a" and :1} add up to {"a":1}.
void merge_tool_call_deltas(std::vector<PendingToolCall>& calls, const json& deltas, std::size_t max_index) {
  if (!deltas.is_array()) return;
  for (const json& delta : deltas) {
    // A delta with no usable index continues the last call, or opens the first one when there is
    // none. A negative or fractional index counts as unusable.
    std::size_t position = calls.empty() ? 0 : calls.size() - 1;
    if (delta.is_object()) {
      auto index = delta.find("index");
      bool whole = index != delta.end() &&
                   (index->is_number_unsigned() || (index->is_number_integer() && index->get<std::int64_t>() >= 0));
      if (whole) {
        // A far-off index would make that many empty calls.
        if (index->get<std::uint64_t>() >= max_index) continue;
        position = static_cast<std::size_t>(index->get<std::uint64_t>());
      }
    }
    // Skipped indexes are filled with empty calls: index 2 on an empty list makes three, and
    // tool_calls_value leaves out those that never get a name. The reference below is taken after
    // the resize, which may move the elements.
    if (calls.size() <= position) calls.resize(position + 1);
    PendingToolCall& call = calls[position];
    if (!delta.is_object()) continue;
    if (auto id = delta.find("id"); id != delta.end() && id->is_string()) call.id = id->get<std::string>();
    if (auto name = jsonx::find(delta, "/function/name"); name && name->is_string())
      call.name += name->get_ref<const std::string&>();
    if (auto arguments = jsonx::find(delta, "/function/arguments"); arguments && arguments->is_string())
      call.arguments += arguments->get_ref<const std::string&>();
  }
}

json tool_calls_value(const std::vector<PendingToolCall>& calls) {
  json out = json::array();
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const auto& call = calls[i];
    if (call.name.empty()) continue;
    // Empty arguments become "{}", so they still parse as an object. A missing id is made from the
    // slot, not the place in the output: if slot 0 has no name, slot 1 is listed first, as
    // "call_1".
    out.push_back({{"function", {{"arguments", call.arguments.empty() ? "{}" : call.arguments}, {"name", call.name}}},
                   {"id", call.id.empty() ? "call_" + std::to_string(i) : call.id},
                   {"type", "function"}});
  }
  return out.empty() ? json(nullptr) : out;
}

// ------------------------------------------------------------------------------------ the stream

std::optional<std::string> StreamReader::feed(std::string_view bytes) {
  // One pass per line feed. A chunk may end in the middle of a line; that tail waits in line_ and
  // the next chunk completes it.
  while (!bytes.empty()) {
    auto feed_at = bytes.find('\n');
    if (feed_at == std::string_view::npos) {
      if (!skipping_) {
        line_.append(bytes);
        // The bound also holds for an unfinished line, so a stream without line feeds cannot grow
        // the buffer without end. The rest of such a line is skipped until its line feed turns up.
        if (line_.size() > limits_.max_line) {
          line_.clear();
          line_.shrink_to_fit();
          skipping_ = true;
        }
      }
      return std::nullopt;
    }
    auto piece = bytes.substr(0, feed_at);
    bytes.remove_prefix(feed_at + 1);
    if (skipping_) {  // the rest of an over-long line: dropped like a payload that does not parse
      skipping_ = false;
      continue;
    }
    // The line feed is already consumed here, so dropping the line needs no skipping state; the
    // next pass starts on a new line.
    if (line_.size() + piece.size() > limits_.max_line) {
      line_.clear();
      continue;
    }
    line_.append(piece);
    // Moved out before handling, then cleared because a moved-from string has no specified content
    // and the next line must start empty.
    std::string line = std::move(line_);
    line_.clear();
    if (auto error = handle_line(line)) return error;
  }
  return std::nullopt;
}

// The repair runs on a whole line, so a character whose bytes were split over two chunks is
// complete again by then. Lines without "data:", such as the blank ones between events, and
// payloads that do not parse are passed over without an error.
std::optional<std::string> StreamReader::handle_line(std::string_view raw) {
  std::string text = repair_utf8(raw);
  std::string_view line = unicode::trim(text);
  if (!line.starts_with("data:")) return std::nullopt;
  std::string_view payload = unicode::trim(line.substr(5));
  if (payload == "[DONE]") return std::nullopt;  // the end of the body ends the reply
  auto parsed = jsonx::parse(payload);
  if (!parsed) return std::nullopt;
  const json& value = *parsed;
  if (value.is_object()) {
    if (auto error = value.find("error"); error != value.end()) {
      const json* message = jsonx::find(*error, "/message");
      if (error->is_object() && message && message->is_string()) return message->get<std::string>();
      return std::string("provider error");
    }
    // The last non-null usage wins; a null one in a later payload does not wipe it.
    if (auto usage = value.find("usage"); usage != value.end() && !usage->is_null()) usage_ = *usage;
  }
  if (auto content = jsonx::find(value, "/choices/0/delta/content"); content && content->is_string()) {
    const auto& piece = content->get_ref<const std::string&>();
    // Empty pieces do not count as output, so a stream that has sent nothing else can still fall
    // back to another route.
    if (!piece.empty()) {
      output_seen_ = true;
      text_ += piece;
      on_delta_(piece);
    }
  }
  if (auto deltas = jsonx::find(value, "/choices/0/delta/tool_calls"); deltas && deltas->is_array()) {
    // Tool calls count as output although the page sees them only in the done event. From here on
    // a failure is final and the stall limit applies.
    output_seen_ = true;
    merge_tool_call_deltas(calls_, *deltas, limits_.max_tool_index);
  }
  return std::nullopt;
}

// ------------------------------------------------------------------------------------ one attempt

AttemptResult route_attempt(const AiRoute& route, const ChatRequest& request, bool allow_schema, ChatContext& context) {
  // Taken before the request is built, so the reported time includes connecting and waiting for
  // the reply head.
  const auto started = Clock::now();
  const auto& limits = context.limits;
  auto retryable = [&](std::string message) { return AttemptResult{Outcome::Retryable, std::move(message)}; };
  auto cancelled = AttemptResult{Outcome::Cancelled, {}};

  net::Request http{
      "POST", route.base + "/chat/completions", {}, chat_request_body(route, request, allow_schema), limits.chat};
  // The task name goes only to the service, not to a provider called directly. An unsuitable name
  // is left out and the request still goes ahead.
  if (route.kind == RouteKind::Service && request.task && sendable_task(*request.task))
    http.headers.emplace_back("x-talvenix-task", *request.task);

  ProviderCall call(route);
  auto reply = call.send(std::move(http), context.abort.wake());
  // Tested before the reply itself, because a send that fails after an abort would otherwise count
  // as retryable and start the next route.
  if (context.abort.aborted()) return cancelled;
  if (!reply) return retryable(route.provider + ": " + reply.error().message);

  int status = reply->status();
  if (!reply->success()) {
    // The service's other refusals, such as 401, end the request with its own message. 400 and 422
    // stay retryable so that run_chat can repeat the call without the schema.
    if (route.kind == RouteKind::Service && status != 400 && status != 422) {
      auto coded = reply->service_error();
      if (context.abort.aborted()) return cancelled;
      return {Outcome::Final, std::move(coded.message)};
    }
    auto body = reply->bytes();
    if (context.abort.aborted()) return cancelled;
    // Redact first, cut second: a cut through the middle of the key would leave a part that the
    // search for the whole key cannot find.
    std::string excerpt = body ? first_scalars(call.redact(repair_utf8(*body)), kExcerpt) : std::string();
    // run_chat looks for 400 or 422 in this message, so the status must stay in it.
    return retryable(route.provider + " " + status_text(status) + ": " + excerpt);
  }

  // Sent per attempt once the head reports success. A stream that fails before any output is
  // followed by another start event if a further attempt gets that far.
  context.send(start_event(route.provider, route.model));
  StreamReader reader(limits, [&](const std::string& piece) { context.send(delta_event(piece)); });
  // Once output has been seen, another route would begin the answer again after text the page may
  // already show, so a failure is then final.
  auto kind = [&] { return reader.output_seen() ? Outcome::Final : Outcome::Retryable; };
  auto deadline = Clock::now() + limits.first_output;
  while (true) {
    auto chunk = reply->next_chunk(deadline);
    if (context.abort.aborted()) return cancelled;
    if (!chunk) return {kind(), std::move(chunk.error().message)};
    if (chunk->kind == net::Response::Chunk::End) break;
    // No data came before the deadline. The connection is dropped here, since nothing will read it
    // any further.
    if (chunk->kind == net::Response::Chunk::Waiting) {
      reply->abort();
      if (reader.output_seen()) return {Outcome::Final, "stream stalled"};
      return retryable(route.provider + ": no response");
    }
    if (auto error = reader.feed(chunk->data)) {
      reply->abort();
      // The reader returns the provider's message as it came, so the key has to be taken out here.
      return {kind(), call.redact(std::move(*error))};
    }
    if (context.abort.aborted()) return cancelled;
    // Each chunk restarts the wait, even one without output. The first_output limit holds until
    // output is seen, then the stall limit.
    deadline = Clock::now() + (reader.output_seen() ? limits.stall : limits.first_output);
  }

  // A reply made only of tool calls passes, since those set output_seen; a stream that ended with
  // nothing moves on to the next route.
  if (!reader.output_seen() && reader.text().empty()) return retryable(route.provider + ": empty response");
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
  context.send(done_event(reader, route, static_cast<std::uint64_t>(std::max<std::int64_t>(0, ms))));
  return {Outcome::Done, {}};
}

// ------------------------------------------------------------------------------------ the command

Status run_chat(App& app, const ChatRequest& request, const EventSink& sink) {
  std::string model = request.model.value_or("fast");
  auto routes = chat_routes(app, model);
  // No handle is registered yet, so the error and the end go straight to the sink.
  if (!routes) {
    sink.send(error_event(routes.error().message));
    sink.end();
    return std::unexpected(routes.error());
  }

  auto& state = app.states.ai;
  // Shared with ai_cancel, which may take it out of the map and still be using it after this
  // function has returned.
  auto handle = std::make_shared<AbortHandle>();
  std::string id = request.id ? *request.id : random::uuid_v4();
  {
    std::lock_guard guard(state.lock);
    state.running[id] = handle;  // a request with the same id only loses its entry
  }
  ChatContext context{state.limits, *handle,
                      [&](const std::string& event) { handle->deliver([&] { sink.send(event); }); }};

  // Every exit after registration goes through here. The entry leaves the map first, so a later
  // cancel finds nothing. An aborted request returns ok and sends neither error nor end; otherwise
  // the error event comes before the end, and the failure is also returned.
  auto finish = [&](std::optional<std::string> failure) -> Status {
    {
      std::lock_guard guard(state.lock);
      state.running.erase(id);
    }
    if (handle->aborted()) return ok();
    if (failure) context.send(error_event(*failure));
    handle->deliver([&] { sink.end(); });
    if (failure) return fail(std::move(*failure));
    return ok();
  };

  std::vector<std::string> failures;
  for (const AiRoute& route : routes->routes) {
    auto result = route_attempt(route, request, true, context);
    // The same route is asked once more without the schema. If that is retryable too, the next
    // route starts with the schema again.
    if (result.outcome == Outcome::Retryable && request.schema &&
        (contains(result.message, "400") || contains(result.message, "422"))) {
      log::warn(kTarget, "schema rejected by {}, retrying without: {}", route.provider, result.message);
      result = route_attempt(route, request, false, context);
    }
    switch (result.outcome) {
      case Outcome::Done:
        return finish(std::nullopt);
      case Outcome::Cancelled:
        return finish(std::nullopt);
      case Outcome::Final:
        return finish(std::move(result.message));
      case Outcome::Retryable:
        log::warn(kTarget, "AI route failed, trying next: {}", result.message);
        failures.push_back(std::move(result.message));
        break;
    }
  }
  // The service is a single route, so there is no list of failures to show; the details are in the
  // log.
  if (routes->through_service) return finish(Error::coded("offline", kServiceUnreachable).message);
  std::string joined;
  // Gives, for example, "tensorx: no response | cortecs: empty response".
  for (const auto& failure : failures) joined += (joined.empty() ? "" : " | ") + failure;
  return finish("All AI providers failed: " + joined);
}

Result<shell::Reply> ai_chat(App& app, commands::Call& call) {
  // A missing `req` is decoded as null, which fails as a type mismatch and so gives the usual
  // invalid args text.
  const json* req = call.arg("req");
  auto request = decode_chat_request(req ? *req : json(nullptr));
  if (!request) return fail("invalid args `req` for command `ai_chat`: " + request.error().message);

  // Packets carry the channel's running index; the event text goes in as written, `type` first.
  struct Writer {
    shell::Shell* shell;
    std::string page;
    std::uint64_t channel;
    // Counts messages and the closing packet alike, so the end carries the index after the last
    // event.
    std::uint64_t next = 0;
    void packet(std::string_view member) {
      shell->send_to_page(page, "{\"id\":" + std::to_string(channel) + ",\"index\":" + std::to_string(next++) + "," +
                                    std::string(member) + ",\"type\":\"channel\"}");
    }
  };
  // Shared by both closures of the sink: with a copy each, the end packet would start again at
  // index 0.
  auto writer = std::make_shared<Writer>(Writer{&app.shell, call.request.page, call.channel ? call.channel->id() : 0});
  EventSink sink{[writer](const std::string& event) { writer->packet("\"message\":" + event); },
                 [writer] { writer->packet("\"end\":true"); }};
  // The answer itself has gone over the channel, so the command returns null. A failure reaches
  // the page twice, as an event and as the command's error.
  VORN_CHECK(run_chat(app, *request, sink));
  return json(nullptr);
}

// An unknown or finished id is no error. The handle is taken out under the lock but aborted after
// it is released, so other requests can register or finish meanwhile.
Result<shell::Reply> ai_cancel(App& app, commands::Call& call) {
  auto& state = app.states.ai;
  std::shared_ptr<AbortHandle> handle;
  {
    std::lock_guard guard(state.lock);
    auto it = state.running.find(call.text("id"));
    if (it != state.running.end()) {
      handle = std::move(it->second);
      state.running.erase(it);
    }
  }
  if (handle) handle->abort();
  return json(nullptr);
}

}  // namespace vorn::ai
