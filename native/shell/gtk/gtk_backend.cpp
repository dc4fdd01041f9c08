/*
 * Runs the program's windows on GTK and WebKitGTK: it sets up the web context, limits what the
 * pages may load, and turns toolkit signals into calls on the shell. `create` opens the display
 * and readies the context, `attach` must hand over the shell before a view's handlers need it, and
 * `run` holds the event loop until `exit`. Other threads reach the views through `post`, whose
 * queue keeps its order. Handlers that need a View look it up again from its web view, so one no
 * longer registered is found as null and skipped.
 */
#include "shell/gtk/gtk_backend.hpp"

// Ours first: X11's headers define macros (Always, None, Status) that collide with our names.
#include "core/thread_priority.hpp"
#include "shell/acl.hpp"
#include "shell/bridge.hpp"
#include "shell/gtk/backend_impl.hpp"
#include "shell/gtk/painting.hpp"
#include "shell/own_environment.hpp"

#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vorn::shell::gtk {

namespace {

// The pages draw the Lens while it reads: they run at the read's priority, so its drawing never outranks
// the read and neither outranks a game at normal priority. WebKit tells no view's process, so every web
// process of ours not lowered yet (`done`) is found in /proc and lowered; its later threads inherit it.
void lower_web_processes(std::set<int>& done) {
  namespace fs = std::filesystem;
  // Kept as text, because the parent's number is read from /proc as text and compared that way.
  const std::string parent = std::to_string(getpid());
  std::error_code ec;
  // Processes come and go during the walk, so the error_code forms are used: a failure ends the
  // walk instead of throwing.
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string pid = it->path().filename().string();
    // /proc also holds entries that are no process, such as "self" and "meminfo"; only names
    // starting with a digit are numbers of processes.
    if (pid.empty() || !std::isdigit(static_cast<unsigned char>(pid[0]))) continue;
    // A process that ended since it was listed leaves `stat` empty, which the search for
    // parentheses below then skips.
    std::ifstream in(it->path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // "pid (name) state ppid ...": the name may hold spaces and parentheses, so it is read up to the last ')'.
    auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    // For "812 (WebKitWebProces) S 640 ..." the rest is " S 640 ...", so `state` is "S" and `ppid`
    // is "640".
    std::istringstream rest(stat.substr(close + 1));
    std::string state, ppid;
    rest >> state >> ppid;
    // The kernel keeps 15 characters of a name.
    if (ppid != parent || stat.substr(open + 1, close - open - 1) != "WebKitWebProces") continue;
    // The number is noted before the attempt, so a process that could not be lowered is warned
    // about once and not tried again until the set is cleared.
    if (!done.insert(std::stoi(pid)).second) continue;
    if (auto lowered = lower_process_priority(std::stoi(pid), kReadNice); !lowered)
      log::warn(kTarget, "web process {} left at its priority: {}", pid, lowered.error().message);
  }
}

}  // namespace

// ---- web context and views

void GtkBackend::Impl::setup_context() {
  // The context takes its own reference to the data manager, so this one may go at the end of the
  // function.
  GPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
      "base-data-directory", options.web_data.c_str(), "base-cache-directory", options.web_cache.c_str(), nullptr));
  context = webkit_web_context_new_with_website_data_manager(data.get());
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  std::string scheme(kScheme);
  // The handler is given this Impl's address. Impl sits behind a unique_ptr, so the address stays
  // the same for as long as the backend lives.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), &Impl::on_scheme_request, this, nullptr);
  // Secure, so the pages get crypto.randomUUID, storage, the clipboard and the microphone.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  compile_filter();
}

