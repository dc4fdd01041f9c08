#include "platform/linux/off_screen.hpp"

#include <poll.h>

#include <string>

#include "platform/linux/x11.hpp"

#include <X11/Xatom.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>

namespace vorn::platform {

bool looks_hidden(const TopLevelLook& look) {
  return !look.mapped || std::int64_t(look.width) * look.height <= 1 || look.opacity == 0u;
}

namespace {

using Clock = std::chrono::steady_clock;

bool compositing(Display* display) {
  std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
  return XGetSelectionOwner(display, XInternAtom(display, name.c_str(), False)) != None;
}

// The root's child that holds `window`: the window manager's frame, or the window itself.
std::optional<Window> top_level_of(Display* display, Window window) {
  x11::ErrorTrap trap(display);
  for (;;) {
    Window root = None, parent = None, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return std::nullopt;
    if (children) XFree(children);
    if (parent == None || parent == root) break;
    window = parent;
  }
  if (trap.failed()) return std::nullopt;
  return window;
}

std::optional<TopLevelLook> look_of(Display* display, Window window) {
  x11::ErrorTrap trap(display);
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes) || trap.failed()) return std::nullopt;
  TopLevelLook look{attributes.map_state != IsUnmapped, attributes.width, attributes.height, std::nullopt};
  if (auto opacity = x11::card32_property(display, window, "_NET_WM_WINDOW_OPACITY", XA_CARDINAL))
    look.opacity = static_cast<std::uint32_t>(*opacity);
  return look;
}

// Waits for something to read on the connection until `deadline`; false when it passed.
bool wait_readable(Display* display, Clock::time_point deadline) {
  for (;;) {
    if (XPending(display) > 0) return true;  // reads what the socket holds; part of an event is not one
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    ::poll(&fd, 1, int(left));
  }
}

// Drops what arrived before the last round trip: only what the server did after it counts.
void drop_queued(Display* display) {
  XEvent event;
  while (QLength(display) > 0) XNextEvent(display, &event);
}

// Asks the compositing manager to paint one pixel again, as after an exposure of the root window (where
// it draws). It repaints what it would show there: nothing on the screen changes.
void ask_for_paint(Display* display) {
  XEvent event{};
  event.xexpose.type = Expose;
  event.xexpose.display = display;
  event.xexpose.window = DefaultRootWindow(display);
  event.xexpose.width = event.xexpose.height = 1;
  XSendEvent(display, DefaultRootWindow(display), False, ExposureMask, &event);
}

// Until the server shows the top level hidden: the hide may still be on its way through the toolkit
// and the window manager.
bool wait_hidden(Display* display, Window top, Clock::time_point deadline) {
  {
    x11::ErrorTrap trap(display);
    XSelectInput(display, top, StructureNotifyMask | PropertyChangeMask);
  }
  for (;;) {
    drop_queued(display);
    auto look = look_of(display, top);
    if (!look || looks_hidden(*look)) return true;  // gone altogether counts as hidden
    if (!wait_readable(display, deadline)) return false;
  }
}

// One paint of the compositing manager, asked for, that the server carried out after this call began.
// What came before the round trip is dropped; the manager may answer before the server hears from us
// again, so the asking comes after it.
bool wait_paint(Display* display, int damage_event, Clock::time_point deadline) {
  XSync(display, False);
  drop_queued(display);
  ask_for_paint(display);
  XFlush(display);
  for (;;) {
    if (!wait_readable(display, deadline)) return false;
    while (QLength(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == damage_event + XDamageNotify) return true;
    }
  }
}

Result<OffScreen> wait_on(Display* display, Window window, Clock::time_point deadline) {
  if (!compositing(display)) return OffScreen::NoCompositor;
  int damage_event = 0, damage_error = 0, fixes_event = 0, fixes_error = 0;
  if (!XDamageQueryExtension(display, &damage_event, &damage_error) ||
      !XFixesQueryExtension(display, &fixes_event, &fixes_error))
    return fail("no damage extension");
  // A window destroyed meanwhile is hidden too, though the manager may not have painted it away yet.
  if (auto top = top_level_of(display, window)) {
    bool hidden = wait_hidden(display, *top, deadline);
    x11::ErrorTrap trap(display);
    XSelectInput(display, *top, NoEventMask);
    if (!hidden) return OffScreen::TimedOut;
  }

  x11::ErrorTrap trap(display);
  Damage damage = XDamageCreate(display, DefaultRootWindow(display), XDamageReportRawRectangles);
  bool painted = wait_paint(display, damage_event, deadline) && wait_paint(display, damage_event, deadline);
  XDamageDestroy(display, damage);
  if (trap.failed()) return fail(trap.message());
  return painted ? OffScreen::Repainted : OffScreen::TimedOut;
}

}  // namespace

Result<OffScreen> wait_off_screen(std::uint64_t window, std::chrono::milliseconds bound) {
  auto deadline = Clock::now() + bound;
  auto connection = x11::take_connection();
  if (!connection) return std::unexpected(connection.error());
  Display* display = (*connection)->display.get();
  auto outcome = wait_on(display, static_cast<Window>(window), deadline);
  // The connection goes back clean: no events of this wait left for its next user.
  XSync(display, True);
  if (outcome) x11::give_back(std::move(*connection));
  return outcome;
}

}  // namespace vorn::platform
