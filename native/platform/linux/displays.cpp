/*
 * Lists monitors, picks one and reads its pixels from an X server as packed RGBA. A capture takes
 * a connection, tries a shared-memory image kept on that connection, and falls back to a plain
 * XGetImage when that does not work. The connection is given back after success, so the next
 * capture can reuse the image and its already touched pages. X errors are caught by traps around
 * the requests and become error values or a fallback. Monitor ids are hashes of names, with 0
 * reserved for "no choice".
 */
#include "platform/linux/displays.hpp"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

#include "core/json.hpp"
#include "platform/linux/x11.hpp"

#include <X11/Xatom.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>

namespace vorn::platform {

namespace {

std::atomic<bool> shared_memory_enabled{true};

// Asks RandR for the active monitors. Without the extension, or when it lists none, the whole X
// screen stands in as one primary monitor, so a successful result is never empty.
Result<std::vector<Monitor>> list_on(Display* display) {
  Window root = DefaultRootWindow(display);
  std::vector<Monitor> monitors;
  int event_base = 0, error_base = 0;
  if (XRRQueryExtension(display, &event_base, &error_base)) {
    x11::ErrorTrap trap(display);
    int count = 0;
    x11::XPtr<XRRMonitorInfo> list(XRRGetMonitors(display, root, True, &count));
    if (trap.failed()) return fail(trap.message());
    for (int i = 0; list && i < count; ++i) {
      const XRRMonitorInfo& m = list.get()[i];
      Monitor monitor;
      x11::XPtr<char> name(m.name != None ? XGetAtomName(display, m.name) : nullptr);
      monitor.name = name ? name.get() : "";
      // A monitor without a name is hashed by its index, so its id holds only as long as the
      // listing order does.
      monitor.id = monitor_id_for_name(monitor.name.empty() ? std::to_string(i) : monitor.name);
      monitor.x = m.x;
      monitor.y = m.y;
      // A negative size would turn into a huge unsigned one; as 0 it is refused by capture_on.
      monitor.width = static_cast<std::uint32_t>(std::max(0, m.width));
      monitor.height = static_cast<std::uint32_t>(std::max(0, m.height));
      monitor.primary = m.primary != 0;
      monitors.push_back(std::move(monitor));
    }
  }
  if (monitors.empty()) {
    int screen = DefaultScreen(display);
    Monitor whole;
    whole.name = "screen";
    whole.id = monitor_id_for_name(whole.name);
    whole.width = static_cast<std::uint32_t>(DisplayWidth(display, screen));
    whole.height = static_cast<std::uint32_t>(DisplayHeight(display, screen));
    whole.primary = true;
    monitors.push_back(std::move(whole));
  }
  return monitors;
}

std::optional<std::pair<int, int>> cursor_on(Display* display) {
  x11::ErrorTrap trap(display);
  Window root_return = None, child = None;
  int root_x = 0, root_y = 0, win_x = 0, win_y = 0;
  unsigned mask = 0;
  Bool same =
      XQueryPointer(display, DefaultRootWindow(display), &root_return, &child, &root_x, &root_y, &win_x, &win_y, &mask);
  // `same` is False when the pointer is on another X screen, where its coordinates would mean
  // nothing for these monitors.
  if (trap.failed() || !same) return std::nullopt;
  return std::pair{root_x, root_y};
}

// The desktop's Xft.dpi over 96; 1.0 when unset.
double scale_on(Display* display) {
  // The string belongs to Xlib and is not freed here; the database parsed from it is ours and is
  // destroyed below.
  const char* resources = XResourceManagerString(display);
  if (!resources) return 1.0;
  static std::once_flag init;
  std::call_once(init, [] { XrmInitialize(); });
  XrmDatabase database = XrmGetStringDatabase(resources);
  if (!database) return 1.0;
  double scale = 1.0;
  char* type = nullptr;
  XrmValue value{};
  if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) {
    // value.addr points into the database, so it is parsed before the destroy. Text that is no
    // number gives 0 and leaves the scale at 1.0; 144 gives 1.5.
    double dpi = std::strtod(value.addr, nullptr);
    if (dpi > 0 && std::isfinite(dpi)) scale = dpi / 96.0;
  }
  XrmDestroyDatabase(database);
  return scale;
}

// The lowest set bit: 0xf800 gives 11. An empty mask is handled apart because countr_zero would
// return the full width of the type, and shifting by that is undefined.
int shift_of(unsigned long mask) { return mask ? std::countr_zero(mask) : 0; }

// ZPixmap rows to packed RGBA into `out`, whose storage is kept when it has the right size. The common
// 32-bit BGRX layout takes the fast path.
void to_rgba(XImage* image, Pixels& out) {
  out.width = static_cast<std::uint32_t>(image->width);
  out.height = static_cast<std::uint32_t>(image->height);
  const size_t bytes = size_t(out.width) * out.height * 4;
  // A buffer of another size is let go rather than resized: a larger one would stay allocated.
  if (out.rgba.size() != bytes) out.rgba = std::vector<std::uint8_t>(bytes);
  std::uint8_t* dst = out.rgba.data();
  bool fast = image->bits_per_pixel == 32 && image->byte_order == LSBFirst && image->red_mask == 0xff0000 &&
              image->green_mask == 0xff00 && image->blue_mask == 0xff;
  // Depth-24 visuals carry no alpha: the padding byte is not one.
  for (int y = 0; y < image->height; ++y) {
    if (fast) {
      // Each row starts from bytes_per_line, since rows in the image may be padded beyond width *
      // 4; the output has no such gaps.
      const auto* src = reinterpret_cast<const std::uint8_t*>(image->data + size_t(y) * image->bytes_per_line);
      for (int x = 0; x < image->width; ++x, src += 4, dst += 4) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
        dst[3] = 255;
      }
      continue;
    }
    int rs = shift_of(image->red_mask), gs = shift_of(image->green_mask), bs = shift_of(image->blue_mask);
    // Stretches a channel of any width to 0-255. With mask 0xf800 the shift is 11 and max is 31,
    // so a level of 16 becomes 16 * 255 / 31 = 131 and 31 becomes 255. An empty mask gives 0
    // instead of dividing by zero.
    auto scale = [](unsigned long value, unsigned long mask, int shift) -> std::uint8_t {
      unsigned long max = mask >> shift;
      return max ? static_cast<std::uint8_t>(((value & mask) >> shift) * 255 / max) : 0;
    };
    for (int x = 0; x < image->width; ++x, dst += 4) {
      unsigned long p = XGetPixel(image, x, y);
      dst[0] = scale(p, image->red_mask, rs);
      dst[1] = scale(p, image->green_mask, gs);
      dst[2] = scale(p, image->blue_mask, bs);
      dst[3] = 255;
    }
  }
}