// Beside the pages' own policy, the views refuse every load outside the app's scheme (and inline data), so
// nothing a page is made to hold can fetch from another host. WebKit compiles the rules on a thread of
// its own: the start goes on meanwhile instead of waiting, and a view made before the filter is in loads
// its page once it is (`load_when_filtered`), never without it. The backend lives as long as the program.
void GtkBackend::Impl::compile_filter() {
  // The order matters, because "ignore-previous-rules" undoes only what stands before it. An
  // "https:" address matches just the first rule and is blocked; a "vorn:" address matches the
  // first and the second, which lifts the block. With the block last, the app's own pages would be
  // refused too.
  static constexpr std::string_view kRules = R"([
    {"trigger": {"url-filter": ".*"}, "action": {"type": "block"}},
    {"trigger": {"url-filter": "^vorn:"}, "action": {"type": "ignore-previous-rules"}},
    {"trigger": {"url-filter": "^data:"}, "action": {"type": "ignore-previous-rules"}},
    {"trigger": {"url-filter": "^blob:"}, "action": {"type": "ignore-previous-rules"}},
    {"trigger": {"url-filter": "^about:"}, "action": {"type": "ignore-previous-rules"}}
  ])";
  // The rules spell the scheme out as text, so a change of kScheme has to stop the build here
  // rather than block every page.
  static_assert(kScheme == "vorn");
  std::string folder = (options.web_cache / "filters").string();
  // The task holds the store until it answers.
  GPtr<WebKitUserContentFilterStore> store(webkit_user_content_filter_store_new(folder.c_str()));
  // The bytes are not copied. `kRules` is static, so they are still there while the compilation
  // runs after this function has returned.
  GBytes* rules = g_bytes_new_static(kRules.data(), kRules.size());
  // Set before the compilation starts, so that a view made meanwhile keeps its address in
  // `waiting_url` instead of loading.
  filter_pending = true;
  webkit_user_content_filter_store_save(
      store.get(), "app-only", rules, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        GError* raw = nullptr;
        self->app_only =
            webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &raw);
        ErrorPtr error(raw);
        if (self->app_only)
          log::debug(kTarget, "content filter compiled {} ms after start", log::process_age_ms());
        else
          log::error(kTarget, "cannot compile the content filter: {}", error_text(raw));
        // Cleared before the loop, since `load_when_filtered` returns at once while it is set.
        self->filter_pending = false;
        for (auto& [label, view] : self->views) self->load_when_filtered(*view);
      },
      this);
  g_bytes_unref(rules);
}

// May be called again for the same view: the first load empties `waiting_url`, so a later call
// returns early and neither adds the filter twice nor restarts the page.
void GtkBackend::Impl::load_when_filtered(View& view) {
  if (filter_pending || view.waiting_url.empty()) return;
  if (app_only)
    webkit_user_content_manager_add_filter(webkit_web_view_get_user_content_manager(view.web_view), app_only);
  // The string taken out of the view lives until the end of this statement, long enough for WebKit
  // to copy the address.
  webkit_web_view_load_uri(view.web_view, std::exchange(view.waiting_url, std::string()).c_str());
}

// A missing or broken icon is only logged: the function returns early, `icon` stays null and the
// start goes on.
void GtkBackend::Impl::load_icon() {
  auto logo = serve_app_asset(options.assets, "/logo.png");
  if (!logo || logo->content_type != "image/png") {
    log::warn(kTarget, "the window icon is missing");
    return;
  }
  GPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
  GError* raw = nullptr;
  gboolean written = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(logo->bytes.data()),
                                             logo->bytes.size(), &raw);
  // A failed write has already closed the loader, so it is closed here only after a good one.
  // Closing can fail as well, for instance on a truncated picture, and reports it through `raw`,
  // which is why both are checked below.
  if (written) gdk_pixbuf_loader_close(loader.get(), &raw);
  ErrorPtr error(raw);
  if (!written || raw) {
    log::warn(kTarget, "cannot decode the window icon: {}", error_text(raw));
    return;
  }
  // The loader owns the decoded picture and is released when this function returns, so the icon
  // needs a reference of its own.
  icon = GDK_PIXBUF(g_object_ref(gdk_pixbuf_loader_get_pixbuf(loader.get())));
  gtk_window_set_default_icon(icon);
}

// The caller receives the only reference to the manager. The label and key are written into the
// script's configuration, so a manager belongs to one window and must not be shared between views.
WebKitUserContentManager* content_manager_for(std::string_view label, const std::string& key) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  json config{{"transport", "gtk"}, {"window", label}, {"key", key}, {"ipc", kIpcPrefix}, {"asset", kAssetPrefix}};
  std::string source = bridge_script(config);
  std::string pattern = std::string(kOrigin) + "/*";
  // WebKit expects a list ended by null. The pattern covers every path of the app's origin, and a
  // document from elsewhere does not get the bridge or the key in it.
  const gchar* allow[] = {pattern.c_str(), nullptr};
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  // The manager keeps its own reference to the script.
  webkit_user_script_unref(script);
  return manager;
}

namespace {

// Both tests are needed: a script can navigate during a user's gesture without a link, and can
// click a link without a gesture.
bool user_opened(WebKitNavigationAction* action) {
  return webkit_navigation_action_is_user_gesture(action) &&
         webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
}

}  // namespace

