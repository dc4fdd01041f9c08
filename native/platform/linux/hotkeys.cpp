/*
 * Turns accelerator texts into modifier bits plus an X keysym, and reports presses and releases of
 * such combinations from anywhere on the desktop. A parsed accelerator goes to register_hotkey,
 * which hands the work to one thread, waits for the answer and gets back the grab's result. That
 * thread alone uses the X connection once it runs: its loop alternates between queued work,
 * pending key events and sleeping in poll, with an eventfd to wake it. Key events are matched
 * against the list of grabs, and the handler is called on that same thread.
 */
#include "platform/linux/hotkeys.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "core/log.hpp"
#include "platform/linux/x11.hpp"

#include <X11/XF86keysym.h>
#include <X11/XKBlib.h>
#include <X11/keysym.h>
#undef Status  // Xlib's; ours is vorn::Status

namespace vorn::platform {

namespace {

std::string upper(std::string_view text) {
  std::string out(text);
  // toupper is undefined for negative values, so bytes above 127 pass through unsigned char first.
  for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Expects upper case, as parse_accelerator passes it. Nullopt is no error here: it tells the
// parser to try the part as a key.
std::optional<unsigned> modifier_of(const std::string& name) {
  static const std::map<std::string, unsigned, std::less<>> names{
      {"SHIFT", kShift},
      {"CONTROL", kControl},
      {"CTRL", kControl},
      {"ALT", kAlt},
      {"OPTION", kAlt},
      {"SUPER", kSuper},
      {"COMMAND", kSuper},
      {"CMD", kSuper},
      {"COMMANDORCONTROL", kControl},
      {"COMMANDORCTRL", kControl},
      {"CMDORCTRL", kControl},
      {"CMDORCONTROL", kControl},
  };
  auto it = names.find(name);
  if (it == names.end()) return std::nullopt;
  return it->second;
}

std::optional<std::uint32_t> keysym_of(const std::string& name) {
  if (name.size() == 1) {
    char c = name[0];
    // Letters give the lower-case keysym: Shift is carried by the modifier bits, not by the key.
    if (c >= 'A' && c <= 'Z') return XK_a + (c - 'A');
    if (c >= '0' && c <= '9') return XK_0 + (c - '0');
  }
  // Reads a prefix followed by one or two digits within a range: "F12" gives 12, so XK_F1 + 11,
  // while "F25" gives nothing. Names such as "NUMPADADD" share the prefix but fail the length test
  // and go on to the table below.
  auto numbered = [&](std::string_view prefix, int first, int last) -> std::optional<int> {
    if (!name.starts_with(prefix) || name.size() == prefix.size() || name.size() > prefix.size() + 2)
      return std::nullopt;
    int n = 0;
    for (char c : std::string_view(name).substr(prefix.size())) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
    if (n < first || n > last) return std::nullopt;
    return n;
  };
  if (auto n = numbered("F", 1, 24)) return XK_F1 + (*n - 1);
  if (auto n = numbered("NUMPAD", 0, 9)) return XK_KP_0 + *n;
  // Names of key codes ("KeyA", "Digit1", "ArrowUp") as well as their short forms.
  if (name.size() == 4 && name.starts_with("KEY") && name[3] >= 'A' && name[3] <= 'Z') return XK_a + (name[3] - 'A');
  if (name.size() == 6 && name.starts_with("DIGIT") && name[5] >= '0' && name[5] <= '9') return XK_0 + (name[5] - '0');
  static const std::map<std::string, std::uint32_t, std::less<>> named{
      {"SPACE", XK_space},
      {"ENTER", XK_Return},
      {"RETURN", XK_Return},
      {"TAB", XK_Tab},
      {"BACKSPACE", XK_BackSpace},
      {"DELETE", XK_Delete},
      {"DEL", XK_Delete},
      {"INSERT", XK_Insert},
      {"HOME", XK_Home},
      {"END", XK_End},
      {"PAGEUP", XK_Prior},
      {"PAGEDOWN", XK_Next},
      {"UP", XK_Up},
      {"DOWN", XK_Down},
      {"LEFT", XK_Left},
      {"RIGHT", XK_Right},
      {"ARROWUP", XK_Up},
      {"ARROWDOWN", XK_Down},
      {"ARROWLEFT", XK_Left},
      {"ARROWRIGHT", XK_Right},
      {"ESCAPE", XK_Escape},
      {"ESC", XK_Escape},
      {"MINUS", XK_minus},
      {"EQUAL", XK_equal},
      {"PLUS", XK_plus},
      {"BRACKETLEFT", XK_bracketleft},
      {"BRACKETRIGHT", XK_bracketright},
      {"BACKSLASH", XK_backslash},
      {"SEMICOLON", XK_semicolon},
      {"QUOTE", XK_apostrophe},
      {"BACKQUOTE", XK_grave},
      {"COMMA", XK_comma},
      {"PERIOD", XK_period},
      {"SLASH", XK_slash},
      {"INTLBACKSLASH", XK_less},
      {"NUMPADADD", XK_KP_Add},
      {"NUMPADSUBTRACT", XK_KP_Subtract},
      {"NUMPADMULTIPLY", XK_KP_Multiply},
      {"NUMPADDIVIDE", XK_KP_Divide},
      {"NUMPADDECIMAL", XK_KP_Decimal},
      {"NUMPADENTER", XK_KP_Enter},
      {"NUMPADEQUAL", XK_KP_Equal},
      {"PRINTSCREEN", XK_Print},
      {"SCROLLLOCK", XK_Scroll_Lock},
      {"PAUSE", XK_Pause},
      {"CAPSLOCK", XK_Caps_Lock},
      {"NUMLOCK", XK_Num_Lock},
      {"CONTEXTMENU", XK_Menu},
      {"AUDIOVOLUMEUP", XF86XK_AudioRaiseVolume},
      {"AUDIOVOLUMEDOWN", XF86XK_AudioLowerVolume},
      {"AUDIOVOLUMEMUTE", XF86XK_AudioMute},
      {"MEDIAPLAYPAUSE", XF86XK_AudioPlay},
      {"MEDIASTOP", XF86XK_AudioStop},
      {"MEDIATRACKNEXT", XF86XK_AudioNext},
      {"MEDIATRACKPREVIOUS", XF86XK_AudioPrev},
  };
  auto it = named.find(name);
  if (it == named.end()) return std::nullopt;
  return it->second;
}

}  // namespace

Result<Accelerator> parse_accelerator(std::string_view text) {
  Accelerator accelerator;
  std::vector<std::string> parts;
  size_t start = 0;
  // Splits at each plus sign and keeps empty parts, so "Ctrl++" and an empty text fail below
  // instead of losing a part; the plus key has to be written "Plus".
  while (true) {
    auto plus = text.find('+', start);
    parts.emplace_back(
        upper(text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start)));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    if (part.empty()) return fail("empty key name in `" + std::string(text) + "`");
    bool last = i + 1 == parts.size();
    // "CommandOrControl+Shift+Space" sets kControl, then kShift (2 | 1 = 3), and its last part
    // becomes the keysym. Repeating a modifier changes nothing.
    if (auto modifier = modifier_of(part)) {
      if (last) return fail("no key in `" + std::string(text) + "`");
      accelerator.modifiers |= *modifier;
      continue;
    }
    if (!last) return fail("`" + part + "` is not a modifier; only one key may follow the modifiers");
    auto keysym = keysym_of(part);
    if (!keysym) return fail("unknown key `" + part + "`");
    accelerator.keysym = *keysym;
  }
  return accelerator;
}

// ---- grabs

struct GlobalHotkeys::Impl {
  Handler handler;
  x11::DisplayPtr display;
  Window root = 0;
  unsigned numlock = 0;  // the modifier bit Num Lock is on
  int wake = -1;         // eventfd: work queued or stop
  std::thread thread;

