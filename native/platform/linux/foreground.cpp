#include "platform/linux/foreground.hpp"

#include <unistd.h>

#include <array>
#include <fstream>
#include <iterator>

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

// Wine's loaders run the game: its own executable tells nothing.
bool is_wine_loader(std::string_view stem) {
  return stem == "wine" || stem == "wine64" || stem == "wine-preloader" || stem == "wine64-preloader" ||
         stem == "wineloader";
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

std::string process_name(std::string_view exe, std::string_view cmdline) {
  // The kernel appends " (deleted)" to the link of a replaced executable.
  if (exe.ends_with(" (deleted)")) exe.remove_suffix(10);
  std::string stem = file_stem(exe);
  if (!is_wine_loader(stem)) return stem;
  // Under Wine the first argument is the Windows path of the game (C:\Games\Game.exe) or a Unix one.
  std::string_view first = cmdline.substr(0, cmdline.find('\0'));
  if (first.empty()) return stem;
  return file_stem(first);
}

std::optional<ForegroundApp> foreground_app() {
  auto connection = x11::take_connection();
  if (!connection) return std::nullopt;
  Display* d = (*connection)->display.get();
  auto active = x11::card32_property(d, DefaultRootWindow(d), "_NET_ACTIVE_WINDOW", XA_WINDOW);
  bool shown = active && *active != None;
  auto pid = shown ? x11::card32_property(d, *active, "_NET_WM_PID", XA_CARDINAL) : std::nullopt;
  std::string title = shown ? x11::window_title(d, *active) : std::string();
  x11::give_back(std::move(*connection));
  if (!shown) return std::nullopt;
  ForegroundApp app;
  app.handle = static_cast<std::int64_t>(*active);
  unsigned long process = pid.value_or(0);  // 0: the window does not say
  if (process != 0 && static_cast<pid_t>(process) == ::getpid()) return std::nullopt;
  if (process > 0) {
    std::string proc = "/proc/" + std::to_string(process);
    std::string exe = read_link(proc + "/exe");
    if (!exe.empty()) app.name = process_name(exe, read_all(proc + "/cmdline"));
  }
  // A window that names no process, or one of another user's, still names the game by its title.
  if (app.name.empty()) app.name = std::move(title);
  return app;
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
