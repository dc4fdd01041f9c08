// A request checked, turned into a curl transfer and sent; the caller waits for the reply's head.
#include "net/client_impl.hpp"

#include <algorithm>
#include <cstdlib>

namespace vorn::net {

namespace {

// Turns a Request into a configured curl handle inside a shared Exchange, hands that to the
// client's strand and blocks the calling thread until the head is in or the transfer has ended.
// The helpers check the method, header names, header values and host first, so bad input returns a
// "builder error" before anything is posted. After the post, the strand and the caller share the
// exchange, and the caller reads its outcome only under the exchange's lock. The Response then
// takes over the caller's reference.
bool is_token(std::string_view text) {
  if (text.empty()) return false;
  for (unsigned char c : text) {
    if (c <= 32 || c >= 127) return false;
    if (std::string_view("\"(),/:;<=>?@[\\]{}").find(static_cast<char>(c)) != std::string_view::npos) return false;
  }
  return true;
}

// Header values may hold tab but no other control character (CR and LF would split the request).
bool valid_header_value(std::string_view value) {
  // Unsigned, so that bytes of 128 and above (UTF-8 text) do not turn negative and fail the test
  // for being below 32.
  for (unsigned char c : value)
    if ((c < 32 && c != '\t') || c == 127) return false;
  return true;
}

bool loopback_only() {
  // Read again on each call; only the exact value "1" turns the restriction on, so "true" or an
  // unset variable leaves it off.
  const char* value = std::getenv("VORN_LOOPBACK_ONLY");
  return value && std::string_view(value) == "1";
}

}  // namespace

Result<Response> Client::send(Request request, const Cancel& cancel) {
  // Build: everything is checked before anything is sent.
  if (!is_token(request.method)) return fail("builder error: invalid HTTP method");
  auto parts = parse_url(request.url);
  if (!parts) return fail("builder error: relative URL without a base or unsupported scheme");
  if (loopback_only() && !is_loopback_host(parts->host)) return fail("builder error: non-loopback host blocked");

  auto exchange = std::make_shared<Exchange>();
  exchange->client = impl_;
  exchange->easy.reset(curl_easy_init());
  if (!exchange->easy) return fail("builder error: the transfer could not be set up");
  CURL* easy = exchange->easy.get();

  curl_slist* list = nullptr;
  auto add_header = [&](std::string line) -> bool {
    // On failure curl leaves the list as it was and the exchange still owns it, so an early return
    // frees it.
    curl_slist* grown = curl_slist_append(list, line.c_str());
    if (!grown) return false;
    list = grown;
    (void)exchange->header_list.release();  // the list grew in place: the old head is the new one's
    exchange->header_list.reset(list);
    return true;
  };
  for (const auto& [name, value] : request.headers) {
    if (!is_token(name)) return fail("builder error: invalid HTTP header name");
    if (!valid_header_value(value)) return fail("builder error: failed to parse header value");
    // "Name;" sends a header with an empty value ("Name:" would remove curl's own one).
    if (!add_header(value.empty() ? name + ";" : name + ": " + value)) return fail("builder error: out of memory");
  }

  bool has_body = false;
  if (auto* value = std::get_if<json>(&request.body)) {
    exchange->body = jsonx::dump(*value);
    add_header("Content-Type: application/json");
    has_body = true;
  } else if (auto* bytes = std::get_if<Bytes>(&request.body)) {
    if (!valid_header_value(bytes->content_type) || bytes->content_type.empty())
      return fail("builder error: invalid media type");
    exchange->body = bytes->data;
    add_header("Content-Type: " + bytes->content_type);
    has_body = true;
  } else if (auto* form = std::get_if<std::vector<Part>>(&request.body)) {
    exchange->mime.reset(curl_mime_init(easy));
    for (const Part& part : *form) {
      if (!valid_header_value(part.name) || (part.file_name && !valid_header_value(*part.file_name)))
        return fail("builder error: invalid multipart part name");
      if (part.content_type && (!valid_header_value(*part.content_type) || part.content_type->empty()))
        return fail("builder error: invalid media type");
      curl_mimepart* field = curl_mime_addpart(exchange->mime.get());
      curl_mime_name(field, part.name.c_str());
      // Curl copies the bytes and gets their size, so a part may contain NULs and need not outlive
      // this call.
      curl_mime_data(field, part.data.data(), part.data.size());
      if (part.file_name) curl_mime_filename(field, part.file_name->c_str());
      if (part.content_type) curl_mime_type(field, part.content_type->c_str());
    }
  }
  add_header("Expect:");  // no 100-continue round trip for large bodies

  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  // An empty proxy string makes curl ignore the proxy variables; leaving the option unset would
  // let them apply.
  if (!request.use_proxy) curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, 10'000L);
  // Curl reads 0 as no limit at all, so a limit of 0 or less becomes 1 ms and a spent time budget
  // fails quickly instead of waiting forever.
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(1, request.limit.count())));
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPIDLE, 30L);
  curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, 90L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, exchange->error_buffer);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, exchange.get());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_data);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, exchange.get());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, exchange->header_list.get());
  if (exchange->mime) {
    curl_easy_setopt(easy, CURLOPT_MIMEPOST, exchange->mime.get());
  } else if (has_body || request.method == "POST" || request.method == "PUT" || request.method == "PATCH") {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(exchange->body.size()));
    // Curl keeps this pointer and does not copy, so `exchange->body` must stay unchanged until the
    // transfer is over. The size set above lets the body contain NULs.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, exchange->body.data());
  }
  if (request.method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (request.method == "GET" && !has_body && !exchange->mime) {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (request.method != "POST") {
    // Changes only the verb, not how curl transfers. A GET with a JSON body was made a POST by the
    // fields above and gets its name back here; a DELETE without a body runs as a plain GET under
    // another name.
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  // Weak, because the exchange owns the registration: a strong reference in the callback would let
  // a long-lived Cancel keep the exchange alive.
  std::weak_ptr<Exchange> weak = exchange;
  exchange->cancel_registration = cancel.on_cancel([weak] {
    if (auto target = weak.lock()) target->abort();
  });
  // An already cancelled token has run the callback by now, and returning here keeps the transfer
  // from being posted.
  if (cancel.cancelled()) return fail("error sending request: cancelled");

  auto impl = impl_;
  // The multi handle is used on the strand only. The captured pointers keep client and exchange
  // alive until `add` has run.
  asio::post(impl->strand, [impl, exchange] { impl->add(exchange); });

  std::unique_lock guard(exchange->lock);
  exchange->changed.wait(guard, [&] { return exchange->head_done || exchange->finished; });
  // Checked even when the head is in: a transfer that broke before this thread woke is reported as
  // a failure, with its "error reading response body" text kept as it is.
  if (exchange->error) {
    std::string message = *exchange->error;
    if (!message.starts_with("error ")) message = "error sending request: " + message;
    return fail(std::move(message));
  }
  guard.unlock();
  return Response(std::move(exchange));
}

}  // namespace vorn::net