  std::mutex lock;  // guards the queue and `stopping`
  std::deque<std::function<void()>> queue;
  bool stopping = false;

  // Hotkeys thread only.
  struct Grab {
    KeyCode keycode;
    // Without the lock bits: one entry stands for all the lock variants grabbed on the server.
    unsigned mask;
    std::string action;
  };
  std::vector<Grab> grabs;
  // Keys whose press has been seen and whose release has not; tells a first press from a repeat.
  std::set<KeyCode> down;

  // Runs `task` on the hotkeys thread and waits for its result.
  template <class F>
  auto call(F task) -> decltype(task()) {
    using R = decltype(task());
    // Shared because std::function needs a copyable callable and a promise can only be moved.
    // Don't get here from the handler: it runs on the hotkeys thread, which would then wait for a
    // task only it can run.
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    {
      std::lock_guard guard(lock);
      queue.push_back([promise, task = std::move(task)]() mutable { promise->set_value(task()); });
    }
    std::uint64_t one = 1;
    (void)::write(wake, &one, sizeof one);
    return future.get();
  }

  // Takes Alt to be on Mod1 and Super on Mod4, the usual layout; only Num Lock's bit is looked up.
  unsigned x_mask(unsigned modifiers) const {
    unsigned mask = 0;
    if (modifiers & kShift) mask |= ShiftMask;
    if (modifiers & kControl) mask |= ControlMask;
    if (modifiers & kAlt) mask |= Mod1Mask;
    if (modifiers & kSuper) mask |= Mod4Mask;
    return mask;
  }

