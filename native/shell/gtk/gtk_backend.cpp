#include "shell/gtk/gtk_backend.hpp"

// Ours first: X11's headers define macros (Always, None, Status) that collide with our names.
#include "core/log.hpp"
#include "core/thread_priority.hpp"
#include "shell/acl.hpp"
#include "shell/bridge.hpp"
#include "shell/gtk/painting.hpp"
#include "shell/own_environment.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>
#undef Status  // Xlib's

#include <unistd.h>

#include <cctype>
#include <deque>
#include <filesystem>
#include <fstream>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

namespace vorn::shell::gtk {

namespace {

constexpr std::string_view kTarget = "vorn_lib::shell";
using Millis = std::chrono::duration<double, std::milli>;
constexpr std::string_view kIpcPrefix = "/__ipc/";
constexpr std::string_view kAssetPrefix = "/__asset/";
constexpr gsize kBodyLimit = 256u << 20;  // raw image and audio bodies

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

std::string error_text(GError* error) { return error && error->message ? error->message : "unknown error"; }

bool is_app_uri(std::string_view uri) { return uri.starts_with(std::string(kOrigin) + "/"); }

// The pages draw the Lens while it reads: they run at the read's priority, so its drawing never outranks
// the read and neither outranks a game at normal priority. WebKit tells no view's process, so every web
// process of ours is lowered, whenever a page has loaded (one restarted after a crash is a new process).
void lower_web_processes() {
  namespace fs = std::filesystem;
  const std::string parent = std::to_string(getpid());
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string pid = it->path().filename().string();
    if (pid.empty() || !std::isdigit(static_cast<unsigned char>(pid[0]))) continue;
    std::ifstream in(it->path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // "pid (name) state ppid ...": the name may hold spaces and parentheses, so it is read up to the last ')'.
    auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state, ppid;
    rest >> state >> ppid;
    // The kernel keeps 15 characters of a name.
    if (ppid != parent || stat.substr(open + 1, close - open - 1) != "WebKitWebProces") continue;
    if (auto lowered = lower_process_priority(std::stoi(pid), kReadNice); !lowered)
      log::warn(kTarget, "web process {} left at its priority: {}", pid, lowered.error().message);
  }
}

// The path of an app-scheme address, without query and fragment; nullopt for another origin.
std::optional<std::string> app_path(std::string_view uri) {
  if (!is_app_uri(uri)) return std::nullopt;
  auto path = uri.substr(kOrigin.size());
  return std::string(path.substr(0, path.find_first_of("?#")));
}

std::string lower(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

struct View {
  std::string label;
  const WindowDefinition* definition = nullptr;
  GtkWidget* window = nullptr;  // owned by GTK; destroyed with the window
  WebKitWebView* web_view = nullptr;
  std::string page;                 // the page that spoke last from this view
  std::set<std::string> retired;    // earlier pages of this view: their late requests must not come back
  std::optional<std::chrono::steady_clock::time_point> shown_at;  // waiting for the first paint after a show
  // A window drawn while hidden is never unmapped once made: hidden, it is parked (transparent and mostly
  // off the screen, taking neither input nor focus) and its page keeps getting frames, so showing it
  // costs no map.
  bool parked = false;
  std::optional<Bounds> placed;  // where the program placed it, applied when a parked window is shown
  bool first_request_logged = false;
};

struct GtkBackend::Impl {
  GtkOptions options;
  Shell* shell = nullptr;
  WebKitWebContext* context = nullptr;  // kept for the life of the process
  WebKitUserContentFilter* app_only = nullptr;  // kept for the life of the process; null when it failed
  GdkPixbuf* icon = nullptr;
  std::map<std::string, std::unique_ptr<View>, std::less<>> views;  // event-loop thread only
  std::map<std::string, std::string> page_windows;                   // page -> label; event-loop thread only
  int exit_code = 0;
  std::function<void()> display_lost;
  // Dialogs waiting for an answer in a loop of their own, each with what ends it unanswered. Quitting
  // ends them first: the program's loop gets control back only once they return.
  std::list<std::function<void()>> waiting_dialogs;  // event-loop thread only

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
  void load_icon();
  void register_page(View& view, const std::string& page);
  void close_page(View& view);

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data);
  void serve(WebKitURISchemeRequest* request);
  void serve_ipc(GPtr<WebKitURISchemeRequest> request, View* view, std::string_view command);
  bool admit_page(std::string_view label, const std::string& page);

  void connect_view_signals(View& view);
  void connect_drop_signals(View& view);
};

// ---- answers to scheme requests

namespace {

void finish(WebKitURISchemeRequest* request, int status, std::string body, std::string_view content_type,
            const std::vector<std::pair<std::string, std::string>>& extra = {}) {
  auto size = static_cast<gint64>(body.size());
  GBytes* bytes = g_bytes_new_take(g_memdup2(body.data(), body.size()), body.size());
  GPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  GPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), std::string(content_type).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", std::string(content_type).c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", std::string(kOrigin).c_str());
  for (const auto& [name, value] : extra) soup_message_headers_replace(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

std::map<std::string, std::string> request_headers(WebKitURISchemeRequest* request) {
  std::map<std::string, std::string> out;
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  if (!headers) return out;
  soup_message_headers_foreach(
      headers,
      [](const char* name, const char* value, gpointer data) {
        (*static_cast<std::map<std::string, std::string>*>(data))[lower(name)] = value;
      },
      &out);
  return out;
}

Result<std::string> request_body(WebKitURISchemeRequest* request) {
  GPtr<GInputStream> stream(webkit_uri_scheme_request_get_http_body(request));
  if (!stream) return std::string();
  std::string body;
  char chunk[64 * 1024];
  while (true) {
    GError* raw = nullptr;
    gssize got = g_input_stream_read(stream.get(), chunk, sizeof chunk, nullptr, &raw);
    ErrorPtr error(raw);
    if (got < 0) return fail("cannot read the request body: " + error_text(raw));
    if (got == 0) break;
    body.append(chunk, static_cast<size_t>(got));
    if (body.size() > kBodyLimit) return fail("request body too large");
  }
  return body;
}

}  // namespace

void GtkBackend::Impl::on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  static_cast<Impl*>(data)->serve(request);
}

void GtkBackend::Impl::serve(WebKitURISchemeRequest* request) {
  std::string uri = webkit_uri_scheme_request_get_uri(request);
  auto path = app_path(uri);
  if (!path) return finish(request, 404, "not found", "text/plain; charset=utf-8");
  View* view = view_of(webkit_uri_scheme_request_get_web_view(request));

  if (path->starts_with(kIpcPrefix)) {
    // Only requests of our own views; the shell core checks and decodes the rest.
    if (!view) return finish(request, 403, jsonx::dump(json("forbidden origin")), "application/json");
    return serve_ipc(take_ref(request), view, std::string_view(*path).substr(kIpcPrefix.size()));
  }

  if (path->starts_with(kAssetPrefix)) {
    auto headers = request_headers(request);
    auto range = headers.find("range");
    auto reply = serve_local_file(std::string_view(*path).substr(kAssetPrefix.size()), options.asset_scope,
                                  range == headers.end() ? std::nullopt : std::optional<std::string_view>(range->second));
    std::string type = "application/octet-stream";
    std::vector<std::pair<std::string, std::string>> extra;
    for (auto& [name, value] : reply.headers) {
      if (lower(name) == "content-type") type = value;
      else extra.emplace_back(name, value);
    }
    return finish(request, reply.status, std::move(reply.body), type, extra);
  }

  auto asset = serve_app_asset(options.assets, *path);
  if (!asset) return finish(request, 404, asset.error().message, "text/plain; charset=utf-8");
  std::vector<std::pair<std::string, std::string>> extra;
  if (is_document(asset->content_type)) extra.emplace_back("Content-Security-Policy", kPagePolicy);
  finish(request, 200, std::move(asset->bytes), asset->content_type, extra);
}

void GtkBackend::Impl::serve_ipc(GPtr<WebKitURISchemeRequest> request, View* view, std::string_view command) {
  if (!view->first_request_logged && view->label == "main") {
    view->first_request_logged = true;
    log::debug(kTarget, "main page's first request {} ms after start", log::process_age_ms());
  }
  IpcEnvelope envelope;
  envelope.command = std::string(command);
  const char* method = webkit_uri_scheme_request_get_http_method(request.get());
  envelope.method = method ? method : "";
  envelope.headers = request_headers(request.get());
  envelope.view = view->label;  // from the view itself, never from what the page says
  auto body = request_body(request.get());
  if (!body) return finish(request.get(), 400, jsonx::dump(json(body.error().message)), "application/json");
  envelope.body = std::move(*body);

  // Answers may come from any thread; the request is finished on the event-loop thread.
  auto held = std::make_shared<GPtr<WebKitURISchemeRequest>>(std::move(request));
  shell->receive_ipc(std::move(envelope), [this, held](int status, std::string answer) {
    post([held, status, answer = std::move(answer)]() mutable {
      finish(held->get(), status, std::move(answer), "application/json");
    });
  });
}

bool GtkBackend::Impl::admit_page(std::string_view label, const std::string& page) {
  View* view = find(label);
  if (!view) return false;
  auto owner = page_windows.find(page);
  if (view->retired.contains(page) || (owner != page_windows.end() && owner->second != view->label)) return false;
  register_page(*view, page);
  return true;
}

void GtkBackend::Impl::register_page(View& view, const std::string& page) {
  if (view.page == page) return;
  close_page(view);
  view.page = page;
  page_windows[page] = view.label;
}

void GtkBackend::Impl::close_page(View& view) {
  if (view.page.empty()) return;
  view.retired.insert(view.page);
  page_windows.erase(view.page);
  shell->page_closed(view.page);
  view.page.clear();
}

// ---- web context and views

void GtkBackend::Impl::setup_context() {
  GPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
      "base-data-directory", options.web_data.c_str(), "base-cache-directory", options.web_cache.c_str(), nullptr));
  context = webkit_web_context_new_with_website_data_manager(data.get());
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  std::string scheme(kScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), &Impl::on_scheme_request, this, nullptr);
  // Secure, so the pages get crypto.randomUUID, storage, the clipboard and the microphone.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  compile_filter();
}

