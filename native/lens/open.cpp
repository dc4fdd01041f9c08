#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <limits>

#include "capture/capture_store.hpp"
#include "core/log.hpp"
#include "core/random.hpp"
#include "lens/lens.hpp"
#include "lens/lens_state.hpp"
#include "lens/ocr_settings.hpp"
#include "lens/session.hpp"
#include "lens/tasks.hpp"
#include "platform/linux/foreground.hpp"
#include "platform/linux/off_screen.hpp"
#include "settings/settings_store.hpp"

namespace vorn::lens {

namespace {

// Rounded half away from zero, saturated to the type; NaN gives 0.
template <class T>
T saturate(double v) {
  if (std::isnan(v)) return 0;
  double r = std::round(v);
  if (r <= double(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
  if (r >= double(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  return static_cast<T>(r);
}

// Clears `opening` on every way out of the flow once it was set.
struct OpeningGuard {
  std::atomic<bool>& flag;
  ~OpeningGuard() { flag.store(false); }
};

// Whether the flow showed the Lens it started a read for. The read starts as soon as the picture is
// taken, while the overlay is still being placed and shown; its text waits for the answer, so it never
// reaches the page before lens://open. A flow that ends without showing the Lens answers "no" and stops
// the read: that session gets no text, as if no read had started.
class ShownGate {
 public:
  explicit ShownGate(std::stop_source reading) : reading_(std::move(reading)) {}
  ShownGate(const ShownGate&) = delete;
  ShownGate& operator=(const ShownGate&) = delete;
  ~ShownGate() {
    if (answered_) return;
    reading_.request_stop();
    promise_.set_value(false);
  }
  std::shared_future<bool> answer() const { return answer_; }
  void shown() {
    answered_ = true;
    promise_.set_value(true);
  }

 private:
  std::stop_source reading_;
  std::promise<bool> promise_;
  std::shared_future<bool> answer_ = promise_.get_future().share();
  bool answered_ = false;
};

// Long enough for a compositing manager to paint twice on a busy machine; short enough that a stuck one
// never holds the hotkey up for long.
constexpr std::chrono::milliseconds kOverlayGoneBound{200};

// A capture right after the Lens closed could still show it dimming the screen: a compositing manager
// paints the hide a moment later.
void wait_until_overlay_gone(App& app, LensState& state) {
  if (!state.overlay_shown.exchange(false)) return;
  auto xid = app.shell.native_id("overlay");
  if (!xid || !*xid) return;
  auto started = std::chrono::steady_clock::now();
  auto outcome = platform::wait_off_screen(**xid, kOverlayGoneBound);
  auto waited = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  if (!outcome)
    log::warn("vorn_lib::lens", "cannot tell whether the closed Lens left the screen: {}", outcome.error().message);
  else if (*outcome == platform::OffScreen::TimedOut)
    log::warn("vorn_lib::lens", "the closed Lens may still be on the screen: no repaint within {} ms",
              kOverlayGoneBound.count());
  else if (*outcome == platform::OffScreen::Repainted)
    log::debug("vorn_lib::lens", "waited {:.1f} ms for the closed Lens to leave the screen", waited);
}

}  // namespace

void spawn_capture_warmup(App& app) {
  app.runtime.spawn_blocking([&app] {
    auto shot = platform::capture_screen(app.states.settings.u32("/capture/monitorId"));
    if (!shot) return log::debug("vorn_lib::lens", "capture warm-up failed: {}", shot.error().message);
    auto& state = app.states.lens;
    std::lock_guard guard(state.spare_lock);
    if (!state.opened_once) state.spare = std::move(shot->pixels);
    log::debug("vorn_lib::lens", "capture warm-up done {} ms after start", log::process_age_ms());
  });
}

void close_lens(App& app, bool reactivate) {
  if (app.shell.has_window("overlay")) (void)app.shell.window_op("overlay", shell::WindowOp::Hide);
  auto& state = app.states.lens;
  {
    std::lock_guard guard(state.session_lock);
    state.reading.request_stop();
  }
  if (reactivate) {
    std::lock_guard guard(state.target_lock);
    auto target = std::exchange(state.target, std::nullopt);
    if (target) platform::activate_window(target->handle);
  }
}

void leave_lens_for_main(App& app) {
  close_lens(app, false);
  std::lock_guard guard(app.states.lens.target_lock);
  app.states.lens.target.reset();
}

Status open_lens(App& app) {
  if (!app.shell.has_window("overlay")) return fail("overlay window missing");
  if (app.shell.is_visible("overlay").value_or(false)) {
    // A page still loading has nothing of this Lens to keep: the close is not lost, it is done here.
    if (app.shell.emit_to("overlay", shell::Event::LensRequestClose, json(nullptr)) == 0) close_lens(app, true);
    return ok();
  }
  auto& state = app.states.lens;
  if (state.opening.exchange(true)) return ok();
  OpeningGuard guard{state.opening};

  auto& settings = app.states.settings;
  std::string lang = target_lang(settings);
  auto monitor_id = settings.u32("/capture/monitorId");
  // Before anything of ours is shown, so it is the game.
  auto target = platform::foreground_app();

  wait_until_overlay_gone(app, state);
  auto started = log::process_age_ms();
  platform::Pixels pixels;
  {
    std::lock_guard lock(state.spare_lock);
    pixels = std::exchange(state.spare, {});
    state.opened_once = true;
  }
  auto monitor = VORN_TRY(platform::capture_screen_into(monitor_id, pixels));
  auto captured = log::process_age_ms();
  log::debug("vorn_lib::lens", "captured in {} ms, {} ms after start", captured - started, captured);
  std::string id = random::uuid_v4();
  auto picture = std::make_shared<capture::Capture>();
  picture->width = pixels.width;
  picture->height = pixels.height;
  picture->rgba = std::move(pixels.rgba);
  std::shared_ptr<const capture::Capture> shared = std::move(picture);
  app.states.captures.insert(id, shared);

  LensSession session;
  session.capture =
      CaptureInfo{id, shared->width, shared->height, monitor, target, unix_millis(), std::nullopt, "screen"};
  session.lang = lang;
  auto options = ocr_options(settings, lang);
  std::stop_source reading;
  {
    std::lock_guard lock(state.session_lock);
    state.session = session;
    state.reading.request_stop();
    reading = state.reading = std::stop_source();
    options.stop = reading.get_token();
  }
  {
    std::lock_guard lock(state.target_lock);
    state.target = target;
  }
  // Placing and showing the overlay takes the window system a frame or more, longer behind a busy
  // compositing manager; the read needs only the picture, and at its lower priority it does not hold
  // the overlay's first frame up.
  ShownGate gate(reading);
  app.runtime.spawn_background(
      [&app, options, shared, id, shown = gate.answer()] { lens_ocr_task(app, options, id, shared, shown); });

  const auto& m = monitor;
  shell::Bounds bounds{saturate<std::int32_t>(m.x), saturate<std::int32_t>(m.y),
                       static_cast<int>(std::min<std::uint32_t>(saturate<std::uint32_t>(m.width), INT32_MAX)),
                       static_cast<int>(std::min<std::uint32_t>(saturate<std::uint32_t>(m.height), INT32_MAX))};
  VORN_CHECK(app.shell.set_bounds("overlay", bounds));
  const shell::JsonText opened{serialize_session(session)};
  const bool page_heard = app.shell.emit_to("overlay", shell::Event::LensOpen, opened) > 0;
  app.shell.emit_to("main", shell::Event::LensOpened, json{{"id", id}});
  // Beneath the page until it draws the picture itself: shown from the first frame, loaded page or not.
  if (settings.boolean("/capture/freeze", true))
    app.shell.set_backdrop("overlay",
                           shell::Backdrop{id, shared->width, shared->height,
                                           std::shared_ptr<const std::uint8_t>(shared, shared->rgba.data())});
  state.overlay_shown = true;
  VORN_CHECK(app.shell.window_op("overlay", shell::WindowOp::Show));
  gate.shown();
  // A page that began listening just now may have looked for a missed Lens before this one was on the
  // screen and taken it for a closed one: it hears of it again (a page ignores an open it already has).
  if (!page_heard) app.shell.emit_to("overlay", shell::Event::LensOpen, opened);
  (void)app.shell.window_op("overlay", shell::WindowOp::Focus);
  log::debug("vorn_lib::lens", "overlay shown {} ms after start", log::process_age_ms());

  // The picture is on the way to the first frame; its file must not slow it.
  app.runtime.spawn_blocking([&app, shared, id] { lens_jpeg_task(app, shared, id); });
  return ok();
}

}  // namespace vorn::lens
