#include "platform/linux/foreground.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <iterator>
#include <span>
#include <vector>

#include "platform/linux/x11.hpp"

#include <X11/Xatom.h>

namespace vorn::platform {

namespace {

std::string read_link(const std::string& path) {
  std::array<char, 4096> buffer{};
  ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
  if (n <= 0 || size_t(n) >= buffer.size()) return {};
  return std::string(buffer.data(), size_t(n));
}

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Wine's loaders and server run the game: their own executables tell nothing.
bool is_wine(std::string_view stem) {
  return stem == "wine" || stem == "wine64" || stem == "wine-preloader" || stem == "wine64-preloader" ||
         stem == "wineloader" || stem == "wineserver";
}

// Interpreters and runtimes that run a game's script or package ("python3.11", "mono-sgen", "javaw").
bool is_interpreter(std::string_view stem) {
  while (!stem.empty() && (std::isdigit(static_cast<unsigned char>(stem.back())) || stem.back() == '.'))
    stem.remove_suffix(1);
  static constexpr std::array<std::string_view, 19> kNames{
      "python", "pythonw", "pypy", "java", "javaw",  "mono", "mono-sgen", "dotnet", "love", "node",
      "nodejs", "ruby",    "perl", "lua",  "luajit", "gjs",  "wish",      "tclsh",  "php"};
  return std::ranges::find(kNames, stem) != kNames.end();
}

std::vector<std::string_view> arguments(std::string_view cmdline) {
  std::vector<std::string_view> out;
  while (!cmdline.empty()) {
    auto end = cmdline.find('\0');
    out.push_back(cmdline.substr(0, end));
    if (end == std::string_view::npos) break;
    cmdline.remove_prefix(end + 1);
  }
  return out;
}

bool ends_with_exe(std::string_view arg) {
  if (arg.size() < 4) return false;
  auto tail = arg.substr(arg.size() - 4);
  return std::ranges::equal(tail, std::string_view(".exe"),
                            [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

struct Script {
  std::string_view path;
  bool module = false;  // "-m games.quest"
};

// The script or package an interpreter runs ("python3 -u quest.py", "java -jar Quest.jar", "love quest/"),
// or nothing when it runs inline code or none names itself.
std::optional<Script> script_of(std::span<const std::string_view> args) {
  static constexpr std::array<std::string_view, 9> kTakesValue{
      "-cp", "-classpath", "--class-path", "--module-path", "-X", "-W", "-r", "--require", "-I"};
  static constexpr std::array<std::string_view, 4> kInline{"-c", "-e", "--eval", "-p"};
  for (std::size_t i = 1; i < args.size(); ++i) {
    auto arg = args[i];
    if (std::ranges::find(kInline, arg) != kInline.end()) return std::nullopt;
    if (arg == "-m" || arg == "-jar")
      return i + 1 < args.size() ? std::optional(Script{args[i + 1], arg == "-m"}) : std::nullopt;
    if (std::ranges::find(kTakesValue, arg) != kTakesValue.end()) {
      ++i;
      continue;
    }
    if (arg == "--") return i + 1 < args.size() ? std::optional(Script{args[i + 1]}) : std::nullopt;
    if (!arg.starts_with('-') && !arg.empty()) return Script{arg};
  }
  return std::nullopt;
}

// Entry points that name no game: "python3 main.py" is told by its window instead.
bool generic_script(std::string_view stem) {
  static constexpr std::array<std::string_view, 7> kNames{"main",  "__main__", "game", "run",
                                                          "start", "launcher", "app"};
  std::string lower(stem);
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return std::ranges::find(kNames, lower) != kNames.end();
}

}  // namespace

std::string file_stem(std::string_view path) {
  auto slash = path.find_last_of("/\\");
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (last.empty()) return std::string(path);
  if (last == "..") return std::string(last);
  auto dot = last.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(last);
  return std::string(last.substr(0, dot));
}

std::string process_name(std::string_view exe, std::string_view cmdline, std::string_view window_name) {
  // The kernel appends " (deleted)" to the link of a replaced executable.
  if (exe.ends_with(" (deleted)")) exe.remove_suffix(10);
  std::string stem = file_stem(exe);
  auto args = arguments(cmdline);
  if (is_wine(stem)) {
    // Wine shows the game's Windows path (Z:\Games\Quest\Quest.exe) as its first argument, or after the
    // loader's own path when started as "wine64 Quest.exe".
    auto game = std::ranges::find_if(args, ends_with_exe);
    if (game != args.end()) return file_stem(*game);
    if (!args.empty() && !args.front().empty() && !is_wine(file_stem(args.front()))) return file_stem(args.front());
    return window_name.empty() ? stem : std::string(window_name);
  }
  if (!is_interpreter(stem)) return stem;
  if (auto script = script_of(args)) {
    std::string_view path = script->path;
    while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);  // "love quest/"
    // A Java main class names itself like a module: "com.tides.Main".
    bool dotted = script->module || (stem.starts_with("java") && !path.ends_with(".jar"));
    std::string name = dotted ? std::string(path.substr(path.rfind('.') + 1)) : file_stem(path);
    if (!name.empty() && !generic_script(name)) return name;
  }
  return window_name.empty() ? stem : std::string(window_name);
}

namespace {

struct ActiveWindow {
  Window id = None;
  unsigned long pid = 0;  // 0: the window does not say
  std::string title, window_class;
};

std::optional<ActiveWindow> active_window(bool names) {
  auto connection = x11::take_connection();
  if (!connection) return std::nullopt;
  Display* d = (*connection)->display.get();
  std::optional<ActiveWindow> found;
  auto active = x11::card32_property(d, DefaultRootWindow(d), "_NET_ACTIVE_WINDOW", XA_WINDOW);
  if (active && *active != None) {
    found.emplace();
    found->id = static_cast<Window>(*active);
    found->pid = x11::card32_property(d, found->id, "_NET_WM_PID", XA_CARDINAL).value_or(0);
    if (names) {
      found->title = x11::window_title(d, found->id);
      found->window_class = x11::window_class(d, found->id);
    }
  }
  x11::give_back(std::move(*connection));
  return found;
}

}  // namespace

std::optional<ForegroundApp> foreground_app() {
  auto active = active_window(true);
  if (!active) return std::nullopt;
  if (active->pid != 0 && static_cast<pid_t>(active->pid) == ::getpid()) return std::nullopt;
  ForegroundApp app;
  app.handle = static_cast<std::int64_t>(active->id);
  // The window's own name: its title, else its class.
  std::string window_name = active->title.empty() ? active->window_class : active->title;
  if (active->pid > 0) {
    std::string proc = "/proc/" + std::to_string(active->pid);
    std::string exe = read_link(proc + "/exe");
    if (!exe.empty()) app.name = process_name(exe, read_all(proc + "/cmdline"), window_name);
  }
  // A window that names no process, or one of another user's, still names the game by its title.
  if (app.name.empty()) app.name = std::move(window_name);
  return app;
}

bool own_window_active() {
  auto active = active_window(false);
  return active && active->pid != 0 && static_cast<pid_t>(active->pid) == ::getpid();
}

void activate_window(std::int64_t handle) {
  if (handle <= 0) return;
  auto connection = x11::take_connection();
  if (!connection) return;
  Display* d = (*connection)->display.get();
  {
    x11::ErrorTrap trap(d);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = static_cast<Window>(handle);
    event.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;  // from a pager-like tool: window managers honour it over focus stealing rules
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(d);
    (void)trap.failed();
  }
  x11::give_back(std::move(*connection));
}

}  // namespace vorn::platform
