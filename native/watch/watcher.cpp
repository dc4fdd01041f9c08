/*
 * Runs the encounter watcher as a chain of timers: `sleep` schedules `cycle`, which checks the
 * cheap gates and either sleeps again or sends one step to the blocking pool, and `guarded` sleeps
 * again once that step ends. The step is `scan` while the popup is free and `check_claim` while
 * `busy` is set. Steps therefore do not overlap, which lets the scan memory and the claim record
 * go without a lock. A hit claims the popup, remembers the game as the focus target, sends the
 * popup its payload and places it.
 */
#include "watch/watcher.hpp"

#include <exception>

#include "core/log.hpp"
#include "lens/lens_state.hpp"
#include "lens/ocr_settings.hpp"
#include "watch/matching.hpp"
#include "watch/popup.hpp"
#include "watch/watch_state.hpp"

namespace vorn::watch {

std::uint64_t settings_u64(const settings::SettingsStore& settings, std::string_view pointer, std::uint64_t fallback) {
  // The document's reader keeps 3000.0 and 3e3 as floating point, so only plain integers are unsigned.
  return settings.u64(pointer, fallback);
}

// The fallback passes through the same bounds as a stored value, and the upper bound is applied
// last.
std::chrono::milliseconds scan_interval(const settings::SettingsStore& settings, const Limits& limits) {
  auto ms = settings_u64(settings, "/encounters/intervalMs", std::uint64_t(limits.default_interval.count()));
  ms = std::max<std::uint64_t>(ms, limits.min_interval.count());
  ms = std::min<std::uint64_t>(ms, limits.max_interval.count());
  return std::chrono::milliseconds(ms);
}

std::chrono::milliseconds cooldown(const settings::SettingsStore& settings, const Limits& limits) {
  auto minutes = settings_u64(settings, "/encounters/cooldownMinutes", 15);
  // With a `cooldown_minute` of 60,000 ms, the fallback of 15 gives 900,000 ms.
  auto minute = std::uint64_t(limits.cooldown_minute.count());
  // A century is as good as forever and keeps the product in range.
  minutes = std::min<std::uint64_t>(minutes, 100ull * 366 * 24 * 60);
  return std::chrono::milliseconds(minutes * minute);
}

namespace {

// The loop's own memory between cycles: which claim of the popup it has seen since when.
struct ClaimWatch {
  // The value of `WatchState::claims` when this claim was first noticed; `since` is the time of
  // that cycle, not of the claim itself.
  std::uint64_t claim = 0;
  Clock::time_point since;
  // `seen` tells a fresh record from one that really holds claim 0. `touched` stays true for the
  // rest of the claim once the popup has had the focus.
  bool seen = false, touched = false;
};

// Has no owner besides the pending callback: each timer or pool task holds a shared_ptr to it, so
// a path that neither sleeps nor spawns a step would end the watcher. `app_` is a plain reference
// and must outlive it.
class Watcher : public std::enable_shared_from_this<Watcher> {
 public:
  Watcher(App& app, std::shared_ptr<Sources> sources) : app_(app), sources_(std::move(sources)) {}

  void sleep() {
    // Read anew each time, so a changed interval applies from the next sleep without a restart.
    auto interval = scan_interval(app_.states.settings);
    app_.runtime.after(interval, [self = shared_from_this()] { self->cycle(); });
  }

 private:
  // Must not block, so anything that captures, reads text or asks X11 goes through
  // `spawn_blocking`. Each early return has to call `sleep`, or no further cycle comes.
  void cycle() {
    auto& state = app_.states.watch;
    if (!state.enabled.load()) return sleep();
    if (state.busy.load()) {
      app_.runtime.spawn_blocking([self = shared_from_this()] { self->guarded([&] { self->check_claim(); }); });
      return;
    }
    // The popup is free, so the next claim must start its own clock.
    claim_ = {};
    if (state.term_count() == 0) return sleep();
    if (app_.shell.visible_hint("overlay").value_or(false)) return sleep();
    if (app_.states.lens.opening.load()) return sleep();
    app_.runtime.spawn_blocking([self = shared_from_this()] { self->guarded([&] { self->scan(); }); });
  }

