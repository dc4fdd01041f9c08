/*
 * Takes an IPC request to the body of the command it names and hands the outcome to the resolver.
 * `dispatch_command` looks the name up, checks the calling window, then decodes the arguments and
 * runs the body inside one barrier, either on the spot or as a job on the app's runtime. The name
 * index they share is built on first use and only read afterwards.
 */
#include <array>
#include <cstring>

#include "commands/command.hpp"
#include "shell/barrier.hpp"

namespace vorn::commands {

namespace {

// Every name in the command table must fit this range: `kLongest` sizes the array the constructor
// indexes by name length, and `find_command` turns away anything shorter than `kShortest`.
constexpr size_t kShortest = 6, kLongest = 21;

// Commands grouped by name length, built once; matching then compares a handful of names of that length.
struct LengthIndex {
  std::array<std::vector<const CommandSpec*>, kLongest + 1> by_length;
  LengthIndex() {
    for (const auto& spec : command_table()) by_length[spec.name.size()].push_back(&spec);
  }
};

const LengthIndex& length_index() {
  static const LengthIndex index;
  return index;
}

std::string invalid_args(std::string_view key, std::string_view cmd, std::string_view error) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(cmd) + "`: " + std::string(error);
}

}  // namespace

const CommandSpec* find_command(std::string_view name) {
  if (name.size() < kShortest || name.size() > kLongest) return nullptr;
  for (const CommandSpec* spec : length_index().by_length[name.size()])
    if (std::memcmp(spec->name.data(), name.data(), name.size()) == 0) return spec;
  return nullptr;
}

Result<Call> decode_call(App& app, const CommandSpec& spec, const shell::IpcRequest& request) {
  Call call{spec.name, request, json::object(), nullptr, spec.args};
  if (spec.raw_body) return call;  // the body checks its own payload
  // Null when the request carries bytes: the loop then fails at the first declared argument, even
  // an optional one, while a command that declares none still passes.
  const json* payload = std::get_if<json>(&request.payload);
  for (const ArgSpec& arg : spec.args) {
    if (!payload)
      return fail(invalid_args(arg.name, spec.name,
                               "command " + std::string(spec.name) + " expected a value for key " +
                                   std::string(arg.name) + " but the IPC call used a bytes payload"));
    const json* value = nullptr;
    if (payload->is_object())
      if (auto it = payload->find(arg.name); it != payload->end()) value = &*it;
    // Null counts as absent for an optional argument, but for a required one it goes on as a
    // value. A payload that is not an object has no keys to find.
    if (!value || (value->is_null() && arg.optional)) {
      if (arg.optional) continue;
      return fail(invalid_args(arg.name, spec.name,
                               "command " + std::string(spec.name) + " missing required key " + std::string(arg.name)));
    }
    if (arg.channel) {
      auto id = shell::channel_id(*value);
      if (!id)
        return fail(invalid_args(arg.name, spec.name,
                                 "invalid channel value `" +
                                     (value->is_string() ? value->get<std::string>() : jsonx::dump(*value)) +
                                     "`, expected a string in the `__CHANNEL__:ID` format"));
      call.channel = std::make_shared<shell::Channel>(app.shell, request.page, *id);
      continue;
    }
    // The raw text is searched because the parsed value no longer shows a repeated key. Only a
    // repeat nested below this argument counts, hence the size above 1.
    if (arg.strict && !request.json_text.empty())
      if (auto repeated = jsonx::first_duplicate(request.json_text);
          repeated && repeated->size() > 1 && repeated->front() == arg.name)
        return fail(invalid_args(arg.name, spec.name, "duplicate field `" + repeated->back() + "`"));
    if (arg.check)
      if (auto mismatch = arg.check(*value)) return fail(invalid_args(arg.name, spec.name, *mismatch));
    call.args[std::string(arg.name)] = *value;
  }
  return call;
}

bool dispatch_command(App& app, shell::IpcRequest& request, shell::Resolver& resolve) {
  const CommandSpec* spec = find_command(request.command);
  if (!spec) return false;
  // A refused call is answered here and returns true; false means an unknown name, with `resolve`
  // left unused for the caller.
  if (spec->windows != shell::Windows::All && !shell::window_may_call(spec->windows, request.window)) {
    resolve(fail("Command " + request.command + " not allowed by ACL"));
    return true;
  }
  auto run = [&app, spec](const shell::IpcRequest& req, const shell::Resolver& answer) {
    answer(shell::barrier(spec->name, [&]() -> Result<std::string> {
      auto call = VORN_TRY(decode_call(app, *spec, req));
      return shell::reply_text(VORN_TRY(spec->body(app, call)));
    }));
  };
  if (spec->kind == Kind::Sync) {
    run(request, resolve);
  } else {
    // The job owns the request and resolver, so the caller must not use either afterwards; `app`
    // is held by reference and must outlive the job.
    app.runtime.spawn_blocking([run, req = std::move(request), answer = std::move(resolve)] { run(req, answer); });
  }
  return true;
}

Result<shell::Reply> not_available(App&, Call& call) { return fail(std::string(call.name) + " is not available yet"); }

}  // namespace vorn::commands
