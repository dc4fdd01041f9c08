// Requests to the app scheme: the pages and the asset protocol answered, commands taken in and handed
// to the shell, and the pages' own messages sent back into them.
#include "shell/gtk/backend_impl.hpp"

#include <libsoup/soup.h>

#include <cctype>

namespace vorn::shell::gtk {

namespace {

// 256 * 2^20 = 268,435,456 bytes. A body of exactly this size still passes.
constexpr gsize kBodyLimit = 256u << 20;  // raw image and audio bodies

// The path of an app-scheme address, without query and fragment; nullopt for another origin.
std::optional<std::string> app_path(std::string_view uri) {
  if (!is_app_uri(uri)) return std::nullopt;
  auto path = uri.substr(kOrigin.size());
  return std::string(path.substr(0, path.find_first_of("?#")));
}

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// bytes above 127 can be where char is signed.
std::string lower(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

void finish(WebKitURISchemeRequest* request, int status, std::string body, std::string_view content_type,
            const std::vector<std::pair<std::string, std::string>>& extra = {}) {
  auto size = static_cast<gint64>(body.size());
  // The bytes own a copy of the body, since WebKit may read the stream after this function has
  // returned. The stream takes its own reference to them, so ours is dropped right away.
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
  // Replacing rather than appending lets an extra header override one of the defaults above, such
  // as Cache-Control, instead of being sent beside it.
  for (const auto& [name, value] : extra) soup_message_headers_replace(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Keys are lowercased because header names are case-insensitive; callers look them up in lower
// case, as serve() does with "range". When a name is repeated, the last value wins.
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

// Reads the body to its end, blocking the calling thread meanwhile. A request without a body gives
// an empty string, not an error.
Result<std::string> request_body(WebKitURISchemeRequest* request) {
  GPtr<GInputStream> stream(webkit_uri_scheme_request_get_http_body(request));
  if (!stream) return std::string();
  std::string body;
  char chunk[64 * 1024];
  while (true) {
    GError* raw = nullptr;
    gssize got = g_input_stream_read(stream.get(), chunk, sizeof chunk, nullptr, &raw);
    // Takes ownership of the error on every path; the message for a failed read is built while it
    // is still alive.
    ErrorPtr error(raw);
    if (got < 0) return fail("cannot read the request body: " + error_text(raw));
    if (got == 0) break;
    body.append(chunk, static_cast<size_t>(got));
    // Checked after each chunk, so memory use passes the limit by at most one chunk of 64 KiB
    // before the request is refused.
    if (body.size() > kBodyLimit) return fail("request body too large");
  }
  return body;
}

}  // namespace

void GtkBackend::Impl::on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  static_cast<Impl*>(data)->serve(request);
}

// The prefixes are tried in turn: commands, then local files, then the embedded assets as the
// fallback. A null view matters just for commands; the other two are served without one.
void GtkBackend::Impl::serve(WebKitURISchemeRequest* request) {
  std::string uri = webkit_uri_scheme_request_get_uri(request);
  auto path = app_path(uri);
  if (!path) return finish(request, 404, "not found", "text/plain; charset=utf-8");
  View* view = view_of(webkit_uri_scheme_request_get_web_view(request));

  if (path->starts_with(kIpcPrefix)) {
    // Only requests of our own views; the shell core checks and decodes the rest.
    if (!view) return finish(request, 403, jsonx::dump(json("forbidden origin")), "application/json");
    // A counted reference goes along because the answer may come after this callback has returned.
    return serve_ipc(take_ref(request), view, std::string_view(*path).substr(kIpcPrefix.size()));
  }

  if (path->starts_with(kAssetPrefix)) {
    auto headers = request_headers(request);
    auto range = headers.find("range");
    auto reply =
        serve_local_file(std::string_view(*path).substr(kAssetPrefix.size()), options.asset_scope,
                         range == headers.end() ? std::nullopt : std::optional<std::string_view>(range->second));
    std::string type = "application/octet-stream";
    std::vector<std::pair<std::string, std::string>> extra;
    // The content type is taken out of the reply's headers because finish() has a parameter of its
    // own for it and sets it on the response as well as in the headers. Without one, the type
    // stays application/octet-stream.
    for (auto& [name, value] : reply.headers) {
      if (lower(name) == "content-type")
        type = value;
      else
        extra.emplace_back(name, value);
    }
    return finish(request, reply.status, std::move(reply.body), type, extra);
  }

  auto asset = serve_app_asset(options.assets, *path);
  if (!asset) return finish(request, 404, asset.error().message, "text/plain; charset=utf-8");
  std::vector<std::pair<std::string, std::string>> extra;
  if (is_document(asset->content_type)) extra.emplace_back("Content-Security-Policy", kPagePolicy);
  finish(request, 200, std::move(asset->bytes), asset->content_type, extra);
}

// Packs the request into an envelope and hands it to the shell with a callback for the answer. A
// body that cannot be read, or is too large, is answered with 400 here and never reaches the
// shell.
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
  // The callbacks are stored in std::function, which must be able to copy them; the shared holder
  // lets all copies refer to the one request reference and releases it with the last of them.
  shell->receive_ipc(std::move(envelope), [this, held](int status, std::string answer) {
    post([held, status, answer = std::move(answer)]() mutable {
      finish(held->get(), status, std::move(answer), "application/json");
    });
  });
}

// Decides whether a page id may act for a window. An id the view has retired, or one that belongs
// to another window, is refused. A new id replaces the current one: once B is admitted after A, a
// late request from A gets false. Asking again for the current id changes nothing and answers
// true.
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
  // The old page must be closed before the new id is stored, since close_page() works on whatever
  // view.page holds.
  close_page(view);
  view.page = page;
  page_windows[page] = view.label;
}

// Also run when a window is destroyed. The id is cleared last because the steps before it read it;
// once it is empty, a second call does nothing, so the shell hears of each closing once.
void GtkBackend::Impl::close_page(View& view) {
  if (view.page.empty()) return;
  view.retired.insert(view.page);
  page_windows.erase(view.page);
  shell->page_closed(view.page);
  view.page.clear();
}

bool GtkBackend::admit_page(std::string_view label, const std::string& page) { return impl_->admit_page(label, page); }

void GtkBackend::send_to_page(std::string_view page, std::string message) {
  // The task runs later, so it carries its own copy of the page id, and the lookup waits until
  // then: a page replaced or closed in the meantime has no entry, and its message is dropped
  // silently.
  post([this, page = std::string(page), message = std::move(message)] {
    auto it = impl_->page_windows.find(page);
    if (it == impl_->page_windows.end()) return;
    View* view = impl_->find(it->second);
    if (!view || view->page != page) return;
    // The bridge checks the page too: a message must never reach the next document of the view.
    std::string script =
        "window.__VORN_DELIVER__&&window.__VORN_DELIVER__(" + jsonx::dump(json(page)) + "," + message + ")";
    // The message goes into the script as it is, so it must already be a JavaScript expression
    // such as JSON text; the page id is quoted by the dump. Page "p1" with {"n":1} ends in
    // ("p1",{"n":1}). The && makes the script do nothing in a document without the bridge. No
    // callback is passed, so a script error is not reported here.
    webkit_web_view_evaluate_javascript(view->web_view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  });
}

}  // namespace vorn::shell::gtk