// Beside the pages' own policy, the views refuse every load outside the app's scheme (and inline data), so
// nothing a page is made to hold can fetch from another host. Compiled before the first view exists.
void GtkBackend::Impl::compile_filter() {
  static constexpr std::string_view kRules = R"([
    {"trigger": {"url-filter": ".*"}, "action": {"type": "block"}},
    {"trigger": {"url-filter": "^vorn:"}, "action": {"type": "ignore-previous-rules"}},
    {"trigger": {"url-filter": "^data:"}, "action": {"type": "ignore-previous-rules"}},
    {"trigger": {"url-filter": "^blob:"}, "action": {"type": "ignore-previous-rules"}},
    {"trigger": {"url-filter": "^about:"}, "action": {"type": "ignore-previous-rules"}}
  ])";
  static_assert(kScheme == "vorn");
  std::string folder = (options.web_cache / "filters").string();
  GPtr<WebKitUserContentFilterStore> store(webkit_user_content_filter_store_new(folder.c_str()));
  GBytes* rules = g_bytes_new_static(kRules.data(), kRules.size());
  struct Saving {
    bool done = false;
    WebKitUserContentFilter* filter = nullptr;
    std::string error;
  } saving;
  webkit_user_content_filter_store_save(
      store.get(), "app-only", rules, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* s = static_cast<Saving*>(data);
        GError* raw = nullptr;
        s->filter = webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &raw);
        ErrorPtr error(raw);
        if (raw) s->error = error_text(raw);
        s->done = true;
      },
      &saving);
  g_bytes_unref(rules);
  while (!saving.done) g_main_context_iteration(nullptr, TRUE);
  if (!saving.filter) log::error(kTarget, "cannot compile the content filter: {}", saving.error);
  app_only = saving.filter;
}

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
  if (written) gdk_pixbuf_loader_close(loader.get(), &raw);
  ErrorPtr error(raw);
  if (!written || raw) {
    log::warn(kTarget, "cannot decode the window icon: {}", error_text(raw));
    return;
  }
  icon = GDK_PIXBUF(g_object_ref(gdk_pixbuf_loader_get_pixbuf(loader.get())));
  gtk_window_set_default_icon(icon);
}

