/*
 * Computes where the popup goes, shows and hides it, and keeps the watch state in step. Showing
 * runs in a fixed order: find a display, claim the popup, then place it, giving the claim back if
 * placing fails. Positions are worked out in doubles by popup_extent and become whole numbers in
 * popup_bounds. Window calls go to the event-loop thread, while the claim, target and thumbnail
 * change at once on the calling thread.
 */
#include "watch/popup.hpp"

#include <cmath>
#include <limits>

#include "ocr/languages.hpp"
#include "platform/linux/foreground.hpp"
#include "settings/settings_store.hpp"
#include "watch/watch_state.hpp"

namespace vorn::watch {

namespace {

constexpr double kMargin = 14;

template <class T>
T saturate(double v) {
  // NaN must go first, since it fails both range tests below and casting it to an integer is
  // undefined, as is casting a value out of range.
  if (std::isnan(v)) return 0;
  double r = std::round(v);  // halves away from zero
  if (r <= double(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
  if (r >= double(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  return static_cast<T>(r);
}

// On the event-loop thread: at once when already there, else posted and not waited for.
template <class F>
void on_ui_later(App& app, F task) {
  if (app.shell.on_ui_thread())
    task();
  else
    app.shell.post(std::move(task));
}

json bbox_json(const ocr::Box& box) {
  json out = json::array();
  for (float v : box) out.push_back(std::isfinite(v) ? json(double(v)) : json(nullptr));
  return out;
}

}  // namespace

PopupExtent popup_extent(const platform::MonitorInfo& m, const ocr::Box& rect, double width, double height) {
  // The sizes passed in and the margin are unscaled, so on a physical display with scale 2 a width
  // of 392 becomes 784 and the margin 28.
  double s = m.logical ? 1.0 : m.scale;
  double w = width * s, h = height * s, margin = kMargin * s;
  auto [rx, ry, rw, rh] = rect;
  double lo = m.x + margin, hi = m.x + m.width - w - margin;
  // Two steps, never std::clamp: on a display narrower than the popup hi is below lo.
  double x = (rw * m.width) * 0.5 + (m.x + rx * m.width) - w * 0.5;
  if (x < lo) x = lo;
  if (x > hi) x = hi;
  double top = m.y + ry * m.height;
  double below = (rh * m.height + top) + margin;
  double y = below + h <= m.y + m.height - margin ? below : std::max(top - h - margin, m.y + margin);
  return {x, y, w, h, m.logical};
}

shell::Bounds popup_bounds(const PopupExtent& e) {
  // A negative size becomes 0, and the cap keeps the unsigned result within int.
  auto size = [](double v) { return int(std::min<std::uint32_t>(saturate<std::uint32_t>(v), INT32_MAX)); };
  return {saturate<std::int32_t>(e.x), saturate<std::int32_t>(e.y), size(e.width), size(e.height)};
}

Status place_popup(App& app, const platform::MonitorInfo& monitor, const ocr::Box& rect, double width, double height) {
  if (!app.shell.visible_hint("popup")) return fail("popup window missing");
  // Logical extents do not occur on X11 (every display record is physical); they are rounded the same.
  shell::Bounds bounds = popup_bounds(popup_extent(monitor, rect, width, height));
  // The task may run after this returns, so bounds is copied but app is held by reference and must
  // outlive it. Success therefore does not mean that the popup is already showing.
  on_ui_later(app, [&app, bounds] {
    if (app.shell.set_bounds("popup", bounds)) (void)app.shell.show_inactive("popup");
  });
  return ok();
}

void claim_popup(App& app) {
  auto& state = app.states.watch;
  state.claims.fetch_add(1);
  state.busy = true;
}

void popup_close(App& app, bool reactivate) {
  if (app.shell.visible_hint("popup"))
    on_ui_later(app, [&app] { (void)app.shell.window_op("popup", shell::WindowOp::Hide); });
  auto& state = app.states.watch;
  state.busy = false;
  state.clear_thumbnail();
  // Taken even without reactivate, so that no old target is left for a later close.
  auto target = state.take_target();
  if (reactivate && target && !platform::foreground_app()) platform::activate_window(target->handle);
}

Status encounter_preview(App& app, const std::string& item_id, const std::string& form) {
  auto& settings = app.states.settings;
  auto monitor = VORN_TRY(platform::pick_monitor(settings.u32("/capture/monitorId")));
  auto info = platform::monitor_info(monitor);
  claim_popup(app);
  auto& state = app.states.watch;
  // Read before the popup is placed; popup_close takes this target to hand the focus back.
  state.set_target(platform::foreground_app());

  std::string monitor_text;
  platform::serialize_monitor(info, monitor_text);
  json payload{{"itemId", item_id},
               {"form", form},
               {"line", form},
               {"rect", bbox_json(kPreviewRect)},
               {"monitor", json::parse(monitor_text)},
               {"app", nullptr},
               {"preview", true}};
  // Sent before the placement, so the page is given its content ahead of the request to show the
  // window.
  app.shell.emit_to("popup", shell::Event::EncounterShow, payload);
  if (auto placed = place_popup(app, info, kPreviewRect, kQuizWidth, kQuizHeight); !placed) {
    state.busy = false;  // nothing shows, so nothing would ever close it
    return placed;
  }
  return ok();
}

Status show_hotkey_notice(App& app) {
  auto monitor = VORN_TRY(platform::pick_monitor(std::nullopt));
  claim_popup(app);
  // Unlike the preview, this sends the page no event and stores no target.
  if (auto placed = place_popup(app, platform::monitor_info(monitor), kNoticeRect, kNoticeWidth, kNoticeHeight);
      !placed) {
    app.states.watch.busy = false;
    return placed;
  }
  return ok();
}

}  // namespace vorn::watch
