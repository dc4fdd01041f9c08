#pragma once
// The shape of one command: name, kind, declared arguments, reply and body. The table in
// command_table.cpp is the only list of commands: the dispatcher, the pages' `Commands` type
// (web/src/bridge/commands.generated.ts, printed from it) and the tests all follow from it.
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "shell/app.hpp"
#include "shell/ipc.hpp"
#include "shell/ipc_table.hpp"

namespace vorn::commands {

enum class Kind { Sync, Async };

// Checks a present, non-null argument value: nullopt when it fits, else the reader's mismatch text.
using ArgCheck = std::optional<std::string> (*)(const json& value);

struct ArgSpec {
  std::string_view name;  // the JSON member, or the header of a raw-body command
  ArgCheck check;         // nullptr: any JSON value
  std::string_view page_type;  // the member's type as the pages write it ("string", "WatchTerm[]")
  bool optional = false;  // missing and null both count as absent
  bool channel = false;   // "__CHANNEL__:<id>"
  bool strict = false;    // a member repeated inside the value is an error (JSON readers keep the last)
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
    throw std::logic_error("command " + std::string(name) + " reads `" + std::string(key) + "`, which it does not declare");
  }
  const json& required(std::string_view key) const {
    require_declared(key);
    return args.at(key);
  }
};

using Body = Result<shell::Reply> (*)(App& app, Call& call);

struct CommandSpec {
  std::string_view name;
  int owner;  // the subsystem that owns the body
  Kind kind;
  std::span<const ArgSpec> args;  // of a raw-body command: the headers it reads
  std::string_view reply;         // the reply's type as the pages write it
  Body body;
  bool raw_body = false;
  shell::Windows windows = shell::Windows::All;  // which windows' pages may call it
};

// The command table, in the documented order.
std::span<const CommandSpec> command_table();

// Exact, byte-for-byte match by name without allocating; nullptr when unknown.
const CommandSpec* find_command(std::string_view name);

// Decodes the declared arguments, or answers the invalid-args text.
Result<Call> decode_call(App& app, const CommandSpec& spec, const shell::IpcRequest& request);

// Routes a request: false when the name is not a command (the shell answers "not found").
bool dispatch_command(App& app, shell::IpcRequest& request, shell::Resolver& resolve);

// The pages' side of the table: the TypeScript module web/src/bridge/commands.generated.ts.
std::string page_declarations();

// Argument checks shared by the table.
std::optional<std::string> check_text(const json& v);
std::optional<std::string> check_bool(const json& v);
std::optional<std::string> check_u64(const json& v);
std::optional<std::string> check_number(const json& v);
std::optional<std::string> check_text_list(const json& v);
std::optional<std::string> check_rect(const json& v);

// The raw body of a raw-body command; a JSON payload fails with `error`.
Result<const shell::Bytes*> raw_body(const Call& call, std::string_view error);

// The body of commands whose feature is not built yet.
Result<shell::Reply> not_available(App& app, Call& call);

}  // namespace vorn::commands