namespace {

// The bridge goes into top frames of the app origin only, before the page's own scripts.
WebKitUserContentManager* content_manager_for(std::string_view label, const std::string& key) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  json config{{"transport", "gtk"}, {"window", label}, {"key", key}, {"ipc", kIpcPrefix}, {"asset", kAssetPrefix}};
  std::string source = bridge_script(config);
  std::string pattern = std::string(kOrigin) + "/*";
  const gchar* allow[] = {pattern.c_str(), nullptr};
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  return manager;
}

bool user_opened(WebKitNavigationAction* action) {
  return webkit_navigation_action_is_user_gesture(action) &&
         webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
}

}  // namespace

void GtkBackend::Impl::connect_view_signals(View& view) {
  // Never off the app origin: links the user follows go to the opener, within its scope.
  g_signal_connect(view.web_view, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView* web_view, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer data) -> gboolean {
                     auto* self = static_cast<Impl*>(data);
                     if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
                     auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
                     WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
                     WebKitURIRequest* request = webkit_navigation_action_get_request(action);
                     std::string uri = webkit_uri_request_get_uri(request);
                     if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
                         (is_app_uri(uri) || uri == "about:blank" || uri == "about:srcdoc"))
                       return FALSE;
                     webkit_policy_decision_ignore(decision);
                     if (user_opened(action) && opener_allows_url(uri)) {
                       log::debug(kTarget, "link opened outside: {}", uri);
                       if (auto opened = self->shell->backend().open_external(uri); !opened)
                         log::warn(kTarget, "cannot open {}: {}", uri, opened.error().message);
                     } else {
                       log::debug(kTarget, "navigation refused in {}: {}", self->view_of(web_view) ? self->view_of(web_view)->label : "?", uri);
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
                     if (event == WEBKIT_LOAD_STARTED) self->close_page(*v);
                     if (event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED)
                       log::debug(kTarget, "{} page {} {} ms after start", v->label,
                                  event == WEBKIT_LOAD_COMMITTED ? "committed" : "loaded", log::process_age_ms());
                     if (event == WEBKIT_LOAD_FINISHED) {
                       lower_web_processes();
                       self->shell->page_loaded(v->label);
                     }
                   }),
                   this);

  // The microphone (and any other device) for the app origin only.
  g_signal_connect(view.web_view, "permission-request",
                   G_CALLBACK(+[](WebKitWebView* web_view, WebKitPermissionRequest* request, gpointer) -> gboolean {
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
                     log::error(kTarget, "the web process of {} ended ({}); reloading", v ? v->label : "?", static_cast<int>(reason));
                     if (v) self->close_page(*v);
                     webkit_web_view_reload(web_view);
                   }),
                   this);

  // For the show-to-paint measurement.
  g_signal_connect_after(view.web_view, "draw", G_CALLBACK(+[](GtkWidget* widget, cairo_t*, gpointer data) -> gboolean {
                           auto* self = static_cast<Impl*>(data);
                           View* v = self->view_of(WEBKIT_WEB_VIEW(widget));
                           if (v && v->shown_at) {
                             auto ms = Millis(std::chrono::steady_clock::now() - *v->shown_at);
                             v->shown_at.reset();
                             log::debug(kTarget, "{} painted {:.1f} ms after show, {} ms after start", v->label, ms.count(),
                                        log::process_age_ms());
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
    gtk_drag_dest_unset(widget);
    return;
  }
  GtkTargetEntry uris{const_cast<gchar*>("text/uri-list"), 0, 0};
  gtk_drag_dest_set(widget, GtkDestDefaults(0), &uris, 1, GDK_ACTION_COPY);
  g_signal_connect(widget, "drag-motion",
                   G_CALLBACK(+[](GtkWidget*, GdkDragContext* context, gint x, gint y, guint time, gpointer data) -> gboolean {
                     auto* self = static_cast<Impl*>(data);
                     bool entered = !g_object_get_data(G_OBJECT(context), "vorn-entered");
                     g_object_set_data(G_OBJECT(context), "vorn-entered", GINT_TO_POINTER(1));
                     self->shell->emit_to("main", entered ? Event::DragEnter : Event::DragOver,
                                          json{{"paths", json::array()}, {"position", {{"x", x}, {"y", y}}}});
                     gdk_drag_status(context, GDK_ACTION_COPY, time);
                     return TRUE;
                   }),
                   this);
  g_signal_connect(widget, "drag-leave", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, guint, gpointer data) {
                     static_cast<Impl*>(data)->shell->emit_to("main", Event::DragLeave, json(nullptr));
                   }),
                   this);
  g_signal_connect(widget, "drag-drop",
                   G_CALLBACK(+[](GtkWidget* w, GdkDragContext* context, gint, gint, guint time, gpointer) -> gboolean {
                     gtk_drag_get_data(w, context, gdk_atom_intern_static_string("text/uri-list"), time);
                     return TRUE;
                   }),
                   nullptr);
  g_signal_connect(widget, "drag-data-received",
                   G_CALLBACK(+[](GtkWidget* widget, GdkDragContext* context, gint x, gint y, GtkSelectionData* selection,
                                  guint, guint time, gpointer data) {
                     auto* self = static_cast<Impl*>(data);
                     json paths = json::array();
                     gchar** uris = gtk_selection_data_get_uris(selection);
                     for (gchar** u = uris; u && *u; ++u) {
                       TextPtr path(g_filename_from_uri(*u, nullptr, nullptr));
                       if (path) paths.push_back(path.get());  // files only
                     }
                     g_strfreev(uris);
                     self->shell->emit_to("main", Event::DragDrop, json{{"paths", paths}, {"position", {{"x", x}, {"y", y}}}});
                     gtk_drag_finish(context, !paths.empty(), FALSE, time);
                     g_signal_stop_emission_by_name(widget, "drag-data-received");
                   }),
                   this);
}