  // X matches a passive grab's modifiers exactly, so each lock state needs a grab of its own. With
  // Num Lock on bit 16 the variants are 0, 2, 16 and 18; without a Num Lock bit, just 0 and 2.
  std::vector<unsigned> lock_variants() const {
    std::vector<unsigned> out{0, LockMask};
    if (numlock) out.insert(out.end(), {numlock, numlock | LockMask});
    return out;
  }

  void find_numlock() {
    KeyCode code = XKeysymToKeycode(display.get(), XK_Num_Lock);
    XModifierKeymap* map = XGetModifierMapping(display.get());
    if (!map) return;
    // The map has 8 rows of max_keypermod key codes, and row m belongs to bit 1 << m: with 4 codes
    // a row, a match at index 16 is row 4, bit 16. Unused slots hold 0, so a missing Num Lock key
    // (code 0) must skip the search or it would match them.
    for (int m = 0; m < 8 && code; ++m)
      for (int k = 0; k < map->max_keypermod; ++k)
        if (map->modifiermap[m * map->max_keypermod + k] == code) numlock = 1u << m;
    XFreeModifiermap(map);
  }

  void ungrab_all() {
    x11::ErrorTrap trap(display.get());
    for (const auto& g : grabs)
      for (unsigned variant : lock_variants()) XUngrabKey(display.get(), g.keycode, g.mask | variant, root);
    grabs.clear();
    // A key held at this moment is forgotten too, so its release is not reported to the handler.
    down.clear();
  }

  Status grab(const std::string& action, const Accelerator& accelerator) {
    KeyCode keycode = XKeysymToKeycode(display.get(), accelerator.keysym);
    if (!keycode) return fail("the key is not on this keyboard");
    unsigned mask = x_mask(accelerator.modifiers);
    // Compared as key codes, since two key names can sit on one key: Equal and Plus do on a US
    // keyboard. The server would not object to a second grab by the same client, so the duplicate
    // has to be caught here.
    for (const auto& g : grabs)
      if (g.keycode == keycode && g.mask == mask) return fail("HotKey already registered");
    x11::ErrorTrap trap(display.get());
    for (unsigned variant : lock_variants())
      XGrabKey(display.get(), keycode, mask | variant, root, False, GrabModeAsync, GrabModeAsync);
    // XGrabKey returns no verdict; a refusal arrives as an X error. If one variant is refused, the
    // others are released too, so a hotkey does not work in some lock states only.
    if (trap.failed()) {
      for (unsigned variant : lock_variants()) XUngrabKey(display.get(), keycode, mask | variant, root);
      return fail("HotKey already registered by another program");
    }
    grabs.push_back({keycode, mask, action});
    return ok();
  }

