#pragma once
// A private X connection per operation, with X errors trapped: Xlib's default handler would end the
// process on a BadWindow from a window that closed a moment ago.
// Project headers come before Xlib.h, whose `Status` macro would clobber vorn::Status.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/result.hpp"

#include <X11/Xlib.h>

namespace vorn::x11 {

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Opens $DISPLAY; "cannot open display" when there is none.
Result<DisplayPtr> open_display();

struct XFreeDeleter {
  void operator()(void* p) const {
    if (p) XFree(p);
  }
};
template <class T>
using XPtr = std::unique_ptr<T, XFreeDeleter>;

// While alive, X errors on `display` (from this thread) are recorded here instead of reaching the
// process-wide handler. `failed()` syncs first so errors of earlier requests are in.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display);
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

  bool failed();
  std::string message() const { return message_; }

 private:
  friend int trap_handler(Display*, XErrorEvent*);
  Display* display_;
  ErrorTrap* outer_;
  int code_ = 0;
  std::string message_;
};

// What a module keeps with a reused connection (the capture's shared-memory image).
struct ConnectionExtra {
  virtual ~ConnectionExtra() = default;
};

// A connection kept between uses, so a Lens open does not pay for three connections. Taken out for
// one use and given back after it; the lock covers only that swap.
struct Connection {
  DisplayPtr display;
  std::unique_ptr<ConnectionExtra> extra;  // destroyed before the display closes
  ~Connection() { extra.reset(); }
};
Result<std::unique_ptr<Connection>> take_connection();
void give_back(std::unique_ptr<Connection> connection);

// Called on the thread whose X connection broke (the server went away), for every connection of the
// process, the toolkit's included. Xlib cannot go on with a broken connection, and by default ends
// the process on the spot; `handler` decides how it ends instead. When it returns, that thread waits
// for the end without touching X again. Installed once the toolkit has opened its display.
void on_connection_lost(std::function<void()> handler);

// A window property of 32-bit items (CARDINAL, WINDOW); empty when missing or on an X error.
std::optional<unsigned long> card32_property(Display* display, Window window, const char* name, Atom type);

// A window's title as UTF-8: _NET_WM_NAME, else WM_NAME in whatever encoding it was set; empty when it has
// none or on an X error.
std::string window_title(Display* display, Window window);

// The class part of a window's WM_CLASS ("Firefox-esr"); empty when it has none or on an X error.
std::string window_class(Display* display, Window window);

}  // namespace vorn::x11