// ---- backend

GtkBackend::GtkBackend(GtkOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

GtkBackend::~GtkBackend() = default;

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

void GtkBackend::attach(Shell& shell) {
  impl_->shell = &shell;
  shell.set_ipc_gate(impl_->options.key, std::string(kOrigin));
}

bool GtkBackend::admit_page(std::string_view label, const std::string& page) { return impl_->admit_page(label, page); }

void GtkBackend::on_display_lost(std::function<void()> handler) {
  impl_->display_lost = std::move(handler);
  auto closed = +[](GdkDisplay*, gboolean is_error, gpointer data) {
    auto& lost = static_cast<Impl*>(data)->display_lost;
    if (is_error && lost) lost();
  };
  g_signal_connect(gdk_display_get_default(), "closed", G_CALLBACK(closed), impl_.get());
}

int GtkBackend::run(std::function<void()> ready) {
  post(std::move(ready));
  gtk_main();
  return impl_->exit_code;
}

void GtkBackend::exit(int code) {
  post([this, code] {
    impl_->exit_code = code;
    gtk_main_quit();
    for (const auto& end_unanswered : impl_->waiting_dialogs) end_unanswered();
  });
}

void GtkBackend::post(std::function<void()> task) { impl_->post(std::move(task)); }

namespace {

// The window manager forgets these when a window is withdrawn: state them again before each map.
void restate(const View& view) {
  GtkWindow* window = GTK_WINDOW(view.window);
  if (view.definition->visible_on_all_workspaces) gtk_window_stick(window);
  gtk_window_set_keep_above(window, view.definition->always_on_top);
}

// The window manager's frame around the window, if it has one yet.
GPtr<GdkWindow> frame_of(GtkWidget* window) {
  GdkWindow* gdk = gtk_widget_get_window(window);
  if (!gdk) return nullptr;
  Display* x = GDK_WINDOW_XDISPLAY(gdk);
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  gdk_x11_display_error_trap_push(gdk_window_get_display(gdk));
  bool found = XQueryTree(x, GDK_WINDOW_XID(gdk), &root, &parent, &children, &count) != 0;
  gdk_x11_display_error_trap_pop_ignored(gdk_window_get_display(gdk));
  if (children) XFree(children);
  if (!found || parent == 0 || parent == root) return nullptr;
  return GPtr<GdkWindow>(gdk_x11_window_foreign_new_for_display(gdk_window_get_display(gdk), parent));
}

// An empty input shape lets clicks through to the window below; the frame gets one too, or it would
// catch them itself.
void pass_input(GtkWidget* window, bool passing) {
  cairo_region_t* none = passing ? cairo_region_create() : nullptr;
  gtk_widget_input_shape_combine_region(window, none);
  if (auto frame = frame_of(window)) {
    gdk_x11_display_error_trap_push(gdk_window_get_display(frame.get()));
    gdk_window_input_shape_combine_region(frame.get(), none, 0, 0);
    gdk_x11_display_error_trap_pop_ignored(gdk_window_get_display(frame.get()));
  }
  if (none) cairo_region_destroy(none);
}

// Not resizable by the user, yet the program may still place and size it (the popup over a word).
void fix_size(GtkWindow* window, int width, int height) {
  GdkGeometry hints{};
  hints.min_width = hints.max_width = width;
  hints.min_height = hints.max_height = height;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

void set_size(View& view, int width, int height) {
  if (!view.definition->resizable) fix_size(GTK_WINDOW(view.window), width, height);
  gtk_window_resize(GTK_WINDOW(view.window), width, height);
}

// The size a parked window keeps: where the program placed it last, else the primary monitor's (the
// Lens covers a screen), else its definition's.
std::pair<int, int> parked_size(const View& view) {
  const WindowDefinition& d = *view.definition;
  if (view.placed && view.placed->width > 0 && view.placed->height > 0) return {view.placed->width, view.placed->height};
  GdkMonitor* monitor = gdk_display_get_primary_monitor(gtk_widget_get_display(view.window));
  if (!monitor) monitor = gdk_display_get_monitor(gtk_widget_get_display(view.window), 0);
  if (monitor) {
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    if (area.width > 0 && area.height > 0) return {area.width, area.height};
  }
  return {d.width, d.height};
}

// With a visual of its own that has alpha, GTK draws a window's opacity itself and tells the window manager
// nothing. The window manager is told too: a compositing manager may then leave a parked window out, and
// whoever asks whether it is hidden (as a capture does before it reads the screen) finds it so.
void set_opacity(GtkWidget* window, double opacity) {
  gtk_widget_set_opacity(window, opacity);
  gtk_widget_realize(window);
  if (GdkWindow* w = gtk_widget_get_window(window)) gdk_window_set_opacity(w, opacity);
}

// Maps the window (or moves it) off the screen's top-left corner, fully transparent, unfocusable and with
// an empty input shape: nothing to see or click, yet a view the toolkit still draws (wholly off-screen or
// covered, the view would get no frames). All but one pixel goes off the screen where the window manager
// allows it; some keep a part of every window on it (a tenth of each side). It keeps its size: a window
// that grows at every show costs the X server a new backing pixmap, filled with a copy of what lies
// beneath (about 100 ms for a screen on a software X server, before the page can paint at that size).
void park(View& view) {
  GtkWindow* window = GTK_WINDOW(view.window);
  view.parked = true;
  gtk_window_set_accept_focus(window, FALSE);
  gtk_window_set_focus_on_map(window, FALSE);
  pass_input(view.window, true);
  set_opacity(view.window, 0);  // with a compositing manager, nothing of it shows
  auto [width, height] = parked_size(view);
  set_size(view, width, height);
  gtk_window_move(window, 1 - width, 1 - height);
  if (gtk_widget_get_visible(view.window)) return;
  restate(view);
  gtk_widget_show(view.window);
}

// Only a compositing manager makes the parked window invisible (and keeps it out of a capture of the
// screen); without one the window is hidden as any other.
bool can_park(const View& view) {
  return view.definition->drawn_while_hidden && gdk_screen_is_composited(gtk_widget_get_screen(view.window));
}

// Back where the program placed it, taking input and focus as its definition says.
void unpark(View& view) {
  GtkWindow* window = GTK_WINDOW(view.window);
  view.parked = false;
  pass_input(view.window, false);
  gtk_window_set_accept_focus(window, view.definition->focusable);
  gtk_window_set_focus_on_map(window, view.definition->focus);
  Bounds b = view.placed.value_or(Bounds{0, 0, view.definition->width, view.definition->height});
  gtk_window_move(window, b.x, b.y);
  set_size(view, b.width > 0 ? b.width : view.definition->width, b.height > 0 ? b.height : view.definition->height);
  set_opacity(view.window, 1);
  restate(view);
}

}  // namespace

Status GtkBackend::create_window(const WindowDefinition& d) {
  if (impl_->find(d.label)) return ok();
  auto view = std::make_unique<View>();
  view->label = std::string(d.label);
  view->definition = &d;

  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  view->window = GTK_WIDGET(window);
  gtk_window_set_title(window, std::string(d.title).c_str());
  gtk_window_set_role(window, view->label.c_str());
  gtk_window_set_default_size(window, d.width, d.height);
  if (d.min_width || d.min_height) {
    GdkGeometry hints{};
    hints.min_width = d.min_width.value_or(0);
    hints.min_height = d.min_height.value_or(0);
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (!d.resizable) fix_size(window, d.width, d.height);
  if (d.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_window_set_decorated(window, d.decorations);
  gtk_window_set_keep_above(window, d.always_on_top);
  if (d.visible_on_all_workspaces) gtk_window_stick(window);
  gtk_window_set_skip_taskbar_hint(window, d.skip_taskbar);
  gtk_window_set_skip_pager_hint(window, d.skip_taskbar);
  gtk_window_set_focus_on_map(window, d.focus);
  gtk_window_set_accept_focus(window, d.focusable);
  if (impl_->icon) gtk_window_set_icon(window, impl_->icon);

  if (d.transparent) {
    // An RGBA visual: with a compositing manager the game shows through what the page does not paint.
    GdkScreen* screen = gtk_widget_get_screen(view->window);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(view->window, visual);
    gtk_widget_set_app_paintable(view->window, TRUE);
  }

  WebKitUserContentManager* manager = content_manager_for(d.label, impl_->options.key);
  if (impl_->app_only) webkit_user_content_manager_add_filter(manager, impl_->app_only);
  auto* web_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl_->context,
                                                "user-content-manager", manager, nullptr));
  g_object_unref(manager);  // the view holds it
  view->web_view = web_view;
  g_object_set_data_full(G_OBJECT(web_view), "vorn-label", g_strdup(view->label.c_str()), g_free);

  WebKitSettings* settings = webkit_web_view_get_settings(web_view);
  webkit_settings_set_enable_media_stream(settings, TRUE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  if (const char* devtools = std::getenv("VORN_DEVTOOLS"); devtools && *devtools == '1')
    webkit_settings_set_enable_developer_extras(settings, TRUE);

  GdkRGBA background{0, 0, 0, 0};
  if (d.background_color)
    background = {d.background_color->r / 255.0, d.background_color->g / 255.0, d.background_color->b / 255.0,
                  d.background_color->a / 255.0};
  else if (!d.transparent)
    background = {1, 1, 1, 1};
  webkit_web_view_set_background_color(web_view, &background);
  if (d.background_color) {
    // The frame shows the same colour until the page paints.
    GPtr<GtkCssProvider> css(gtk_css_provider_new());
    char rule[96];
    std::snprintf(rule, sizeof rule, "window { background-color: rgba(%d,%d,%d,%.3f); }", d.background_color->r,
                  d.background_color->g, d.background_color->b, d.background_color->a / 255.0);
    gtk_css_provider_load_from_data(css.get(), rule, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(view->window), GTK_STYLE_PROVIDER(css.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }

  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(web_view));
  gtk_widget_show(GTK_WIDGET(web_view));

  // Close requests follow the window-event rule; a window that goes takes its page with it.
  g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer data) -> gboolean {
                     auto* self = static_cast<Impl*>(data);
                     for (auto& [label, v] : self->views) {
                       if (v->window != w || !self->options.keep_on_close(label)) continue;
                       gtk_widget_hide(w);
                       return TRUE;
                     }
                     return FALSE;
                   }),
                   impl_.get());
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget* w, gpointer data) {
                     auto* self = static_cast<Impl*>(data);
                     for (auto it = self->views.begin(); it != self->views.end(); ++it) {
                       if (it->second->window != w) continue;
                       self->close_page(*it->second);
                       self->views.erase(it);
                       return;
                     }
                   }),
                   impl_.get());

  View& ref = *view;
  impl_->views.emplace(view->label, std::move(view));
  impl_->connect_view_signals(ref);
  impl_->connect_drop_signals(ref);
  gtk_widget_realize(ref.window);
  if (d.drawn_while_hidden) {
    // The frame comes with the map: it must let clicks through as the window does.
    g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer data) -> gboolean {
                       if (static_cast<View*>(data)->parked) pass_input(w, true);
                       return FALSE;
                     }),
                     &ref);
    if (can_park(ref)) park(ref);
  }

  std::string url = std::string(kOrigin) + "/" + std::string(d.url);
  webkit_web_view_load_uri(web_view, url.c_str());
  log::debug(kTarget, "{} window created {} ms after start", ref.label, log::process_age_ms());
  return ok();
}

