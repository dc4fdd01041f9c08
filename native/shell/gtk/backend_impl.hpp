#pragma once
// What the desktop backend's parts share: its windows' views and the backend's own state, with the
// handles of the toolkit's objects. Only the backend's own files include it.

// Ours first: X11's headers define macros (Always, None, Status) that collide with our names.
#include "core/log.hpp"
#include "shell/gtk/gtk_backend.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#undef Status  // Xlib's

#include <chrono>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>

namespace vorn::shell::gtk {

inline constexpr std::string_view kTarget = "vorn_lib::shell";
using Millis = std::chrono::duration<double, std::milli>;
inline constexpr std::string_view kIpcPrefix = "/__ipc/";
inline constexpr std::string_view kAssetPrefix = "/__asset/";

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};
template <class T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

template <class T>
GPtr<T> take_ref(T* object) {
  return GPtr<T>(static_cast<T*>(g_object_ref(object)));
}

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GFreeText {
  void operator()(gchar* text) const { g_free(text); }
};
using TextPtr = std::unique_ptr<gchar, GFreeText>;

struct SurfaceDestroy {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDestroy>;

inline std::string error_text(GError* error) { return error && error->message ? error->message : "unknown error"; }

inline bool is_app_uri(std::string_view uri) { return uri.starts_with(std::string(kOrigin) + "/"); }

struct View {
  std::string label;
  const WindowDefinition* definition = nullptr;
  GtkWidget* window = nullptr;  // owned by GTK; destroyed with the window
  WebKitWebView* web_view = nullptr;
  std::string page;               // the page that spoke last from this view
  std::set<std::string> retired;  // earlier pages of this view: their late requests must not come back
  std::optional<std::chrono::steady_clock::time_point> shown_at;  // waiting for the first paint after a show
  // A window drawn while hidden is never unmapped once made: hidden, it is parked (transparent and mostly
  // off the screen, taking neither input nor focus) and its page keeps getting frames, so showing it
  // costs no map.
  bool parked = false;
  std::optional<Bounds> placed;  // where the program placed it, applied when a parked window is shown
  bool first_request_logged = false;
  std::string waiting_url;       // its page, loaded once the content filter is in (never without it)
  bool process_lowered = false;  // its web process found and lowered; again after that process ended
  // The picture drawn beneath the page until the page draws its own (Backdrop), and when it first
  // reached a finished frame (ms since 1970).
  SurfacePtr backdrop;
  std::string backdrop_id;
  bool backdrop_in_frame = false;  // drawn into the frame being painted
  std::optional<double> backdrop_on_screen;
};

struct GtkBackend::Impl {
  GtkOptions options;
  Shell* shell = nullptr;
  WebKitWebContext* context = nullptr;          // kept for the life of the process
  WebKitUserContentFilter* app_only = nullptr;  // kept for the life of the process; null when it failed
  bool filter_pending = false;                  // the filter still compiling; event-loop thread only
  GdkPixbuf* icon = nullptr;
  std::map<std::string, std::unique_ptr<View>, std::less<>> views;  // event-loop thread only
  std::map<std::string, std::string> page_windows;                  // page -> label; event-loop thread only
  int exit_code = 0;
  std::function<void()> display_lost;
  // Dialogs waiting for an answer in a loop of their own, each with what ends it unanswered. Quitting
  // ends them first: the program's loop gets control back only once they return.
  std::list<std::function<void()>> waiting_dialogs;  // event-loop thread only
  std::set<int> lowered_web_processes;               // event-loop thread only
  // A backdrop's memory, kept for the next one: a new screen-sized buffer is written page by page into
  // memory the system hands out on first touch, which on a loaded machine took most of a second.
  std::mutex spare_lock;
  SurfacePtr spare_backdrop;
  std::jthread spare_maker;  // declared after what it fills, so it is joined before they go

  std::mutex queue_lock;
  std::deque<std::function<void()>> queue;
  bool drain_scheduled = false;

  explicit Impl(GtkOptions o) : options(std::move(o)) {}

  View* find(std::string_view label) {
    auto it = views.find(label);
    return it == views.end() ? nullptr : it->second.get();
  }

  View* view_of(WebKitWebView* web_view) {
    if (!web_view) return nullptr;
    auto* label = static_cast<const char*>(g_object_get_data(G_OBJECT(web_view), "vorn-label"));
    if (!label) return nullptr;
    View* view = find(label);
    return view && view->web_view == web_view ? view : nullptr;
  }

  void post(std::function<void()> task) {
    bool schedule = false;
    {
      std::lock_guard guard(queue_lock);
      queue.push_back(std::move(task));
      schedule = !std::exchange(drain_scheduled, true);
    }
    if (schedule) g_main_context_invoke(nullptr, &Impl::drain, this);
  }

  // Tasks run in the order they were posted, whichever thread posted them.
  static gboolean drain(gpointer data) {
    auto* self = static_cast<Impl*>(data);
    while (true) {
      std::function<void()> task;
      {
        std::lock_guard guard(self->queue_lock);
        if (self->queue.empty()) {
          self->drain_scheduled = false;
          return G_SOURCE_REMOVE;
        }
        task = std::move(self->queue.front());
        self->queue.pop_front();
      }
      task();
    }
  }

  void setup_context();
  void compile_filter();
  // Adds the content filter to `view` and loads its waiting page, unless the filter is still compiling.
  void load_when_filtered(View& view);
  void load_icon();
  void register_page(View& view, const std::string& page);
  void close_page(View& view);

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data);
  void serve(WebKitURISchemeRequest* request);
  void serve_ipc(GPtr<WebKitURISchemeRequest> request, View* view, std::string_view command);
  bool admit_page(std::string_view label, const std::string& page);

  void connect_view_signals(View& view);
  void connect_backdrop(View& view);
  // Makes a backdrop's buffer of `width` x `height` ahead of its first use, off the event loop.
  void prepare_backdrop(int width, int height);
  void keep_spare(SurfacePtr surface);
  void connect_drop_signals(View& view);
};

// A view's scripts: the bridge, for top frames of the app origin only, before the page's own scripts.
WebKitUserContentManager* content_manager_for(std::string_view label, const std::string& key);

}  // namespace vorn::shell::gtk
