#pragma once
// One IPC request as the shell core sees it, whichever backend carried it.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace vorn::shell {

using Bytes = std::vector<std::uint8_t>;
using Payload = std::variant<json, Bytes>;

struct IpcRequest {
  std::string command;
  Payload payload = json::object();
  std::string json_text;                       // the JSON body as sent, when the payload came as text
  std::map<std::string, std::string> headers;  // names in lower case
  std::string window;                          // label of the calling window
  std::string page;                            // id of the calling page (events, channels)
  bool app_origin = true;                      // the page is served from the program's own origin

  std::optional<std::string> header(const std::string& name) const {
    auto it = headers.find(name);
    if (it == headers.end()) return std::nullopt;
    return it->second;
  }
};

// One IPC request as a backend carried it, before anything in it is trusted. The shell core checks
// and decodes it (Shell::receive_ipc); backends only carry bytes and headers.
struct IpcEnvelope {
  std::string command;  // as it stood in the address, still percent-encoded
  std::string method;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  // The label of the window whose view carried the request, when the backend can tell (gtk). Without
  // it, the window is the one whose document the request names as its referrer (http, where windows
  // are browser tabs of one origin).
  std::optional<std::string> view;
};

// The answer to an envelope: 200 with the reply's JSON text, or a refusal's status with a JSON string.
using Respond = std::function<void(int status, std::string body)>;

// Compares two secrets without an early exit, so a key cannot be guessed from timing.
bool same_secret(std::string_view a, std::string_view b);

// A value already written as JSON text, for replies and payloads whose member order is fixed.
struct JsonText {
  std::string text;
};

// What a command answers: a JSON value, or JSON text as it stands.
using Reply = std::variant<json, JsonText>;

std::string reply_text(const Reply& reply);

// The id in a channel argument ("__CHANNEL__:17"), or nullopt when the value is not one.
std::optional<std::uint64_t> channel_id(const json& value);

// Answers a request once: the reply as JSON text, or an error text.
using Resolver = std::function<void(Result<std::string>)>;

}  // namespace vorn::shell
