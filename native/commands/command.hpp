#pragma once
// The shape of one command: name, kind, declared arguments, reply and body. The table in
// command_table.cpp is the only list of commands: the dispatcher, the pages' `Commands` type
// (web/src/bridge/commands.generated.ts, printed from it) and the tests all follow from it.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "shell/app.hpp"
#include "shell/call.hpp"
#include "shell/ipc.hpp"
#include "shell/ipc_table.hpp"

namespace vorn::commands {

enum class Kind { Sync, Async };

struct CommandSpec {
  std::string_view name;
  Kind kind;
  std::span<const ArgSpec> args;  // of a raw-body command: the headers it reads
  std::string_view reply;         // the reply's type as the pages write it
  Body body;
  bool raw_body = false;
  shell::Windows windows = shell::Windows::All;  // which windows' pages may call it
};

// The command table; the pages' generated declarations keep its order.
std::span<const CommandSpec> command_table();

// Exact, byte-for-byte match by name without allocating; nullptr when unknown.
const CommandSpec* find_command(std::string_view name);

// Decodes the declared arguments, or answers the invalid-args text.
Result<Call> decode_call(App& app, const CommandSpec& spec, const shell::IpcRequest& request);

// Routes a request: false when the name is not a command (the shell answers "not found").
bool dispatch_command(App& app, shell::IpcRequest& request, shell::Resolver& resolve);

// Every service operation the pages may call, from each service's own table, by key.
std::vector<const shell::ServiceOperation*> service_declarations();

// The pages' side of the tables: the TypeScript module web/src/bridge/commands.generated.ts.
std::string page_declarations();

// The windows' labels for the pages: web/src/bridge/windows.generated.ts. A module of its own, importing
// nothing, so the bridge's own types can name the labels without importing the commands' module (which
// imports the bridge's channel).
std::string window_declarations();

// Each generated module under web/src/bridge/, by file name, with its text.
struct PageModule {
  std::string_view file;
  std::string text;
};
std::vector<PageModule> page_modules();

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