// The structure is Xlib's allocation, so it has to go back through XDestroyImage rather than
// delete.
struct ImageDeleter {
  void operator()(XImage* image) const { XDestroyImage(image); }
};
using ImagePtr = std::unique_ptr<XImage, ImageDeleter>;

// A shared-memory segment attached to us and to the server for the lifetime of one capture.
class ShmSegment {
 public:
  // Three steps can fail: creating the segment, mapping it here and attaching the server. Each
  // failure leaves attached_ false, which ok() reports, and the destructor undoes only the steps
  // that were reached.
  ShmSegment(Display* display, size_t bytes) : display_(display) {
    info_.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (info_.shmid < 0) return;
    // This mapping must exist before the removal below: Linux destroys a marked segment once
    // nothing is attached, and the server has yet to attach by its id.
    info_.shmaddr = static_cast<char*>(shmat(info_.shmid, nullptr, 0));
    // Marked for removal at once: it goes away with the last detach, even if we crash.
    shmctl(info_.shmid, IPC_RMID, nullptr);
    // shmat signals failure with -1, not null; it is turned into null so that the destructor's
    // test holds.
    if (info_.shmaddr == reinterpret_cast<char*>(-1)) {
      info_.shmaddr = nullptr;
      return;
    }
    info_.readOnly = False;
    x11::ErrorTrap trap(display);
    XShmAttach(display, &info_);
    attached_ = !trap.failed();
  }
  ~ShmSegment() {
    if (attached_) {
      x11::ErrorTrap trap(display_);
      XShmDetach(display_, &info_);
    }
    if (info_.shmaddr) shmdt(info_.shmaddr);
  }
  bool ok() const { return attached_; }
  XShmSegmentInfo* info() { return &info_; }

 private:
  // Must still be open when the segment is destroyed, because the destructor sends the detach over
  // it.
  Display* display_;
  XShmSegmentInfo info_{};
  bool attached_ = false;
};