// The handlers get the Impl, not `view`, and find the view anew each time, so they hold no pointer
// to a View that may be gone.
void GtkBackend::Impl::connect_view_signals(View& view) {
  // Never off the app origin: links the user follows go to the opener, within its scope.
  g_signal_connect(view.web_view, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView* web_view, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer data) -> gboolean {
                     auto* self = static_cast<Impl*>(data);
                     // Returning FALSE leaves the decision to WebKit's default. Past this line the
                     // type is a navigation or a new window, and both carry a navigation decision,
                     // so the cast holds.
                     if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
                     auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
                     WebKitNavigationAction* action =
                         webkit_navigation_policy_decision_get_navigation_action(navigation);
                     WebKitURIRequest* request = webkit_navigation_action_get_request(action);
                     std::string uri = webkit_uri_request_get_uri(request);
                     // Only navigation inside the view can pass. A request for a new window is
                     // ignored even for an app address, and goes on to the opener's check.
                     if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
                         (is_app_uri(uri) || uri == "about:blank" || uri == "about:srcdoc"))
                       return FALSE;
                     // The load is refused first in either case; what follows only decides whether
                     // the address is opened outside the program.
                     webkit_policy_decision_ignore(decision);
                     if (user_opened(action) && opener_allows_url(uri)) {
                       log::debug(kTarget, "link opened outside: {}", uri);
                       if (auto opened = self->shell->backend().open_external(uri); !opened)
                         log::warn(kTarget, "cannot open {}: {}", uri, opened.error().message);
                     } else {
                       log::debug(kTarget, "navigation refused in {}: {}",
                                  self->view_of(web_view) ? self->view_of(web_view)->label : "?", uri);
                     }
                     return TRUE;
                   }),
                   this);

  // A new document replaces the page: its listeners go with it.
  g_signal_connect(view.web_view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView* web_view, WebKitLoadEvent event, gpointer data) {
                     auto* self = static_cast<Impl*>(data);
                     View* v = self->view_of(web_view);
                     if (!v) return;
                     // Done at the start of a load, before the new document's scripts run, so the
                     // old page is closed before the new one can speak.
                     if (event == WEBKIT_LOAD_STARTED) self->close_page(*v);
                     if (event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED)
                       log::debug(kTarget, "{} page {} {} ms after start", v->label,
                                  event == WEBKIT_LOAD_COMMITTED ? "committed" : "loaded", log::process_age_ms());
                     if (event == WEBKIT_LOAD_FINISHED) {
                       // The web process surely exists once a page has loaded. The flag keeps
                       // later loads in the same view from walking /proc again.
                       if (!std::exchange(v->process_lowered, true)) lower_web_processes(self->lowered_web_processes);
                       self->shell->page_loaded(v->label);
                     }
                   }),
                   this);

  // The microphone (and any other device) for the app origin only.
  g_signal_connect(view.web_view, "permission-request",
                   G_CALLBACK(+[](WebKitWebView* web_view, WebKitPermissionRequest* request, gpointer) -> gboolean {
                     // The address is null while the view has loaded nothing; such a request is
                     // denied.
                     const char* uri = webkit_web_view_get_uri(web_view);
                     bool ours = uri && is_app_uri(uri);
                     if (ours && (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) ||
                                  WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)))
                       webkit_permission_request_allow(request);
                     else
                       webkit_permission_request_deny(request);
                     return TRUE;
                   }),
                   nullptr);

  g_signal_connect(view.web_view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView* web_view, WebKitWebProcessTerminationReason reason, gpointer data) {
                     auto* self = static_cast<Impl*>(data);
                     View* v = self->view_of(web_view);
                     log::error(kTarget, "the web process of {} ended ({}); reloading", v ? v->label : "?",
                                static_cast<int>(reason));
                     // Its successor may take a number an ended one had.
                     self->lowered_web_processes.clear();
                     if (v) {
                       // The reload's finished load then walks /proc again. As the set is now
                       // empty, web processes still living are lowered to the same value once
                       // more.
                       v->process_lowered = false;
                       // Closed before the reload, because the page ended with its process.
                       self->close_page(*v);
                     }
                     webkit_web_view_reload(web_view);
                   }),
                   this);

  // For the show-to-paint measurement.
  g_signal_connect_after(view.web_view, "draw", G_CALLBACK(+[](GtkWidget* widget, cairo_t*, gpointer data) -> gboolean {
                           auto* self = static_cast<Impl*>(data);
                           View* v = self->view_of(WEBKIT_WEB_VIEW(widget));
                           // `shown_at` is set only while a show awaits its first paint. Resetting
                           // it makes the many later draws pass by, so `window_painted` is told
                           // once per show.
                           if (v && v->shown_at) {
                             auto ms = Millis(std::chrono::steady_clock::now() - *v->shown_at);
                             v->shown_at.reset();
                             log::debug(kTarget, "{} painted {:.1f} ms after show, {} ms after start", v->label,
                                        ms.count(), log::process_age_ms());
                             self->shell->window_painted(v->label);
                           }
                           return FALSE;
                         }),
                         this);
}