  // Runs one step on the blocking pool; whatever happens, the next cycle follows.
  template <class F>
  void guarded(F step) {
    try {
      step();
    } catch (const std::exception& e) {
      log::warn(kLogTarget, "encounter scan failed: {}", e.what());
    } catch (...) {
      log::warn(kLogTarget, "encounter scan failed: {}", "the scan task ended abnormally");
    }
    // The pause starts when the step ends: with an interval of 3 s and a scan of 1 s, scans start
    // 4 s apart.
    sleep();
  }

  void scan() {
    if (sources_->own_window_in_front()) {
      log::trace(kLogTarget, "one of our own windows is in front");
      return;
    }
    auto& state = app_.states.watch;
    auto& settings = app_.states.settings;
    std::string lang = lens::target_lang(settings);
    auto monitor_id = settings.u32("/capture/monitorId");
    auto cooling = cooldown(settings);
    auto options = lens::ocr_options(settings, lang);
    options.accurate = ocr::prefers_accurate_ocr(lang) || settings.boolean("/encounters/accurateOcr", false);
    // Taken before the capture and OCR, so it names the application in front when the scan began,
    // not what has come forward by the time a hit is shown.
    auto foreground = sources_->foreground();

    auto outcome = scan_screen(state, *sources_, memory_, monitor_id, options);
    // An unchanged screen also passes an empty reason, so it ends an earlier failure just as a
    // recognised one does.
    note_failure(outcome.kind == ScanOutcome::Kind::Failed ? outcome.error : std::string());
    if (outcome.kind == ScanOutcome::Kind::Unchanged) {
      log::trace(kLogTarget, "screen unchanged");
      return;
    }
    if (outcome.kind == ScanOutcome::Kind::Failed) return;

    std::vector<EncounterCandidate> candidates;
    {
      // Shared, so `status_text` can still count the terms meanwhile; `watch_set_terms` waits with
      // its swap until the matching is done.
      std::shared_lock guard(state.terms_lock);
      candidates = match_forms(outcome.lines, state.terms);
    }
    log::debug(kLogTarget, "{} lines read, {} candidates", outcome.lines.size(), candidates.size());
    if (candidates.empty()) return;
    std::optional<EncounterCandidate> winner;
    {
      auto now = Clock::now();
      // Taken only after terms_lock is gone, and needed because `watch_reset_cooldown` may erase
      // entries from another thread.
      std::lock_guard guard(state.cooldowns_lock);
      winner = choose_fresh_candidate(std::move(candidates), state.cooldowns, now, cooling);
    }
    if (!winner) return;
    show_hit(*winner, outcome.monitor, std::move(foreground));
  }

  // Scans that fail, and why, are told to the pages (the status event) and logged once, not every cycle.
  void note_failure(const std::string& why) {
    auto& state = app_.states.watch;
    // True only when the reason differs from the last one. The same error twice and then a success
    // logs a warning, a debug line and an info line, and emits the status twice.
    if (!state.set_failure(why)) {
      if (!why.empty()) log::debug(kLogTarget, "encounter scan failed again: {}", why);
      return;
    }
    if (why.empty())
      log::info(kLogTarget, "encounter scans work again");
    else
      log::warn(kLogTarget, "encounter scan failed: {}", why);
    app_.shell.emit(shell::Event::WatchStatus, shell::JsonText{status_text(state)});
  }