bool GtkBackend::has_window(std::string_view label) { return impl_->find(label) != nullptr; }

namespace {

guint32 server_time(GtkWidget* window) {
  GdkWindow* gdk = gtk_widget_get_window(window);
  return gdk ? gdk_x11_get_server_time(gdk) : GDK_CURRENT_TIME;
}

// The page saw the press; the window manager takes the move over from where the pointer is now.
Status begin_move_drag(GtkWindow* window) {
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window)));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return fail("no pointer to move the window with");
  gint x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(window, GDK_BUTTON_PRIMARY, x, y, server_time(GTK_WIDGET(window)));
  return ok();
}

}  // namespace

Status GtkBackend::window_op(std::string_view label, WindowOp op) {
  View* view = impl_->find(label);
  if (!view) return fail("window not found");
  GtkWindow* window = GTK_WINDOW(view->window);
  switch (op) {
    case WindowOp::Show:
      if (view->parked) {
        view->shown_at = std::chrono::steady_clock::now();
        unpark(*view);
        break;
      }
      if (!gtk_widget_get_visible(view->window)) view->shown_at = std::chrono::steady_clock::now();
      gtk_window_set_focus_on_map(window, view->definition->focus);
      restate(*view);
      gtk_widget_show(view->window);
      break;
    case WindowOp::Hide:
      if (can_park(*view)) {
        park(*view);
        break;
      }
      if (view->parked) unpark(*view);  // the compositing manager has gone since it was parked
      gtk_widget_hide(view->window);
      break;
    case WindowOp::Focus:
      if (view->parked) break;  // the focus of a window nobody sees would be lost to the user
      gtk_window_present_with_time(window, server_time(view->window));
      break;
    case WindowOp::Unminimize: gtk_window_deiconify(window); break;
    case WindowOp::Minimize: gtk_window_iconify(window); break;
    case WindowOp::StartDrag: return begin_move_drag(window);
  }
  return ok();
}