// Files dropped on `main` become drag-and-drop events of its page; the view itself never sees them,
// so it cannot navigate to a dropped file.
void GtkBackend::Impl::connect_drop_signals(View& view) {
  GtkWidget* widget = GTK_WIDGET(view.web_view);
  if (!view.definition->drag_drop_enabled) {
    // The web view accepts drops of its own accord, so it has to be unregistered where the
    // window's definition does not want them.
    gtk_drag_dest_unset(widget);
    return;
  }
  GtkTargetEntry uris{const_cast<gchar*>("text/uri-list"), 0, 0};
  // No default behaviour is asked for, so the handlers must do each step themselves: answer motion
  // with a status, request the data on a drop, and finish the drag.
  gtk_drag_dest_set(widget, GtkDestDefaults(0), &uris, 1, GDK_ACTION_COPY);
  g_signal_connect(
      widget, "drag-motion",
      G_CALLBACK(+[](GtkWidget*, GdkDragContext* context, gint x, gint y, guint time, gpointer data) -> gboolean {
        auto* self = static_cast<Impl*>(data);
        // GTK has no signal for entering. The first motion finds no mark on the drag's context and
        // is sent as DragEnter; later ones find it and are sent as DragOver.
        bool entered = !g_object_get_data(G_OBJECT(context), "vorn-entered");
        g_object_set_data(G_OBJECT(context), "vorn-entered", GINT_TO_POINTER(1));
        // The paths are empty here because the data is not requested until the drop.
        self->shell->emit_to("main", entered ? Event::DragEnter : Event::DragOver,
                             json{{"paths", json::array()}, {"position", {{"x", x}, {"y", y}}}});
        gdk_drag_status(context, GDK_ACTION_COPY, time);
        return TRUE;
      }),
      this);
  // GTK also sends this signal just before a drop, so DragLeave is no sign that the drag was given
  // up: a DragDrop may still follow.
  g_signal_connect(widget, "drag-leave", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, guint, gpointer data) {
                     static_cast<Impl*>(data)->shell->emit_to("main", Event::DragLeave, json(nullptr));
                   }),
                   this);
  g_signal_connect(widget, "drag-drop",
                   G_CALLBACK(+[](GtkWidget* w, GdkDragContext* context, gint, gint, guint time, gpointer) -> gboolean {
                     // The paths are not known yet: this only asks for them, and the answer
                     // arrives in "drag-data-received". Returning TRUE accepts the drop meanwhile.
                     gtk_drag_get_data(w, context, gdk_atom_intern_static_string("text/uri-list"), time);
                     return TRUE;
                   }),
                   nullptr);
  g_signal_connect(
      widget, "drag-data-received",
      G_CALLBACK(+[](GtkWidget* widget, GdkDragContext* context, gint x, gint y, GtkSelectionData* selection, guint,
                     guint time, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        json paths = json::array();
        // Null when the data holds no addresses; the loop and g_strfreev both accept that, and the
        // page gets an empty list.
        gchar** uris = gtk_selection_data_get_uris(selection);
        for (gchar** u = uris; u && *u; ++u) {
          TextPtr path(g_filename_from_uri(*u, nullptr, nullptr));
          if (path) paths.push_back(path.get());  // files only
        }
        g_strfreev(uris);
        self->shell->emit_to("main", Event::DragDrop, json{{"paths", paths}, {"position", {{"x", x}, {"y", y}}}});
        // The drop counts as successful when at least one file came through. FALSE tells the
        // source not to delete its data, since this is a copy.
        gtk_drag_finish(context, !paths.empty(), FALSE, time);
        // Keeps WebKit's own handler for this signal from running after ours and finishing the
        // same drag again.
        g_signal_stop_emission_by_name(widget, "drag-data-received");
      }),
      this);
}

// ---- backend

