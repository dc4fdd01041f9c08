#include "watch/watch_commands.hpp"

#include "watch/forms.hpp"
#include "watch/popup.hpp"
#include "watch/watch_state.hpp"
#include "watch/watch_switch.hpp"

namespace vorn::watch {

std::optional<std::string> check_watch_terms(const json& terms) { return check_terms(terms); }

Result<shell::Reply> watch_status(App& app, commands::Call&) { return shell::JsonText{status_text(app.states.watch)}; }

Result<shell::Reply> watch_set_terms(App& app, commands::Call& call) {
  // Built before any lock: the matcher holds the read lock for a whole frame.
  auto prepared = prepare_watch_forms(decode_terms(*call.arg("terms")));
  auto& state = app.states.watch;
  {
    std::unique_lock guard(state.terms_lock);
    state.terms.swap(prepared);
  }
  prepared.clear();  // the old list goes outside the lock
  state.clear_thumbnail();
  shell::JsonText status{status_text(state)};
  app.shell.emit(shell::Event::WatchStatus, status);
  return status;
}

Result<shell::Reply> watch_set_enabled(App& app, commands::Call& call) {
  set_watch_enabled(app, call.boolean("enabled"), true);
  return shell::JsonText{status_text(app.states.watch)};
}

Result<shell::Reply> watch_reset_cooldown(App& app, commands::Call& call) {
  auto item = call.optional_text("itemId");
  auto& state = app.states.watch;
  std::lock_guard guard(state.cooldowns_lock);
  // The item's "form:" keys stay: its forms shown lately remain blocked.
  if (item)
    state.cooldowns.erase(*item);
  else
    state.cooldowns.clear();
  return json(nullptr);
}

Result<shell::Reply> popup_close(App& app, commands::Call& call) {
  watch::popup_close(app, call.boolean("reactivate"));
  return json(nullptr);
}

Result<shell::Reply> encounter_preview(App& app, commands::Call& call) {
  VORN_CHECK(watch::encounter_preview(app, call.text("itemId"), call.text("form")));
  return json(nullptr);
}

}  // namespace vorn::watch