  void show_hit(const EncounterCandidate& hit, const platform::MonitorInfo& monitor,
                std::optional<platform::ForegroundApp> foreground) {
    auto& state = app_.states.watch;
    // Claimed before anything reaches the popup; from here on cycles check the claim instead of
    // scanning.
    claim_popup(app_);
    std::optional<std::string> app_name;
    // The name is copied first because the next statement moves `foreground` away.
    if (foreground) app_name = foreground->name;
    state.set_target(std::move(foreground));

    std::string payload = "{\"itemId\":" + jsonx::dump(json(hit.item_id)) + ",\"form\":" + jsonx::dump(json(hit.form)) +
                          ",\"line\":" + jsonx::dump(json(hit.line)) + ",\"rect\":";
    ocr::write_bbox(payload, hit.rect);
    payload += ",\"monitor\":";
    platform::serialize_monitor(monitor, payload);
    payload += ",\"app\":" + (app_name ? jsonx::dump(json(*app_name)) : std::string("null")) + "}";
    app_.shell.emit_to("popup", shell::Event::EncounterShow, shell::JsonText{std::move(payload)});

    // Without a placed popup nobody would give the claim back, so it is dropped here.
    // `EncounterHit` goes out only after a successful placement.
    if (auto placed = place_popup(app_, monitor, hit.rect, kQuizWidth, kQuizHeight); !placed) {
      state.busy = false;
      log::warn(kLogTarget, "encounter scan failed: {}", placed.error().message);
      return;
    }
    app_.shell.emit(shell::Event::EncounterHit, json{{"itemId", hit.item_id}});
  }

  // A claim nobody will give back (the popup missing or hidden, or a page that never got its event)
  // would stop the watcher for the session: release it as an unattended close would. A popup the user
  // has focused is never taken away.
  void check_claim() {
    auto& state = app_.states.watch;
    auto now = Clock::now();
    auto claim = state.claims.load();
    // The counter tells two claims apart even when `busy` was set at both cycles, so a new popup
    // does not inherit the old one's age or touch.
    if (!claim_.seen || claim_.claim != claim) {
      claim_ = {claim, now, true, false};
      ask_popup_window();
      return;
    }
    const auto& l = limits();
    auto held = now - claim_.since;
    auto visible = app_.shell.visible_hint("popup");
    // An unknown window counts like a hidden one, but only after `claim_without_popup`, which
    // leaves a new popup time to appear.
    if (!visible || !*visible) {
      if (held >= l.claim_without_popup) release(visible ? "the popup is hidden" : "popup window missing");
      return;
    }
    if (!claim_.touched && sources_->popup_focused(popup_window_.load())) claim_.touched = true;
    if (claim_.touched) return;
    // 0 or a missing value selects the default. The cap of a day comes before the multiplication,
    // so it cannot overflow: 20 gives 20,000 ms.
    auto dismiss_sec = settings_u64(app_.states.settings, "/encounters/autoDismissSec", 0);
    auto dismiss = dismiss_sec ? std::chrono::milliseconds(std::min<std::uint64_t>(dismiss_sec, 86400) * 1000)
                               : l.default_auto_dismiss;
    if (held > dismiss + l.claim_grace) release("the popup was left untouched");
  }

  void release(std::string_view reason) {
    // The popup may have been closed since `cycle` saw it busy.
    if (!app_.states.watch.busy.load()) return;
    log::warn(kLogTarget, "released a stale claim on the encounter popup: {}", reason);
    popup_close(app_, false);
    claim_ = {};
  }

  // The popup's X11 window, asked once of the event-loop thread and not waited for.
  void ask_popup_window() {
    // The exchange lets only the first caller post the question.
    if (popup_window_asked_.exchange(true)) return;
    app_.shell.post([self = shared_from_this()] {
      if (auto id = self->app_.shell.native_id("popup"); id && *id) self->popup_window_.store(**id);
    });
  }

  App& app_;
  std::shared_ptr<Sources> sources_;
  ScanMemory memory_;  // only the running cycle touches it
  ClaimWatch claim_;   // likewise
  // Written on the event-loop thread and read on the pool; 0 means not known yet.
  std::atomic<std::uint64_t> popup_window_{0};
  std::atomic<bool> popup_window_asked_{false};
};

}  // namespace

// Must be a shared_ptr before `sleep` runs, since that calls `shared_from_this`.
void spawn_encounter_watcher(App& app, std::shared_ptr<Sources> sources) {
  auto watcher = std::make_shared<Watcher>(app, std::move(sources));
  app.runtime.spawn([watcher] { watcher->sleep(); });
}

}  // namespace vorn::watch