  void on_key(const XKeyEvent& event, bool pressed) {
    // Keeps only the modifiers a hotkey can have: Control+Shift with Caps Lock on arrives as 4 + 1
    // + 2 = 7 and becomes 5, the mask stored in the grab.
    unsigned mask = event.state & ~(LockMask | numlock) & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask);
    auto keycode = static_cast<KeyCode>(event.keycode);
    auto grab =
        std::find_if(grabs.begin(), grabs.end(), [&](const Grab& g) { return g.keycode == keycode && g.mask == mask; });
    if (pressed) {
      if (!down.insert(keycode).second) return;  // held down: auto-repeat
      // While a grabbed key is held, X sends this client the other keys as well, so a press may
      // match no grab.
      if (grab != grabs.end()) handler(grab->action, true);
    } else {
      if (!down.erase(keycode)) return;
      // The modifiers may already be up at release: match the key alone.
      auto held = grab != grabs.end()
                      ? grab
                      : std::find_if(grabs.begin(), grabs.end(), [&](const Grab& g) { return g.keycode == keycode; });
      if (held != grabs.end()) handler(held->action, false);
    }
  }

  void loop() {
    int x_fd = ConnectionNumber(display.get());
    while (true) {
      std::deque<std::function<void()>> work;
      {
        std::lock_guard guard(lock);
        if (stopping) break;
        work.swap(queue);
      }
      // Run outside the lock, so other threads can queue more work meanwhile.
      for (auto& task : work) task();
      // Must be emptied before poll: events Xlib has already read from the socket no longer make
      // it readable and would wait there unnoticed. XPending also flushes buffered requests.
      while (XPending(display.get())) {
        XEvent event;
        XNextEvent(display.get(), &event);
        if (event.type == KeyPress || event.type == KeyRelease) on_key(event.xkey, event.type == KeyPress);
      }
      pollfd fds[2] = {{x_fd, POLLIN, 0}, {wake, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
      if (fds[1].revents & POLLIN) {
        // Resets the counter, or poll would return at once forever. Several writes may merge into
        // one wake-up, which is enough because the whole queue is taken each round.
        std::uint64_t count;
        (void)::read(wake, &count, sizeof count);
      }
    }
  }
};

GlobalHotkeys::GlobalHotkeys(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Result<std::unique_ptr<GlobalHotkeys>> GlobalHotkeys::start(Handler handler) {
  auto impl = std::make_unique<Impl>();
  impl->handler = std::move(handler);
  impl->display = VORN_TRY(x11::open_display());
  impl->root = DefaultRootWindow(impl->display.get());
  impl->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (impl->wake < 0) return fail("cannot create an eventfd");
  // Held keys then repeat presses only, without a release in between.
  Bool supported = False;
  XkbSetDetectableAutoRepeat(impl->display.get(), True, &supported);
  if (!supported) log::warn("vorn_lib", "the X server cannot report auto-repeat; held hotkeys may repeat");
  impl->find_numlock();
  XFlush(impl->display.get());
  Impl* raw = impl.get();
  // Started last, when the setup calls on the connection are done. The raw pointer stays good when
  // the unique_ptr is moved, and the destructor joins the thread before the Impl goes away.
  impl->thread = std::thread([raw] { raw->loop(); });
  return std::unique_ptr<GlobalHotkeys>(new GlobalHotkeys(std::move(impl)));
}

GlobalHotkeys::~GlobalHotkeys() {
  {
    std::lock_guard guard(impl_->lock);
    impl_->stopping = true;
  }
  std::uint64_t one = 1;
  (void)::write(impl_->wake, &one, sizeof one);
  // The thread still polls the eventfd until it ends, so closing comes after the join.
  if (impl_->thread.joinable()) impl_->thread.join();
  ::close(impl_->wake);
}

void GlobalHotkeys::unregister_all() {
  impl_->call([this] {
    impl_->ungrab_all();
    // A dummy result: call passes the task's value to set_value, which a void task could not
    // supply.
    return 0;
  });
}

Status GlobalHotkeys::register_hotkey(const std::string& action, const Accelerator& accelerator) {
  // Capturing by reference works because call does not return until the task has run.
  return impl_->call([&] { return impl_->grab(action, accelerator); });
}

}  // namespace vorn::platform
