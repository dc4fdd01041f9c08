// The pages' view of the command table, printed as a TypeScript module. The file it gives is
// committed (web/src/bridge/commands.generated.ts) so the pages build without a native build; a test
// compares it with the table.
#include <algorithm>
#include <cctype>
#include <set>

#include "commands/command.hpp"
#include "sql/sql_service.hpp"
#include "updater/updater.hpp"

namespace vorn::commands {

namespace {

// Types the pages' own records name; `Channel` has a module of its own, the rest are built in.
void collect_type_names(std::string_view type, std::set<std::string>& records, bool& channel) {
  static const std::set<std::string_view> kBuiltIn = {"Record"};
  for (size_t i = 0; i < type.size();) {
    // A name starts with a capital that does not continue a member's name ("itemId").
    bool inside = i > 0 && (std::isalnum(static_cast<unsigned char>(type[i - 1])) || type[i - 1] == '_');
    if (!std::isupper(static_cast<unsigned char>(type[i])) || inside) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < type.size() && (std::isalnum(static_cast<unsigned char>(type[end])) || type[end] == '_')) ++end;
    auto name = type.substr(i, end - i);
    if (name == "Channel")
      channel = true;
    else if (!kBuiltIn.contains(name))
      records.emplace(name);
    i = end;
  }
}

std::string arguments_type(const CommandSpec& spec) {
  if (spec.raw_body) {
    std::string headers;
    for (const auto& arg : spec.args) headers += (headers.empty() ? "'" : " | '") + std::string(arg.name) + "'";
    return "RawBody<" + (headers.empty() ? std::string("never") : headers) + ">";
  }
  if (spec.args.empty()) return "Record<string, never>";
  std::string out = "{ ";
  for (size_t i = 0; i < spec.args.size(); ++i) {
    const auto& arg = spec.args[i];
    if (i) out += "; ";
    out += std::string(arg.name) + (arg.optional ? "?: " : ": ") + std::string(arg.page_type);
    // A missing member and null are the same to the command.
    if (arg.optional && arg.page_type != "unknown") out += " | null";
  }
  return out + " }";
}

// A call's members as one TypeScript object type.
template <class M>
std::string members_type(std::span<const M> members, auto&& member_type) {
  if (members.empty()) return "Record<string, never>";
  std::string out = "{ ";
  for (size_t i = 0; i < members.size(); ++i) out += (i ? "; " : "") + member_type(members[i]);
  return out + " }";
}

std::string camel_case(std::string_view name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i)
    if (name[i] == '_' && i + 1 < name.size())
      out += static_cast<char>(std::toupper(static_cast<unsigned char>(name[++i])));
    else
      out += name[i];
  return out;
}

// One `NativeApi` method: the arguments in the table's order, optional ones left out at the end.
std::string api_method(const CommandSpec& spec) {
  std::string name(spec.name);
  if (spec.raw_body)
    return "    " + camel_case(name) + ": (body: Commands['" + name + "']['args']) => call('" + name + "', body),\n";
  std::string params, members;
  for (size_t i = 0; i < spec.args.size(); ++i) {
    const auto& arg = spec.args[i];
    bool trailing = true;
    for (size_t j = i; j < spec.args.size(); ++j) trailing = trailing && spec.args[j].optional;
    std::string type(arg.page_type);
    if (arg.optional && type != "unknown") type += trailing ? " | null" : " | null | undefined";
    params += (i ? ", " : "") + std::string(arg.name) + (arg.optional && trailing ? "?: " : ": ") + type;
    members += (i ? ", " : "") + std::string(arg.name);
  }
  return "    " + camel_case(name) + ": (" + params + ") => call('" + name + "', {" +
         (members.empty() ? "" : " " + members + " ") + "}),\n";
}

}  // namespace

std::vector<const shell::ServiceOperation*> service_declarations() {
  std::vector<const shell::ServiceOperation*> all;
  for (auto table : {shell::own_operations(), sql::service_operations(), updater::service_operations()})
    for (const auto& op : table) all.push_back(&op);
  std::ranges::sort(all, {}, &shell::ServiceOperation::key);
  return all;
}

