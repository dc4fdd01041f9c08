#include "commands/shell_commands.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "core/files.hpp"
#include "lens/lens.hpp"
#include "shell/own_environment.hpp"

extern char** environ;

namespace vorn::commands {

namespace fs = std::filesystem;
using shell::Reply;

Result<Reply> app_paths(App& app, Call&) {
  auto text = [](const std::optional<fs::path>& p) { return p ? json(p->string()) : json(nullptr); };
  return json{{"cache", text(app.folders.cache)},
              {"config", text(app.folders.config)},
              {"data", text(app.folders.data)},
              {"platform", "linux"}};
}

void show_main_window(App& app) {
  if (!app.shell.has_window("main")) return;
  (void)app.shell.window_op("main", shell::WindowOp::Unminimize);
  (void)app.shell.window_op("main", shell::WindowOp::Show);
  (void)app.shell.window_op("main", shell::WindowOp::Focus);
}

Result<Reply> show_main(App& app, Call& call) {
  // The Lens stays above every window and keeps the keyboard from main until it is hidden, which its page
  // does only after saving: asked from there, main must not wait for it nor lose the focus to the game.
  if (call.request.window == "overlay") lens::leave_lens_for_main(app);
  show_main_window(app);
  if (auto route = call.optional_text("route")) app.shell.emit_to("main", shell::Event::Navigate, json(*route));
  return json(nullptr);
}

namespace {

std::optional<std::string> find_in_path(std::string_view program) {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::string_view rest(path);
  while (!rest.empty()) {
    auto colon = rest.find(':');
    auto folder = rest.substr(0, colon);
    if (!folder.empty()) {
      auto candidate = fs::path(folder) / program;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

// Starts a program without waiting for it; a thread reaps it so no zombie is left. False when it could not start.
bool start_detached(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  auto environment = shell::launch_environment();
  // The program ignores SIGPIPE (see x11::on_connection_lost); what it starts gets the default back.
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  ::posix_spawnattr_setsigdefault(&attributes, &pipe);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  int failed = ::posix_spawn(&pid, args[0], nullptr, &attributes, args.data(), environment.data());
  ::posix_spawnattr_destroy(&attributes);
  if (failed != 0) return false;
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  return true;
}

}  // namespace

std::optional<std::vector<std::string>> privacy_command(std::string_view kind) {
  auto program = find_in_path("gnome-control-center");
  if (!program) return std::nullopt;
  std::string page = kind == "language" ? "region" : kind == "microphone" ? "sound" : "privacy";
  return std::vector<std::string>{*program, page};
}

// Answers whether a settings page was started, so the page can say where to look when none was.
Result<Reply> open_privacy(App&, Call& call) {
  auto command = privacy_command(call.text("kind"));
  return json(command && start_detached(*command));
}

Result<Reply> delete_files(App& app, Call& call) {
  std::uint64_t removed = 0;
  if (!app.folders.data) return json(removed);
  std::error_code ec;
  for (const auto& entry : *call.arg("paths")) {
    auto path = fs::canonical(entry.get<std::string>(), ec);
    if (ec || !files::inside(path, *app.folders.data)) continue;
    auto status = fs::symlink_status(path, ec);
    if (ec || !fs::is_regular_file(status)) continue;
    if (fs::remove(path, ec) && !ec) ++removed;
  }
  return json(removed);
}

Result<Reply> save_text_file(App& app, Call& call) {
  fs::path path = call.text("path");
  std::string name = path.filename().string();
  auto dot = name.rfind('.');
  std::string extension = (dot == std::string::npos || dot == 0) ? "" : name.substr(dot + 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  static constexpr std::array<std::string_view, 5> kAllowed = {"md", "json", "csv", "tsv", "txt"};
  if (std::find(kAllowed.begin(), kAllowed.end(), extension) == kAllowed.end())
    return fail("Refusing to write ." + extension + " files");
  // Only where the user just chose to save, in this window's own save dialog.
  if (!app.shell.take_save_grant(call.request.window, path))
    return fail("Refusing to write " + path.string() + ": it was not chosen in a save dialog");
  // Atomic: a failed or interrupted export leaves the file the user had, not a truncated one.
  const auto& contents = call.arg("contents")->get_ref<const std::string&>();
  if (auto written = files::write_atomic_keeping_mode(path, contents); !written) {
    app.shell.grant_save_path(call.request.window, path);  // a failed write may be tried again
    return std::unexpected(written.error());
  }
  return json(nullptr);
}

Result<Reply> permissions_status(App&, Call&) { return json{{"screen", true}}; }

Result<Reply> permissions_request(App&, Call& call) { return json(call.text("kind") == "screen"); }

}  // namespace vorn::commands
