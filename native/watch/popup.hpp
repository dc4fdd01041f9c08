#pragma once
// The Encounter popup: placed beside a word on a display and shown without taking the focus, closed by
// its page, previewed from the main window, and claimed through WatchState's `busy` while it shows.
#include <string>

#include "core/result.hpp"
#include "ocr/ocr_result.hpp"
#include "platform/linux/displays.hpp"
#include "shell/app.hpp"
#include "shell/backend.hpp"

namespace vorn::watch {

inline constexpr double kQuizWidth = 392, kQuizHeight = 300;
inline constexpr double kNoticeWidth = 420, kNoticeHeight = 96;
inline constexpr ocr::Box kPreviewRect{0.45f, 0.42f, 0.1f, 0.04f};
inline constexpr ocr::Box kNoticeRect{0.5f, 0.02f, 0.0f, 0.0f};

// Where the popup goes, in the display's units (physical pixels unless `logical`).
struct PopupExtent {
  double x, y, width, height;
  bool logical;
};

// Centred on the word, held inside the display's margins, below the word when it fits, else above it
// (but not above the top margin). On a display narrower than the popup the right margin wins; NaN
// bounds give NaN, which popup_bounds turns into 0.
PopupExtent popup_extent(const platform::MonitorInfo& monitor, const ocr::Box& rect, double width, double height);

// Rounded half away from zero and saturated; NaN gives 0.
shell::Bounds popup_bounds(const PopupExtent& extent);

// Sizes, places and shows `popup` without activating it; the window work runs on the event-loop thread
// and is not waited for. Fails only with "popup window missing". Callers set `busy` first.
Status place_popup(App& app, const platform::MonitorInfo& monitor, const ocr::Box& rect, double width, double height);

// Sets `busy`, counting the claim so the watcher can tell a new claim from an old one.
void claim_popup(App& app);

// Hides `popup`, clears `busy` and the stored thumbnail, forgets the game window; with `reactivate`
// gives the focus back to it when nothing else of another program holds it.
void popup_close(App& app, bool reactivate);

// The quiz for an item in the middle of the chosen display, as the watcher would show a hit.
Status encounter_preview(App& app, const std::string& item_id, const std::string& form);

// The Encounters hotkey's notice under the mouse: claims the popup and places it 420 x 96 near the top;
// a failed placement gives the claim back. Nothing is claimed when no display can be found.
Status show_hotkey_notice(App& app);

}  // namespace vorn::watch
