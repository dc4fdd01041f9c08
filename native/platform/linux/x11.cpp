#include "platform/linux/x11.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string_view>
#include <optional>

namespace vorn::x11 {

namespace {
thread_local ErrorTrap* current_trap = nullptr;
XErrorHandler previous_handler = nullptr;
std::once_flag install_once;
}  // namespace

int trap_handler(Display* display, XErrorEvent* event) {
  for (ErrorTrap* trap = current_trap; trap; trap = trap->outer_) {
    if (trap->display_ != display) continue;
    if (trap->code_ == 0) {
      trap->code_ = event->error_code;
      char text[256] = {};
      XGetErrorText(display, event->error_code, text, sizeof text);
      trap->message_ = std::string(text) + " (X error " + std::to_string(event->error_code) + ", request " +
                       std::to_string(event->request_code) + ")";
    }
    return 0;
  }
  // Not ours (another toolkit's connection): its own handler decides.
  return previous_handler ? previous_handler(display, event) : 0;
}

Result<DisplayPtr> open_display() {
  std::call_once(install_once, [] { previous_handler = XSetErrorHandler(trap_handler); });
  Display* display = XOpenDisplay(nullptr);
  if (!display) return fail("cannot open display");
  return DisplayPtr(display);
}

namespace {
std::function<void()>& lost_handler = *new std::function<void()>();  // set before the loop; never freed

int connection_lost(Display*) {
  if (lost_handler) lost_handler();
  // Returning would let Xlib end the process with status 1.
  for (;;) ::pause();
}
}  // namespace

void on_connection_lost(std::function<void()> handler) {
  lost_handler = std::move(handler);
  XSetIOErrorHandler(connection_lost);
  // A request written to a server that has gone raises SIGPIPE, which would end the process before Xlib
  // could report the broken connection: ignored, the write fails and the handler runs.
  ::signal(SIGPIPE, SIG_IGN);
}

namespace {
std::mutex idle_lock;
// Never destroyed: closing at exit could meet a server that is already gone, which Xlib answers by
// ending the process with an error status.
std::unique_ptr<Connection>& idle = *new std::unique_ptr<Connection>();
}  // namespace

namespace {
// The server closed its end: the next request would end the process.
bool hung_up(Display* display) {
  pollfd fd{ConnectionNumber(display), POLLIN, 0};
  if (::poll(&fd, 1, 0) <= 0) return false;
  if (fd.revents & (POLLHUP | POLLERR)) return true;
  char byte;
  return ::recv(fd.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}
}  // namespace

Result<std::unique_ptr<Connection>> take_connection() {
  std::unique_ptr<Connection> connection;
  {
    std::lock_guard guard(idle_lock);
    connection = std::move(idle);
  }
  const char* wanted = std::getenv("DISPLAY");
  if (connection && wanted && std::string_view(DisplayString(connection->display.get())) == wanted &&
      !hung_up(connection->display.get()))
    return connection;
  // DISPLAY moved to another server, or a new server took the name of a gone one (tests do that):
  // closing the old connection could meet a server that is gone, which Xlib answers by ending the
  // process, so it is left open.
  if (connection) (void)connection.release()->display.release();
  auto display = open_display();
  if (!display) return std::unexpected(display.error());
  connection = std::make_unique<Connection>();
  connection->display = std::move(*display);
  return connection;
}

void give_back(std::unique_ptr<Connection> connection) {
  std::lock_guard guard(idle_lock);
  if (!idle) idle = std::move(connection);
}

ErrorTrap::ErrorTrap(Display* display) : display_(display), outer_(current_trap) { current_trap = this; }

ErrorTrap::~ErrorTrap() {
  XSync(display_, False);
  current_trap = outer_;
}

bool ErrorTrap::failed() {
  XSync(display_, False);
  return code_ != 0;
}

std::optional<unsigned long> card32_property(Display* display, Window window, const char* name, Atom type) {
  ErrorTrap trap(display);
  Atom property = XInternAtom(display, name, False);
  Atom actual_type = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  int status = XGetWindowProperty(display, window, property, 0, 1, False, type, &actual_type, &format, &count,
                                  &remaining, &data);
  XPtr<unsigned char> owned(data);
  if (trap.failed() || status != Success || !data || format != 32 || count < 1) return std::nullopt;
  return reinterpret_cast<unsigned long*>(data)[0];
}

std::string window_title(Display* display, Window window) {
  ErrorTrap trap(display);
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom actual_type = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  constexpr long kLongs = 256;  // 1 KiB of title is more than any bar shows
  int status = XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), 0, kLongs, False, utf8,
                                  &actual_type, &format, &count, &remaining, &data);
  XPtr<unsigned char> owned(data);
  if (!trap.failed() && status == Success && data && format == 8 && count > 0)
    return std::string(reinterpret_cast<const char*>(data), count);

  XTextProperty text{};
  if (!XGetWMName(display, window, &text) || trap.failed()) return {};
  XPtr<unsigned char> value(text.value);
  char** list = nullptr;
  int items = 0;
  std::string title;
  if (Xutf8TextPropertyToTextList(display, &text, &list, &items) >= Success && list) {
    if (items > 0 && list[0]) title = list[0];
    XFreeStringList(list);
  }
  return trap.failed() ? std::string() : title;
}

std::string window_class(Display* display, Window window) {
  ErrorTrap trap(display);
  XClassHint hint{};
  if (!XGetClassHint(display, window, &hint) || trap.failed()) return {};
  XPtr<char> name(hint.res_name), kind(hint.res_class);
  return kind ? std::string(kind.get()) : std::string();
}

}  // namespace vorn::x11