GtkBackend::GtkBackend(GtkOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

// Defined here, where Impl is a complete type, as the unique_ptr needs that to delete it.
GtkBackend::~GtkBackend() = default;

// The order is fixed: the display's type can be asked only once GTK is initialised, and the web
// context and icon need an open display. Either failure returns before a backend is made.
Result<std::unique_ptr<GtkBackend>> GtkBackend::create(GtkOptions options) {
  choose_painting();
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display");
  if (!GDK_IS_X11_DISPLAY(gdk_display_get_default())) return fail("the gtk backend needs an X11 display");
  log::debug(kTarget, "display open {} ms after start", log::process_age_ms());
  std::unique_ptr<GtkBackend> backend(new GtkBackend(std::move(options)));
  backend->impl_->setup_context();
  backend->impl_->load_icon();
  log::debug(kTarget, "web context ready {} ms after start", log::process_age_ms());
  return backend;
}

// The shell is kept as a plain pointer and used by the signal handlers, so it must outlive them.
void GtkBackend::attach(Shell& shell) {
  impl_->shell = &shell;
  shell.set_ipc_gate(impl_->options.key, std::string(kOrigin));
}

// The handler runs only when the display closed through an error, not when it was closed in the
// ordinary way. It is looked up when the signal comes, so an empty one is skipped.
void GtkBackend::on_display_lost(std::function<void()> handler) {
  impl_->display_lost = std::move(handler);
  auto closed = +[](GdkDisplay*, gboolean is_error, gpointer data) {
    auto& lost = static_cast<Impl*>(data)->display_lost;
    if (is_error && lost) lost();
  };
  g_signal_connect(gdk_display_get_default(), "closed", G_CALLBACK(closed), impl_.get());
}

// `ready` goes through the common queue, so it runs after the tasks posted before it. The code
// returned is the one `exit` stored before it ended the loop.
int GtkBackend::run(std::function<void()> ready) {
  post(std::move(ready));
  gtk_main();
  return impl_->exit_code;
}

// May be called from another thread, as all of it is posted to the event loop.
void GtkBackend::exit(int code) {
  post([this, code] {
    impl_->exit_code = code;
    gtk_main_quit();
    // A dialog's loop runs inside the main one, which cannot return before it. Each call only
    // tells a dialog to end; its entry is erased later, when control is back in
    // `run_until_answered`, so the list does not change under this loop.
    for (const auto& end_unanswered : impl_->waiting_dialogs) end_unanswered();
  });
}

void GtkBackend::post(std::function<void()> task) { impl_->post(std::move(task)); }

// GTK runs the event loop while it waits for the clipboard's owner, so other handlers may run
// before this returns. A clipboard without text gives an empty string, not an error.
Result<std::string> GtkBackend::clipboard_read() {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  TextPtr text(gtk_clipboard_wait_for_text(clipboard));
  return text ? std::string(text.get()) : std::string();
}

Status GtkBackend::clipboard_write(std::string text) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_text(clipboard, text.c_str(), static_cast<gint>(text.size()));
  // Asks the desktop's clipboard manager to keep the text, which would otherwise vanish when the
  // program ends.
  gtk_clipboard_store(clipboard);
  return ok();
}

Status GtkBackend::open_external(std::string_view url) {
  // The desktop's handler for the address, started directly: no shell ever reads the text.
  GError* raw = nullptr;
  std::string text(url);
  GPtr<GAppLaunchContext> context(g_app_launch_context_new());
  // The started program would inherit our environment, so the variables listed as our own are
  // removed from its copy; ours stays as it is.
  for (const auto& name : own_variables()) g_app_launch_context_unsetenv(context.get(), name.c_str());
  gboolean launched = g_app_info_launch_default_for_uri(text.c_str(), context.get(), &raw);
  ErrorPtr error(raw);
  if (!launched) return fail("cannot open " + text + ": " + error_text(raw));
  return ok();
}

// Call it on the event-loop thread. `body` is the body of an async function, so it must `return`
// the value it wants to hand back. `done` is called at once when the window is missing, otherwise
// later with the result as JSON text.
void GtkBackend::evaluate(std::string_view label, std::string body, std::function<void(Result<std::string>)> done) {
  View* view = impl_->find(label);
  if (!view) return done(fail("window not found"));
  // WebKit's callback carries a single pointer, so the function is moved to the heap. The callback
  // takes it into a unique_ptr first, which frees it on each way out.
  auto* callback = new std::function<void(Result<std::string>)>(std::move(done));
  webkit_web_view_call_async_javascript_function(
      view->web_view, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(Result<std::string>)>> done(
            static_cast<std::function<void(Result<std::string>)>*>(data));
        GError* raw = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &raw);
        ErrorPtr error(raw);
        // There is no value when the script threw or its promise was rejected; `raw` then holds
        // the message.
        if (!value) return (*done)(fail(error_text(raw)));
        GPtr<JSCValue> held(value);
        // JSON has no undefined, so a body that returns nothing is answered with "null" and the
        // caller still gets valid JSON.
        if (jsc_value_is_undefined(value)) return (*done)(std::string("null"));
        TextPtr text(jsc_value_to_json(value, 0));
        (*done)(std::string(text ? text.get() : "null"));
      },
      callback);
}

}  // namespace vorn::shell::gtk