Status GtkBackend::show_inactive(std::string_view label) {
  View* view = impl_->find(label);
  if (!view) return fail("window not found");
  if (view->parked) {
    view->shown_at = std::chrono::steady_clock::now();
    unpark(*view);
    return ok();
  }
  if (gtk_widget_get_visible(view->window)) return ok();
  view->shown_at = std::chrono::steady_clock::now();
  gtk_window_set_focus_on_map(GTK_WINDOW(view->window), FALSE);
  restate(*view);
  gtk_widget_show(view->window);
  return ok();
}

Result<bool> GtkBackend::is_visible(std::string_view label) {
  View* view = impl_->find(label);
  if (!view) return fail("window not found");
  return gtk_widget_get_visible(view->window) && !view->parked;
}

Status GtkBackend::set_bounds(std::string_view label, Bounds bounds) {
  View* view = impl_->find(label);
  if (!view) return fail("window not found");
  GtkWindow* window = GTK_WINDOW(view->window);
  if (view->parked) {  // it goes there when shown
    Bounds kept = view->placed.value_or(Bounds{0, 0, view->definition->width, view->definition->height});
    view->placed = Bounds{bounds.x, bounds.y, bounds.width > 0 ? bounds.width : kept.width, bounds.height > 0 ? bounds.height : kept.height};
    return ok();
  }
  gtk_window_move(window, bounds.x, bounds.y);
  if (bounds.width > 0 && bounds.height > 0) {
    set_size(*view, bounds.width, bounds.height);
    view->placed = bounds;
  }
  return ok();
}

