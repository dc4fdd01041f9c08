#include "platform/linux/off_screen.hpp"

#include <poll.h>

#include <string>

#include "platform/linux/x11.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shape.h>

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
  if (XPending(display) > 0) return true;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return false;
  pollfd fd{ConnectionNumber(display), POLLIN, 0};
  return ::poll(&fd, 1, int(left)) > 0 && XPending(display) > 0;
}

// Drops what arrived before the last round trip: only what the server did after it counts.
void drop_queued(Display* display) {
  XEvent event;
  while (QLength(display) > 0) XNextEvent(display, &event);
}

// A 1×1 override-redirect window that is fully transparent under a compositing manager and takes no
// input: mapping or unmapping it makes the manager paint, and nobody sees or clicks it.
class Probe {
 public:
  explicit Probe(Display* display) : display_(display) {
    XVisualInfo visual{};
    Window root = DefaultRootWindow(display);
    if (!XMatchVisualInfo(display, DefaultScreen(display), 32, TrueColor, &visual)) return;
    colormap_ = XCreateColormap(display, root, visual.visual, AllocNone);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = 0;
    attributes.border_pixel = 0;
    attributes.colormap = colormap_;
    window_ = XCreateWindow(display, root, 0, 0, 1, 1, 0, 32, InputOutput, visual.visual,
                            CWOverrideRedirect | CWBackPixel | CWBorderPixel | CWColormap, &attributes);
    XserverRegion none = XFixesCreateRegion(display, nullptr, 0);
    XFixesSetWindowShapeRegion(display, window_, ShapeInput, 0, 0, none);
    XFixesDestroyRegion(display, none);
  }
  ~Probe() {
    if (window_) XDestroyWindow(display_, window_);
    if (colormap_) XFreeColormap(display_, colormap_);
  }
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;
  Window window() const { return window_; }

 private:
  Display* display_;
  Window window_ = None;
  Colormap colormap_ = None;
};

// Until the server shows the top level hidden: the hide may still be on its way through the toolkit
// and the window manager.
bool wait_hidden(Display* display, Window top, Clock::time_point deadline) {
  XSelectInput(display, top, StructureNotifyMask | PropertyChangeMask);
  for (;;) {
    drop_queued(display);
    auto look = look_of(display, top);
    if (!look || looks_hidden(*look)) return true;  // gone altogether counts as hidden
    if (!wait_readable(display, deadline)) return false;
  }
}

// One paint of the compositing manager that the server carried out after `change` was done.
bool wait_paint(Display* display, int damage_event, Clock::time_point deadline, auto change) {
  change();
  XSync(display, False);
  drop_queued(display);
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
  auto top = top_level_of(display, window);
  if (!top) return OffScreen::Repainted;  // destroyed: nothing of it is left to paint
  bool hidden = wait_hidden(display, *top, deadline);
  XSelectInput(display, *top, NoEventMask);
  if (!hidden) return OffScreen::TimedOut;

  x11::ErrorTrap trap(display);
  Probe probe(display);
  if (!probe.window()) return fail("no 32-bit visual for the probe window");
  Damage damage = XDamageCreate(display, DefaultRootWindow(display), XDamageReportRawRectangles);
  bool painted = wait_paint(display, damage_event, deadline, [&] { XMapWindow(display, probe.window()); }) &&
                 wait_paint(display, damage_event, deadline, [&] { XUnmapWindow(display, probe.window()); });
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