// The shared-memory image kept with the connection between captures: the first read into fresh
// shared pages costs tens of milliseconds, later ones well under one.
struct ShmImage : x11::ConnectionExtra {
  // The image's data and obdata point into this segment, which is why the destructor drops the
  // image first.
  std::unique_ptr<ShmSegment> segment;
  ImagePtr image;
  ~ShmImage() override {
    if (image) image->data = nullptr;  // the segment owns the memory
    image.reset();
    segment.reset();
  }
};

// False means "try another way", not an error: `out` is untouched then, since to_rgba runs only
// after a successful read.
bool capture_shared(x11::Connection& c, const Monitor& m, Pixels& out) {
  Display* display = c.display.get();
  if (!shared_memory_enabled || !XShmQueryExtension(display)) return false;
  auto* g = dynamic_cast<ShmImage*>(c.extra.get());
  // Only the size has to match. The position is passed with each read, so two monitors of equal
  // size can share one image.
  if (!g || std::uint32_t(g->image->width) != m.width || std::uint32_t(g->image->height) != m.height) {
    // The old image and segment go before the new ones are made, so two screen-sized segments are
    // not held at once.
    c.extra.reset();
    int screen = DefaultScreen(display);
    // The segment's size depends on bytes_per_line, which is known only once the image exists. The
    // image is therefore created against this temporary, and its data and obdata are pointed at
    // the real segment below; left alone, obdata would refer to a dead local by the next capture.
    XShmSegmentInfo probe{};
    ImagePtr image(XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap,
                                   nullptr, &probe, m.width, m.height));
    if (!image) return false;
    auto fresh = std::make_unique<ShmImage>();
    fresh->segment = std::make_unique<ShmSegment>(display, size_t(image->bytes_per_line) * image->height);
    if (!fresh->segment->ok()) return false;
    image->data = fresh->segment->info()->shmaddr;
    image->obdata = reinterpret_cast<char*>(fresh->segment->info());
    fresh->image = std::move(image);
    g = fresh.get();
    c.extra = std::move(fresh);
  }
  x11::ErrorTrap trap(display);
  Bool got = XShmGetImage(display, DefaultRootWindow(display), g->image.get(), m.x, m.y, AllPlanes);
  if (trap.failed() || !got) return false;
  to_rgba(g->image.get(), out);
  return true;
}

// The fallback: the pixels travel over the connection into an image allocated for this one
// capture.
Result<void> capture_plain(Display* display, const Monitor& m, Pixels& out) {
  x11::ErrorTrap trap(display);
  ImagePtr image(XGetImage(display, DefaultRootWindow(display), m.x, m.y, m.width, m.height, AllPlanes, ZPixmap));
  if (trap.failed()) return fail(trap.message());
  if (!image) return fail("Get RGBA data failed");
  to_rgba(image.get(), out);
  return ok();
}

void append_f64(std::string& out, double v) { jsonx::append_float(out, v); }

}  // namespace

// The same name gives the same id in every run. The multiplication wraps at 32 bits, as the hash
// intends, and a result of 0 becomes 1 because choose_monitor reads 0 as no choice.
std::uint32_t monitor_id_for_name(std::string_view name) {
  std::uint32_t hash = 2166136261u;  // FNV-1a
  for (unsigned char c : name) hash = (hash ^ c) * 16777619u;
  return hash ? hash : 1;
}

Result<std::vector<Monitor>> list_monitors() {
  auto display = x11::open_display();
  if (!display) return fail(display.error().message);
  return list_on(display->get());
}

// Tries the id, then the monitor under the cursor, then the primary one. An id that matches
// nothing, such as that of an unplugged monitor, falls through instead of failing. An unknown
// cursor counts as 0,0.
Result<Monitor> choose_monitor(const std::vector<Monitor>& monitors, std::optional<std::uint32_t> id,
                               std::optional<std::pair<int, int>> cursor) {
  if (id && *id != 0)
    for (const auto& m : monitors)
      if (m.id == *id) return m;
  auto [cx, cy] = cursor.value_or(std::pair{0, 0});
  // Right and bottom edges are exclusive: with 1920-wide monitors at x 0 and 1920, a cursor at
  // 1920 is on the second. The 64-bit sum keeps the comparison signed, so a monitor at x -1920
  // still matches a cursor at -5.
  for (const auto& m : monitors)
    if (cx >= m.x && cy >= m.y && cx < m.x + std::int64_t(m.width) && cy < m.y + std::int64_t(m.height)) return m;
  for (const auto& m : monitors)
    if (m.primary) return m;
  return fail("no monitor found");
}

