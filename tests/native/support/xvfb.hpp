#pragma once
// A private X server for tests (Xvfb on a display it picks itself), optionally with openbox as the
// window manager, and windows that show a given picture.
#include "core/result.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// Xlib's `Status` macro would silently turn vorn::Status in later headers into int.
#undef Status
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "capture/capture_store.hpp"
#include "eventually.hpp"

extern char** environ;

namespace vorn::testing {

inline bool program_exists(const std::string& name) {
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    std::string dir = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

// Started with a parent-death signal, so a test that crashes leaves no server behind.
inline pid_t spawn(const std::vector<std::string>& argv, bool quiet = true) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != parent) ::_exit(1);
  if (quiet) {
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
  }
  ::execvp(args[0], args.data());
  ::_exit(127);
}

inline void stop(pid_t& pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  pid = -1;
}

class Xvfb {
 public:
  // Starts the server and sets DISPLAY for this process; `available()` is false when Xvfb is missing.
  explicit Xvfb(int width = 1920, int height = 1080, bool window_manager = false) {
    if (!program_exists("Xvfb")) return;
    int fds[2];
    if (::pipe(fds) != 0) return;
    std::string size = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // -displayfd: the server picks a free display and writes its number. -noreset: by default the server
    // starts over when its last client leaves, and a connection made meanwhile is refused.
    std::vector<std::string> argv{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", size, "-nolisten",
                                  "tcp",  "-noreset"};
    server_ = spawn(argv);
    ::close(fds[1]);
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (server_ <= 0 || number.empty()) return;
    display_ = ":" + number;
    ::setenv("DISPLAY", display_.c_str(), 1);
    if (window_manager && program_exists("openbox")) {
      manager_ = spawn({"openbox", "--sm-disable"});
      // The manager is up once it owns the screen's manager selection.
      Display* d = XOpenDisplay(display_.c_str());
      Atom selection = XInternAtom(d, "WM_S0", False);
      eventually([&] { return XGetSelectionOwner(d, selection) != None; });
      XCloseDisplay(d);
    }
  }
  ~Xvfb() {
    stop(manager_);
    stop(server_);
  }
  bool available() const { return !display_.empty(); }
  const std::string& display() const { return display_; }
  bool has_window_manager() const { return manager_ > 0; }

 private:
  pid_t server_ = -1, manager_ = -1;
  std::string display_;
};

// A picture of one colour, opaque.
inline capture::Capture solid(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  capture::Capture picture;
  picture.width = w;
  picture.height = h;
  picture.rgba.resize(size_t(w) * h * 4);
  for (size_t i = 0; i < size_t(w) * h; ++i) {
    picture.rgba[i * 4] = r;
    picture.rgba[i * 4 + 1] = g;
    picture.rgba[i * 4 + 2] = b;
    picture.rgba[i * 4 + 3] = 255;
  }
  return picture;
}

// A window on its own connection that shows a picture (as its background, so the server repaints it).
class PictureWindow {
 public:
  PictureWindow(const capture::Capture& picture, int x, int y, bool override_redirect, long pid = ::getpid()) {
    display_ = XOpenDisplay(nullptr);
    int screen = DefaultScreen(display_);
    Window root = RootWindow(display_, screen);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = override_redirect;
    window_ = XCreateWindow(display_, root, x, y, picture.width, picture.height, 0, CopyFromParent, InputOutput,
                            CopyFromParent, CWOverrideRedirect, &attributes);
    Pixmap pixmap = XCreatePixmap(display_, window_, picture.width, picture.height, DefaultDepth(display_, screen));
    std::vector<char> bgrx(size_t(picture.width) * picture.height * 4);
    for (size_t i = 0; i < size_t(picture.width) * picture.height; ++i) {
      bgrx[i * 4] = char(picture.rgba[i * 4 + 2]);
      bgrx[i * 4 + 1] = char(picture.rgba[i * 4 + 1]);
      bgrx[i * 4 + 2] = char(picture.rgba[i * 4]);
    }
    XImage* image = XCreateImage(display_, DefaultVisual(display_, screen), DefaultDepth(display_, screen), ZPixmap, 0,
                                 bgrx.data(), picture.width, picture.height, 32, 0);
    GC gc = XCreateGC(display_, pixmap, 0, nullptr);
    XPutImage(display_, pixmap, gc, image, 0, 0, 0, 0, picture.width, picture.height);
    image->data = nullptr;
    XDestroyImage(image);
    XFreeGC(display_, gc);
    XSetWindowBackgroundPixmap(display_, window_, pixmap);
    XFreePixmap(display_, pixmap);
    Atom pid_atom = XInternAtom(display_, "_NET_WM_PID", False);
    XChangeProperty(display_, window_, pid_atom, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    XStoreName(display_, window_, "test picture");
    XSelectInput(display_, window_, ExposureMask);
    XMapRaised(display_, window_);
    XSync(display_, False);
    // Shown once the server sends the first expose.
    eventually([&] {
      XEvent event;
      return XCheckTypedWindowEvent(display_, window_, Expose, &event) == True;
    });
    XSync(display_, False);
  }
  ~PictureWindow() {
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  Window id() const { return window_; }
  Display* display() const { return display_; }

 private:
  Display* display_ = nullptr;
  Window window_ = None;
};

// The window manager's idea of the active window.
inline Window active_window() {
  Display* d = XOpenDisplay(nullptr);
  Atom property = XInternAtom(d, "_NET_ACTIVE_WINDOW", False), type;
  int format;
  unsigned long count, remaining;
  unsigned char* data = nullptr;
  Window active = None;
  if (XGetWindowProperty(d, DefaultRootWindow(d), property, 0, 1, False, XA_WINDOW, &type, &format, &count, &remaining,
                         &data) == Success &&
      data && count == 1)
    active = reinterpret_cast<Window*>(data)[0];
  if (data) XFree(data);
  XCloseDisplay(d);
  return active;
}

// A managed window (of _NET_CLIENT_LIST) whose _NET_WM_PID is `pid`, else None.
inline Window window_of_pid(unsigned long pid) {
  Display* d = XOpenDisplay(nullptr);
  auto items = [&](Window w, const char* name, Atom kind, long most) {
    Atom type;
    int format;
    unsigned long count = 0, remaining;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, most, False, kind, &type, &format, &count, &remaining,
                           &data) == Success &&
        data && format == 32)
      out.assign(reinterpret_cast<unsigned long*>(data), reinterpret_cast<unsigned long*>(data) + count);
    if (data) XFree(data);
    return out;
  };
  Window found = None;
  for (auto client : items(DefaultRootWindow(d), "_NET_CLIENT_LIST", XA_WINDOW, 1024))
    if (items(client, "_NET_WM_PID", XA_CARDINAL, 1) == std::vector<unsigned long>{pid}) found = client;
  XCloseDisplay(d);
  return found;
}

}  // namespace vorn::testing
