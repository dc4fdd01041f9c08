// The pages' view of the command table, printed as a TypeScript module. The file it gives is
// committed (web/src/bridge/commands.generated.ts) so the pages build without a native build; a test
// compares it with the table.
#include <cctype>
#include <set>

#include "commands/command.hpp"

namespace vorn::commands {

namespace {

// Types the pages' own records name; `Channel` has a module of its own, the rest are built in.
void collect_type_names(std::string_view type, std::set<std::string>& records, bool& channel) {
  static const std::set<std::string_view> kBuiltIn = {"Record"};
  for (size_t i = 0; i < type.size();) {
    if (!std::isupper(static_cast<unsigned char>(type[i]))) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < type.size() && (std::isalnum(static_cast<unsigned char>(type[end])) || type[end] == '_')) ++end;
    auto name = type.substr(i, end - i);
    if (name == "Channel") channel = true;
    else if (!kBuiltIn.contains(name)) records.emplace(name);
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

}  // namespace

std::string page_declarations() {
  std::set<std::string> records{"RawBody"};
  bool channel = false;
  std::string entries, names;
  for (const auto& spec : command_table()) {
    for (const auto& arg : spec.args) collect_type_names(arg.page_type, records, channel);
    collect_type_names(spec.reply, records, channel);
    entries += "  " + std::string(spec.name) + ": { args: " + arguments_type(spec) + "; reply: " +
               std::string(spec.reply) + " };\n";
    names += "  '" + std::string(spec.name) + "',\n";
  }
  std::string out =
      "// The native commands as the pages call them, printed from the native command table\n"
      "// (native/commands/command_table.cpp). Do not edit: change the table, then run\n"
      "// `cmake --build build --target command_types`.\n";
  if (channel) out += "import type { Channel } from './channel';\n";
  out += "import type {\n";
  for (const auto& name : records) out += "  " + name + ",\n";
  out += "} from './native_types';\n\n";
  out += "/** Every native command: its JSON arguments (or raw body and headers) and its reply. */\n";
  out += "export interface Commands {\n" + entries + "}\n\n";
  out += "/** Every command name, in the table's order. */\n";
  out += "export const COMMAND_NAMES = [\n" + names + "] as const;\n";
  return out;
}

}  // namespace vorn::commands
