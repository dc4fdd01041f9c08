#include "anki/connect.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <string_view>

namespace vorn::anki {

namespace {

// A small libcurl client private to this module: one easy handle per call, nothing shared.
struct EasyCleanup {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct UrlCleanup {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct ListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The address exactly as stored must be an absolute http or https URL with a host: no scheme is
// guessed or added, and other schemes (file:, ftp:) never reach the transfer.
std::unique_ptr<CURLU, UrlCleanup> parse_address(const std::string& address) {
  if (address.find('\0') != std::string::npos) return nullptr;  // C strings would cut it short
  std::unique_ptr<CURLU, UrlCleanup> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK) return nullptr;
  char* scheme = nullptr;
  if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return nullptr;
  std::string_view s(scheme);
  bool web = s == "http" || s == "https";
  curl_free(scheme);
  char* host = nullptr;
  if (!web || curl_url_get(url.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) return nullptr;
  bool has_host = host[0] != '\0';
  curl_free(host);
  return has_host ? std::move(url) : nullptr;
}

struct Transfer {
  CURL* curl = nullptr;
  std::string body;
  std::uint64_t max_body = 0;
  bool too_large = false;
  bool head_done = false;  // the final status line and headers have arrived
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (t->body.size() + n > t->max_body) {
    t->too_large = true;
    return 0;  // aborts the transfer
  }
  t->body.append(data, n);
  return n;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200) t->head_done = true;  // a 1xx head is followed by the real one
  }
  return n;
}

}  // namespace

std::string connect_body(const std::string& action, const json& params) {
  // vorn::json keeps object members sorted, nested ones included, so the order on the wire is fixed.
  json body = json::object();
  body["action"] = action;
  body["params"] = params.is_null() ? json::object() : params;
  body["version"] = 6;
  return jsonx::dump(body);
}

Result<json> anki_connect_request(const std::string& address, const std::string& action, const json& params,
                                  const Limits& limits) {
  global_init();
  std::unique_ptr<CURL, EasyCleanup> curl(curl_easy_init());
  if (!curl) return fail("cannot create the HTTP client");
  auto url = parse_address(address);
  if (!url) return fail(kUnreachable);

  const std::string body = connect_body(action, params);
  // Appending to a list keeps its head, so one owner holds both lines.
  std::unique_ptr<curl_slist, ListFree> headers(curl_slist_append(nullptr, "Content-Type: application/json"));
  if (!headers || !curl_slist_append(headers.get(), "Expect:"))  // no 100-continue round trip
    return fail("cannot create the HTTP client");

  Transfer transfer{curl.get(), {}, limits.max_reply_bytes};
  char error_text[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_CURLU, url.get());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  // AnkiConnect listens beside Anki; a proxy from the environment has no business seeing its traffic.
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.request_timeout.count()));
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);

  CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) {
    // Before the reply's head, every failure means the same to the page: Anki is not there.
    if (!transfer.head_done) return fail(kUnreachable);
    if (transfer.too_large)
      return fail("AnkiConnect's reply is larger than " + std::to_string(limits.max_reply_bytes) + " bytes");
    return fail(std::string("error reading the reply body: ") + (error_text[0] ? error_text : curl_easy_strerror(rc)));
  }

  // The status code is not looked at: AnkiConnect's answer is whatever JSON the body holds.
  auto reply = jsonx::parse(transfer.body);
  if (!reply) return fail("error decoding response body");
  if (!reply->is_object()) return json(nullptr);
  if (auto error = reply->find("error"); error != reply->end() && !error->is_null())
    return fail("AnkiConnect: " + (error->is_string() ? error->get<std::string>() : jsonx::dump(*error)));
  if (auto result = reply->find("result"); result != reply->end()) return std::move(*result);
  return json(nullptr);
}

}  // namespace vorn::anki
