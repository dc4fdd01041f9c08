#pragma once
// One IPC request as the shell core sees it, whichever backend carried it.
#include <functional>
#include <map>
#include <optional>
#include <string>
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
  std::string json_text;                        // the JSON body as sent, when the payload came as text
  std::map<std::string, std::string> headers;  // names in lower case
  std::string window;                           // label of the calling window
  std::string page;                             // id of the calling page (events, channels)
  bool app_origin = true;                       // the page is served from the program's own origin

  std::optional<std::string> header(const std::string& name) const {
    auto it = headers.find(name);
    if (it == headers.end()) return std::nullopt;
    return it->second;
  }
};

// A value already written as JSON text, for replies and payloads whose member order is fixed.
struct JsonText {
  std::string text;
};

// What a command answers: a JSON value, or JSON text as it stands.
using Reply = std::variant<json, JsonText>;

std::string reply_text(const Reply& reply);

// Answers a request once: the reply as JSON text, or an error text.
using Resolver = std::function<void(Result<std::string>)>;

}  // namespace vorn::shell
