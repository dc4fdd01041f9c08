#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "app/run.hpp"
#include "commands/command.hpp"
#include "shell/bridge.hpp"
#include "support/test_app.hpp"

namespace fs = std::filesystem;
using vorn::commands::CommandSpec;

namespace {

// The checkout this test was built from; the compiler may name the source relative to the build
// folder, which is one of this executable's parents.
fs::path source_root() {
  const fs::path beside = fs::path(__FILE__).parent_path() / "../../..";
  for (fs::path dir = fs::canonical("/proc/self/exe").parent_path(); dir != dir.root_path(); dir = dir.parent_path())
    if (fs::exists(dir / beside / "web/src/bridge/commands.generated.ts")) return fs::canonical(dir / beside);
  return beside;
}

fs::path pages_folder() { return source_root() / "web/src/bridge"; }

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The first line where two texts differ, both versions shown.
std::string first_difference(const std::string& want, const std::string& have) {
  std::istringstream a(want), b(have);
  std::string line_a, line_b;
  for (int n = 1;; ++n) {
    bool more_a = static_cast<bool>(std::getline(a, line_a)), more_b = static_cast<bool>(std::getline(b, line_b));
    if (!more_a && !more_b) return "";
    if (!more_a) line_a = "<end of file>";
    if (!more_b) line_b = "<end of file>";
    if (line_a != line_b) return "line " + std::to_string(n) + "\n  table:     " + line_a + "\n  committed: " + line_b;
  }
}

bool camel_case(std::string_view name) {
  if (name.empty() || !std::islower(static_cast<unsigned char>(name[0]))) return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace

// A command, a member, its optionality or a window changed on one side only fails here (the pages compile
// against the committed files).
TEST(CommandContract, ThePagesDeclarationsAreTheOnesTheTablesPrint) {
  auto modules = vorn::commands::page_modules();
  ASSERT_EQ(modules.size(), 2u);
  for (const auto& module : modules) {
    const auto path = pages_folder() / module.file;
    std::string committed = read(path);
    ASSERT_FALSE(committed.empty()) << "cannot read " << path;
    EXPECT_TRUE(committed == module.text)
        << "web/src/bridge/" << module.file << " differs from the native tables at "
        << first_difference(module.text, committed)
        << "\nAfter changing a table, regenerate it: cmake --build build --target command_types";
  }
}

TEST(CommandContract, EveryCommandDeclaresWhatThePagesNeed) {
  std::set<std::string_view> names;
  for (const CommandSpec& spec : vorn::commands::command_table()) {
    SCOPED_TRACE(std::string(spec.name));
    EXPECT_TRUE(names.insert(spec.name).second) << "declared twice";
    EXPECT_GE(spec.name.size(), 6u);
    EXPECT_LE(spec.name.size(), 21u);
    for (char c : spec.name) EXPECT_TRUE(std::islower(static_cast<unsigned char>(c)) || c == '_') << spec.name;
    EXPECT_FALSE(spec.reply.empty());
    EXPECT_NE(spec.body, nullptr);
    std::set<std::string_view> members;
    for (const auto& arg : spec.args) {
      EXPECT_TRUE(members.insert(arg.name).second) << arg.name << " declared twice";
      EXPECT_FALSE(arg.page_type.empty()) << arg.name;
      if (spec.raw_body)
        EXPECT_TRUE(arg.name.starts_with("x-") && arg.optional) << "header " << arg.name;
      else
        EXPECT_TRUE(camel_case(arg.name)) << arg.name;
    }
  }
}

// A body that reads a member its command does not declare (say, after a rename on one side) is a
// fault the dispatcher reports, not an argument that silently reads as absent.
TEST(CommandContract, ABodyCannotReadAnUndeclaredMember) {
  const CommandSpec* spec = vorn::commands::find_command("watch_reset_cooldown");
  ASSERT_NE(spec, nullptr);
  vorn::shell::IpcRequest request;
  vorn::commands::Call call{spec->name, request, vorn::json{{"itemId", "i"}}, nullptr, spec->args};
  EXPECT_EQ(call.optional_text("itemId"), "i");
  EXPECT_THROW(call.optional_text("item_id"), std::logic_error);
}

// Each service operation is declared once, with everything the shell, the bridge script and the pages
// need; the program serves exactly the declared ones.
TEST(ServiceContract, EachOperationIsDeclaredOnceWithAllItNeeds) {
  vorn::testing::TestApp t;
  std::set<std::string> declared, served, bridge_names;
  for (const auto* op : vorn::commands::service_declarations()) {
    SCOPED_TRACE(std::string(op->key));
    EXPECT_TRUE(declared.emplace(op->key).second) << "declared twice";
    auto service = vorn::shell::service_name(op->key);
    EXPECT_TRUE(op->key.starts_with("plugin:") && !service.empty() &&
                op->key.size() > std::string_view("plugin:|").size() + service.size());
    EXPECT_NE(op->handler, nullptr);
    EXPECT_FALSE(op->reply.empty());
    std::set<std::string_view> members;
    for (const auto& member : op->args) {
      EXPECT_TRUE(members.insert(member.name).second) << member.name << " declared twice";
      EXPECT_TRUE(camel_case(member.name)) << member.name;
      EXPECT_FALSE(member.page_type.empty()) << member.name;
    }
    if (!op->bridge.empty()) EXPECT_TRUE(bridge_names.emplace(op->bridge).second) << op->bridge << " named twice";
  }
  for (auto& key : t.shell.served_operations()) served.insert(std::move(key));
  EXPECT_EQ(served, declared);
}

// The bridge script calls services only by the names their declarations give it, so it cannot call an
// operation nobody serves (window.confirm did, and was always refused).
TEST(ServiceContract, TheBridgeScriptCallsOnlyDeclaredOperations) {
  const std::string script(vorn::shell::bridge_script_template());
  EXPECT_EQ(script.find("plugin:"), std::string::npos) << "the script writes a service key by hand";
  const std::string filled = vorn::shell::bridge_script(vorn::json::object());
  const std::regex used("config\\.calls\\.([a-z_]+)");
  std::set<std::string> names;
  for (auto it = std::sregex_iterator(script.begin(), script.end(), used); it != std::sregex_iterator(); ++it)
    names.insert((*it)[1]);
  EXPECT_TRUE(names.contains("confirm"));
  const auto declarations = vorn::commands::service_declarations();
  for (const auto& name : names) {
    auto declared = std::ranges::find_if(declarations, [&](const auto* op) { return op->bridge == name; });
    ASSERT_NE(declared, declarations.end()) << name << " is declared nowhere";
    EXPECT_NE(filled.find("\"" + name + "\":\"" + std::string((*declared)->key) + "\""), std::string::npos)
        << name << " is not given to the script";
  }
}

// The declared arguments are checked before a handler runs: a bad one is refused with the declaration's
// text and reaches no handler.
TEST(ServiceContract, ArgumentsAreCheckedAsDeclared) {
  vorn::testing::TestApp t;
  struct Case {
    const char* key;
    vorn::json args;
    std::string refusal;
  } cases[] = {
      {"plugin:clipboard-manager|write_text", vorn::json{{"text", 3}}, "missing or invalid `text`"},
      {"plugin:dialog|confirm", vorn::json::object(), "missing or invalid `message`"},
      {"plugin:event|unlisten", vorn::json{{"event", "a"}, {"eventId", -1}}, "missing or invalid `eventId`"},
      {"plugin:event|emit_to", vorn::json{{"target", {{"name", "main"}}}, {"event", "db://changed"}},
       "missing or invalid `target`"},
      {"plugin:sql|select", vorn::json{{"db", "sqlite:vorn.db"}, {"query", "SELECT 1"}, {"values", "x"}},
       "invalid `values`: expected an array"},
      {"plugin:updater|install", vorn::json{{"updateRid", 1}}, "missing or invalid `updateRid` or `bytesRid`"},
      {"plugin:updater|download", vorn::json{{"onEvent", "nope"}, {"rid", 1}}, "missing or invalid `onEvent`"},
  };
  for (const auto& c : cases) {
    auto result = t.call(c.key, c.args);
    ASSERT_FALSE(result) << c.key;
    EXPECT_EQ(result.error().message, c.refusal) << c.key;
  }
  EXPECT_EQ(t.backend.clipboard, "");
}

TEST(EventContract, EveryEventIsDeclaredOnceUnderOneName) {
  std::set<std::string_view> keys, names;
  for (const auto& event : vorn::shell::event_table()) {
    EXPECT_TRUE(keys.insert(event.key).second) << event.key << " declared twice";
    EXPECT_TRUE(names.insert(event.name).second) << event.name << " declared twice";
    EXPECT_TRUE(camel_case(event.key)) << event.key;
    EXPECT_NE(event.name.find("://"), std::string_view::npos) << event.name;
  }
}

namespace {

// The text of every source file under `folder` with one of `extensions`, tests and the event table
// itself left out (they name every event without sending it).
std::string sources_under(const fs::path& folder, std::initializer_list<std::string_view> extensions) {
  std::string all;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const auto name = entry.path().filename().string();
    if (!entry.is_regular_file() || name.starts_with("ipc_table.") || name.find(".test.") != std::string::npos ||
        name.find(".generated.") != std::string::npos)
      continue;
    if (std::ranges::any_of(extensions, [&](std::string_view ext) { return name.ends_with(ext); }))
      all += read(entry.path());
  }
  return all;
}

// Whether `text` holds `word` not followed by more of a name ("Event::LensOpen" is not in "Event::LensOpened").
bool holds_word(const std::string& text, const std::string& word) {
  for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    auto end = at + word.size();
    if (end == text.size() || !(std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_')) return true;
  }
  return false;
}

}  // namespace

// An event left in the table after its sender went would have the pages wait for it forever. The
// program names its events as Event enumerators; the pages send theirs by key or by wire name.
TEST(EventContract, EveryDeclaredEventHasASender) {
  const std::string native = sources_under(source_root() / "native", {".cpp", ".hpp"});
  const std::string pages = sources_under(source_root() / "web/src", {".ts", ".tsx"});
  ASSERT_FALSE(native.empty());
  ASSERT_FALSE(pages.empty());
  for (const auto& event : vorn::shell::event_table()) {
    SCOPED_TRACE(std::string(event.key));
    if (event.sender == vorn::shell::Sender::Native) {
      std::string enumerator = "Event::" + std::string(event.key);
      enumerator[7] = static_cast<char>(std::toupper(static_cast<unsigned char>(enumerator[7])));
      EXPECT_TRUE(holds_word(native, enumerator)) << "declared but the program never sends " << enumerator;
    } else {
      // By key, to every window or to one: emit_native('dbChanged', …), emit_native_to('main', 'attention', …).
      const std::regex by_key("emit_native(\\(|_to\\([^,()]*,)\\s*'" + std::string(event.key) + "'");
      bool sent =
          std::regex_search(pages, by_key) || pages.find("'" + std::string(event.name) + "'") != std::string::npos;
      EXPECT_TRUE(sent) << "declared but no page sends " << event.name;
    }
  }
}