Result<Bounds> GtkBackend::bounds(std::string_view label) {
  View* view = impl_->find(label);
  if (!view) return fail("window not found");
  Bounds b{};
  gtk_window_get_position(GTK_WINDOW(view->window), &b.x, &b.y);
  gtk_window_get_size(GTK_WINDOW(view->window), &b.width, &b.height);
  if (view->parked && view->placed) b = *view->placed;
  return b;
}

Result<std::optional<std::uint64_t>> GtkBackend::native_id(std::string_view label) {
  View* view = impl_->find(label);
  if (!view) return fail("window not found");
  gtk_widget_realize(view->window);
  GdkWindow* gdk = gtk_widget_get_window(view->window);
  if (!gdk) return fail("the window has no native window");
  return std::optional<std::uint64_t>(GDK_WINDOW_XID(gdk));
}

void GtkBackend::send_to_page(std::string_view page, std::string message) {
  post([this, page = std::string(page), message = std::move(message)] {
    auto it = impl_->page_windows.find(page);
    if (it == impl_->page_windows.end()) return;
    View* view = impl_->find(it->second);
    if (!view || view->page != page) return;
    // The bridge checks the page too: a message must never reach the next document of the view.
    std::string script = "window.__VORN_DELIVER__&&window.__VORN_DELIVER__(" + jsonx::dump(json(page)) + "," + message + ")";
    webkit_web_view_evaluate_javascript(view->web_view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  });
}

Result<std::string> GtkBackend::clipboard_read() {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  TextPtr text(gtk_clipboard_wait_for_text(clipboard));
  return text ? std::string(text.get()) : std::string();
}

Status GtkBackend::clipboard_write(std::string text) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_text(clipboard, text.c_str(), static_cast<gint>(text.size()));
  gtk_clipboard_store(clipboard);
  return ok();
}

Status GtkBackend::open_external(std::string_view url) {
  // The desktop's handler for the address, started directly: no shell ever reads the text.
  GError* raw = nullptr;
  std::string text(url);
  GPtr<GAppLaunchContext> context(g_app_launch_context_new());
  for (const auto& name : own_variables()) g_app_launch_context_unsetenv(context.get(), name.c_str());
  gboolean launched = g_app_info_launch_default_for_uri(text.c_str(), context.get(), &raw);
  ErrorPtr error(raw);
  if (!launched) return fail("cannot open " + text + ": " + error_text(raw));
  return ok();
}