Result<Monitor> pick_monitor(std::optional<std::uint32_t> id) {
  auto display = x11::open_display();
  if (!display) return fail("cannot list monitors: " + display.error().message);
  auto monitors = list_on(display->get());
  if (!monitors) return fail("cannot list monitors: " + monitors.error().message);
  return choose_monitor(*monitors, id, cursor_on(display->get()));
}

double display_scale() {
  auto display = x11::open_display();
  return display ? scale_on(display->get()) : 1.0;
}

// Opens a connection of its own for the scale, which is why capture_screen_into fills its
// MonitorInfo directly from the connection it already has.
MonitorInfo monitor_info(const Monitor& m) {
  return MonitorInfo{m.id, m.name, double(m.x), double(m.y), double(m.width), double(m.height), display_scale(), false};
}

// Appends to `out` without clearing it. The keys come in a fixed order, and the name goes through
// the JSON writer because it may need escaping.
void serialize_monitor(const MonitorInfo& info, std::string& out) {
  out += "{\"id\":" + std::to_string(info.id) + ",\"name\":";
  out += jsonx::dump(json(info.name));
  out += ",\"x\":";
  append_f64(out, info.x);
  out += ",\"y\":";
  append_f64(out, info.y);
  out += ",\"width\":";
  append_f64(out, info.width);
  out += ",\"height\":";
  append_f64(out, info.height);
  out += ",\"scale\":";
  append_f64(out, info.scale);
  out += ",\"logical\":";
  out += info.logical ? "true" : "false";
  out += '}';
}

namespace {

// A zero size is refused before any request is sent. A failed shared-memory attempt stays silent;
// only the plain capture's error reaches the caller.
Result<void> capture_on(x11::Connection& c, const Monitor& monitor, Pixels& out) {
  if (monitor.width == 0 || monitor.height == 0) return fail("screen capture failed: Get RGBA data failed");
  if (capture_shared(c, monitor, out)) return ok();
  auto plain = capture_plain(c.display.get(), monitor, out);
  if (!plain) return fail("screen capture failed: " + plain.error().message);
  return ok();
}

}  // namespace

Result<Pixels> capture_monitor(const Monitor& monitor) {
  auto connection = x11::take_connection();
  if (!connection) return fail("screen capture failed: " + connection.error().message);
  Pixels pixels;
  // On failure the return comes before give_back, so only a connection whose capture worked is
  // handed on for reuse.
  VORN_CHECK(capture_on(**connection, monitor, pixels));
  x11::give_back(std::move(*connection));
  return pixels;
}

// One connection for the whole capture: listing, cursor, scale and pixels.
Result<MonitorInfo> capture_screen_into(std::optional<std::uint32_t> id, Pixels& pixels) {
  // Passing the same `pixels` again avoids an allocation while the monitor's size stays the same,
  // since to_rgba keeps a buffer that fits.
  auto connection = x11::take_connection();
  if (!connection) return fail("cannot list monitors: " + connection.error().message);
  Display* display = (*connection)->display.get();
  auto monitors = list_on(display);
  if (!monitors) return fail("cannot list monitors: " + monitors.error().message);
  auto monitor = VORN_TRY(choose_monitor(*monitors, id, cursor_on(display)));
  MonitorInfo info{monitor.id,
                   monitor.name,
                   double(monitor.x),
                   double(monitor.y),
                   double(monitor.width),
                   double(monitor.height),
                   scale_on(display),
                   false};
  VORN_CHECK(capture_on(**connection, monitor, pixels));
  x11::give_back(std::move(*connection));
  return info;
}

Result<ScreenShot> capture_screen(std::optional<std::uint32_t> id) {
  ScreenShot shot;
  shot.monitor = VORN_TRY(capture_screen_into(id, shot.pixels));
  return shot;
}

// Read once at the start of each shared attempt, so a change applies from the next capture on; an
// image already kept with a connection is not freed by it.
void set_shared_memory_enabled(bool enabled) { shared_memory_enabled = enabled; }

}  // namespace vorn::platform
