#pragma once
// What a command body is written against: the decoded call, the declared arguments it may read and the
// body's signature. It sits in the shell so the feature modules that own the bodies never include the
// command table (commands/), which includes every one of them.
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"
#include "shell/ipc.hpp"
#include "shell/shell.hpp"

namespace vorn {
struct App;
}

namespace vorn::commands {

// Checks a present, non-null argument value: nullopt when it fits, else the reader's mismatch text.
using ArgCheck = std::optional<std::string> (*)(const json& value);

struct ArgSpec {
  std::string_view name;       // the JSON member, or the header of a raw-body command
  ArgCheck check;              // nullptr: any JSON value
  std::string_view page_type;  // the member's type as the pages write it ("string", "WatchTerm[]")
  bool optional = false;       // missing and null both count as absent
  bool channel = false;        // "__CHANNEL__:<id>"
  bool strict = false;         // a member repeated inside the value is an error (JSON readers keep the last)
};

// What a body receives: the decoded arguments object (absent optionals left out), the request itself
// (raw body and headers for the two raw-body commands) and the channel of a streaming command.
struct Call {
  std::string_view name;
  const shell::IpcRequest& request;
  json args;
  std::shared_ptr<shell::Channel> channel;
  // What the command declares, set by the dispatcher; a call built by hand (a module's own test) has
  // none and reads unchecked.
  std::optional<std::span<const ArgSpec>> declared;

  // A body may only read what its command declares: asking for another member is a fault of the
  // body (a renamed argument), reported by the dispatcher's barrier instead of reading as absent.
  const json* arg(std::string_view key) const {
    require_declared(key);
    auto it = args.find(key);
    return it == args.end() ? nullptr : &*it;
  }
  std::string text(std::string_view key) const { return required(key).get<std::string>(); }
  std::optional<std::string> optional_text(std::string_view key) const {
    auto v = arg(key);
    return v ? std::optional(v->get<std::string>()) : std::nullopt;
  }
  bool boolean(std::string_view key) const { return required(key).get<bool>(); }

 private:
  void require_declared(std::string_view key) const {
    if (!declared) return;
    for (const auto& spec : *declared)
      if (spec.name == key) return;
    throw std::logic_error("command " + std::string(name) + " reads `" + std::string(key) +
                           "`, which it does not declare");
  }
  const json& required(std::string_view key) const {
    require_declared(key);
    return args.at(key);
  }
};

using Body = Result<shell::Reply> (*)(App& app, Call& call);

}  // namespace vorn::commands