namespace {

// Runs a dialog's own loop with `end_unanswered` listed in `waiting` meanwhile, so a quit can end it.
gint run_until_answered(std::list<std::function<void()>>& waiting, std::function<void()> end_unanswered,
                        const std::function<gint()>& run) {
  auto entry = waiting.insert(waiting.end(), std::move(end_unanswered));
  gint answer = run();
  waiting.erase(entry);
  return answer;
}

void add_filters(GtkFileChooser* chooser, const json& options) {
  auto filters = options.find("filters");
  if (filters == options.end() || !filters->is_array()) return;
  for (const auto& f : *filters) {
    if (!f.is_object()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.value("name", std::string()).c_str());
    if (auto exts = f.find("extensions"); exts != f.end() && exts->is_array())
      for (const auto& e : *exts)
        if (e.is_string()) gtk_file_filter_add_pattern(filter, ("*." + e.get<std::string>()).c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
}

}  // namespace

Result<json> GtkBackend::dialog(std::string_view kind, std::string_view window, const json& options) {
  View* parent = impl_->find(window);
  GtkWindow* transient = parent ? GTK_WINDOW(parent->window) : nullptr;
  std::string title = options.is_object() ? options.value("title", std::string()) : std::string();

  if (kind == "message" || kind == "ask" || kind == "confirm") {
    std::string message = options.is_object() ? options.value("message", std::string()) : std::string();
    bool question = kind != "message";
    GtkWidget* box = gtk_message_dialog_new(transient, GTK_DIALOG_DESTROY_WITH_PARENT,
                                            question ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                                            question ? GTK_BUTTONS_YES_NO : GTK_BUTTONS_OK, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(box), title.empty() ? "Talvenix" : title.c_str());
    if (!question) {
      // alert() returns at once; the box closes itself.
      g_signal_connect(box, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
      gtk_widget_show(box);
      return json(nullptr);
    }
    gint answer = run_until_answered(impl_->waiting_dialogs, [box] { gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_NONE); },
                                     [box] { return gtk_dialog_run(GTK_DIALOG(box)); });
    gtk_widget_destroy(box);
    return json(answer == GTK_RESPONSE_YES);
  }

  if (kind != "open" && kind != "save") return fail("plugin:dialog|" + std::string(kind) + " is not available");
  bool save = kind == "save";
  bool multiple = options.is_object() && options.value("multiple", false);
  bool directory = options.is_object() && options.value("directory", false);
  GtkFileChooserAction action = save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                     : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  GPtr<GtkFileChooserNative> chooser(gtk_file_chooser_native_new(
      title.empty() ? (save ? "Save" : "Open") : title.c_str(), transient, action, nullptr, nullptr));
  auto* files = GTK_FILE_CHOOSER(chooser.get());
  gtk_file_chooser_set_select_multiple(files, multiple && !save);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
  if (options.is_object()) add_filters(files, options);
  if (auto path = options.is_object() ? options.value("defaultPath", std::string()) : std::string(); !path.empty()) {
    std::filesystem::path p(path);
    if (save) {
      if (p.has_parent_path()) gtk_file_chooser_set_current_folder(files, p.parent_path().c_str());
      gtk_file_chooser_set_current_name(files, p.filename().c_str());
    } else {
      gtk_file_chooser_set_current_folder(files, p.c_str());
    }
  }
  auto* native = GTK_NATIVE_DIALOG(chooser.get());
  gint response = run_until_answered(impl_->waiting_dialogs, [native] { gtk_native_dialog_hide(native); },
                                     [native] { return gtk_native_dialog_run(native); });
  if (response != GTK_RESPONSE_ACCEPT) return json(nullptr);
  GSList* chosen = gtk_file_chooser_get_filenames(files);
  json paths = json::array();
  for (GSList* it = chosen; it; it = it->next) {
    paths.push_back(static_cast<const char*>(it->data));
    g_free(it->data);
  }
  g_slist_free(chosen);
  if (paths.empty()) return json(nullptr);
  return multiple && !save ? paths : paths[0];
}

void GtkBackend::evaluate(std::string_view label, std::string body, std::function<void(Result<std::string>)> done) {
  View* view = impl_->find(label);
  if (!view) return done(fail("window not found"));
  auto* callback = new std::function<void(Result<std::string>)>(std::move(done));
  webkit_web_view_call_async_javascript_function(
      view->web_view, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(Result<std::string>)>> done(static_cast<std::function<void(Result<std::string>)>*>(data));
        GError* raw = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &raw);
        ErrorPtr error(raw);
        if (!value) return (*done)(fail(error_text(raw)));
        GPtr<JSCValue> held(value);
        if (jsc_value_is_undefined(value)) return (*done)(std::string("null"));
        TextPtr text(jsc_value_to_json(value, 0));
        (*done)(std::string(text ? text.get() : "null"));
      },
      callback);
}

}  // namespace vorn::shell::gtk
