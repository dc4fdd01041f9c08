// The floor under the desktop program's start, run by hand beside it (bench/e2e/gtk_bench.mjs): a bare
// GTK3 + WebKitGTK program that loads one page from a custom scheme into a hidden window, whose one
// script posts one message back. It prints what it measured as one JSON line and ends:
//   loaded: when the page's script had loaded (the page's clock, milliseconds since the epoch);
//   age_ms: how long after the process started the message arrived (as the kernel counts the start).
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><script type="module" src="/first.js"></script></head><body></body></html>)";

constexpr std::string_view kScript = R"(
const entry = performance.getEntriesByType('resource').find((e) => e.name.endsWith('/first.js'));
window.webkit.messageHandlers.floor.postMessage(String(performance.timeOrigin + (entry ? entry.responseEnd : performance.now())));
)";

long process_age_ms() {
  std::ifstream stat("/proc/self/stat"), uptime("/proc/uptime");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  double up = 0;
  uptime >> up;
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  for (int i = 0; i < 20 && fields >> field; ++i) {
  }  // starttime is the 22nd field
  return std::lround((up - std::strtod(field.c_str(), nullptr) / double(::sysconf(_SC_CLK_TCK))) * 1000);
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  std::string_view path = webkit_uri_scheme_request_get_path(request);
  std::string_view body = path == "/first.js" ? kScript : kPage;
  const char* type = path == "/first.js" ? "text/javascript" : "text/html";
  GInputStream* stream = g_memory_input_stream_new_from_data(body.data(), gssize(body.size()), nullptr);
  webkit_uri_scheme_request_finish(request, stream, gint64(body.size()), type);
  g_object_unref(stream);
}

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  long age = process_age_ms();
  gchar* loaded = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  std::printf("{\"loaded\":%s,\"age_ms\":%ld}\n", loaded, age);
  std::fflush(stdout);
  g_free(loaded);
  gtk_main_quit();
}

}  // namespace

int main() {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fputs("cannot open the display\n", stderr);
    return 1;
  }
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "floor", serve, nullptr, nullptr);
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  g_signal_connect(manager, "script-message-received::floor", G_CALLBACK(on_message), nullptr);
  webkit_user_content_manager_register_script_message_handler(manager, "floor");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", manager, nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show(view);
  gtk_widget_realize(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "floor://localhost/index.html");
  gtk_main();
  return 0;
}