std::string page_declarations() {
  std::set<std::string> records{"RawBody"};
  bool channel = false;
  std::string entries, names, methods;
  for (const auto& spec : command_table()) {
    for (const auto& arg : spec.args) collect_type_names(arg.page_type, records, channel);
    collect_type_names(spec.reply, records, channel);
    entries += "  " + std::string(spec.name) + ": { args: " + arguments_type(spec) +
               "; reply: " + std::string(spec.reply) + " };\n";
    names += "  '" + std::string(spec.name) + "',\n";
    methods += api_method(spec);
  }
  std::string operations;
  for (const auto* op_pointer : service_declarations()) {
    const auto& op = *op_pointer;
    auto member = [&](const shell::Member& m) {
      collect_type_names(m.page_type, records, channel);
      return std::string(m.name) + (m.optional ? "?: " : ": ") + std::string(m.page_type);
    };
    collect_type_names(op.reply, records, channel);
    operations += "  '" + std::string(op.key) + "': { args: " + members_type(op.args, member) +
                  "; reply: " + std::string(op.reply) + " };\n";
  }
  std::string event_names, payloads, page_events;
  for (const auto& event : shell::event_table()) {
    collect_type_names(event.payload, records, channel);
    event_names += "  " + std::string(event.key) + ": '" + std::string(event.name) + "',\n";
    payloads += "  " + std::string(event.key) + ": " + std::string(event.payload) + ";\n";
    auto windows = shell::sending_windows(event.sender);
    if (windows.empty()) continue;
    std::string labels;
    for (auto label : windows) labels += (labels.empty() ? "'" : ", '") + std::string(label) + "'";
    page_events += "  " + std::string(event.key) + ": [" + labels + "],\n";
  }
  std::string out =
      "// The native commands, shell service operations and events as the pages use them, printed from\n"
      "// the native tables (native/commands/command_table.cpp, the service tables, native/shell/ipc_table.cpp).\n"
      "// Do not edit: change a table, then run `cmake --build build --target command_types`.\n";
  if (channel) out += "import type { Channel } from './channel';\n";
  out += "import type {\n";
  for (const auto& name : records) out += "  " + name + ",\n";
  out += "} from './native_types';\n\n";
  out += "/** Every native command: its JSON arguments (or raw body and headers) and its reply. */\n";
  out += "export interface Commands {\n" + entries + "}\n\n";
  out += "/** Every command name, in the table's order. */\n";
  out += "export const COMMAND_NAMES = [\n" + names + "] as const;\n\n";
  out += "/** One method per command, its arguments in the table's order, over the page's typed call. */\n";
  out +=
      "export function native_methods(\n"
      "  call: <C extends keyof Commands>(command: C, args: Commands[C]['args']) => Promise<Commands[C]['reply']>,\n"
      ") {\n  return {\n" +
      methods + "  } as const;\n}\n\n";
  out += "/** Every shell service operation the pages may call: its JSON arguments and its reply. */\n";
  out += "export interface Services {\n" + operations + "}\n\n";
  out += "/** Every event, by the pages' name for it. */\n";
  out += "export const NATIVE_EVENTS = {\n" + event_names + "} as const;\n\n";
  out += "/** The events a page may send, with the windows it may send each from; the program sends the rest. */\n";
  out += "export const PAGE_EVENT_WINDOWS = {\n" + page_events + "} as const;\n\n";
  out += "/** Each event's payload. */\n";
  out += "export interface NativeEventPayloads {\n" + payloads + "}\n";
  return out;
}

std::string window_declarations() {
  std::string labels;
  for (auto label : shell::window_labels()) labels += "  '" + std::string(label) + "',\n";
  return "// The windows' labels as the pages use them, printed from the native window definitions\n"
         "// (native/shell/app_context.cpp). Do not edit: change the definitions, then run\n"
         "// `cmake --build build --target command_types`.\n\n"
         "/** Every window's label, main first. */\n"
         "export const WINDOW_LABELS = [\n" +
         labels +
         "] as const;\n\n"
         "export type WindowLabel = (typeof WINDOW_LABELS)[number];\n";
}

std::vector<PageModule> page_modules() {
  std::vector<PageModule> modules;
  modules.push_back({"commands.generated.ts", page_declarations()});
  modules.push_back({"windows.generated.ts", window_declarations()});
  return modules;
}

}  // namespace vorn::commands
