/*
 * Sends HTTP requests through curl while callers block on their own threads. `send` checks the
 * request, fills an exchange and posts it to the engine, which runs curl's socket and timer work
 * on one strand. Curl's callbacks store the head and body pieces in the exchange and wake the
 * caller; the response then takes the pieces out, pausing and resuming the transfer as its buffer
 * fills and drains. A cancellation token can end an exchange at any point, and a lazily filled
 * cell holds the client shared by the process.
 */
#include "net/http.hpp"

#include <curl/curl.h>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>

#include "core/runtime.hpp"

namespace vorn::net {

namespace asio = boost::asio;

// ---------------------------------------------------------------------------------------------- Cancel

struct Cancel::State {
  std::mutex lock;
  bool cancelled = false;
  std::uint64_t next_id = 1;
  // Keyed by registration id, so a registration can erase just its own entry; ids start at 1 and
  // follow the order of registration, which is also the order of the calls.
  std::map<std::uint64_t, std::function<void()>> callbacks;
};

struct Cancel::Registration::State {
  // Weak, so a registration that outlives its token neither keeps the state alive nor touches it
  // afterwards.
  std::weak_ptr<Cancel::State> cancel;
};

Cancel::Cancel() : state_(std::make_shared<State>()) {}

void Cancel::cancel() const {
  std::map<std::uint64_t, std::function<void()>> callbacks;
  {
    std::lock_guard guard(state_->lock);
    if (state_->cancelled) return;
    state_->cancelled = true;
    // The swap leaves the shared table empty, so callbacks run once and without the lock. A
    // registration dropped while they run finds nothing to erase, and its callback may still be
    // called.
    callbacks.swap(state_->callbacks);
  }
  for (auto& [id, callback] : callbacks) callback();
}

bool Cancel::cancelled() const {
  std::lock_guard guard(state_->lock);
  return state_->cancelled;
}

// The flag is tested under the same lock that `cancel` takes, so a callback is either stored
// before the cancellation or called here, and is not missed in between. In the second case the
// registration returned is empty and its destructor does nothing.
Cancel::Registration Cancel::on_cancel(std::function<void()> callback) const {
  Registration registration;
  {
    std::lock_guard guard(state_->lock);
    if (!state_->cancelled) {
      registration.id_ = state_->next_id++;
      state_->callbacks.emplace(registration.id_, std::move(callback));
      auto link = std::make_shared<Registration::State>();
      link->cancel = state_;
      registration.state_ = link;
      return registration;
    }
  }
  callback();
  return registration;
}

Cancel::Registration::~Registration() {
  if (!state_) return;
  auto link = std::static_pointer_cast<Registration::State>(state_);
  if (auto cancel = link->cancel.lock()) {
    std::lock_guard guard(cancel->lock);
    cancel->callbacks.erase(id_);
  }
}

// ------------------------------------------------------------------------------------------ handles

namespace {

// The deleters let unique_ptr release each curl handle with the matching curl function; a null
// handle is skipped by unique_ptr itself.
struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct MimeDeleter {
  void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;
using Mime = std::unique_ptr<curl_mime, MimeDeleter>;
using Multi = std::unique_ptr<CURLM, MultiDeleter>;
using Url = std::unique_ptr<CURLU, UrlDeleter>;

// Changes ASCII letters only, whatever the locale: 'A' (65) becomes 'a' (97), and bytes above 127
// stay as they are.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

// Accepts what HTTP allows in a method or header name: at least one visible ASCII character and no
// separators. "X-Id" passes; "X Id", "X:Id" and the empty text do not.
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
  // Read as unsigned, so bytes from 128 up (UTF-8 text, for example) pass instead of looking
  // negative and falling below 32.
  for (unsigned char c : value)
    if ((c < 32 && c != '\t') || c == 127) return false;
  return true;
}

// Only the exact value "1" turns the restriction on; "true", "0" or an unset variable leave it
// off.
bool loopback_only() {
  const char* value = std::getenv("VORN_LOOPBACK_ONLY");
  return value && std::string_view(value) == "1";
}

}  // namespace

std::optional<UrlParts> parse_url(std::string_view text) {
  // The C string handed to curl would end at a NUL, so the URL checked would be shorter than the
  // text given.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  Url url(curl_url());
  if (!url) return std::nullopt;
  std::string copy(text);
  if (curl_url_set(url.get(), CURLUPART_URL, copy.c_str(), 0) != CURLUE_OK) return std::nullopt;
  char* scheme = nullptr;
  char* host = nullptr;
  UrlParts parts;
  if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK) {
    parts.scheme = lower(scheme);
    // Curl allocated the text, so curl must free it, after the copy is made.
    curl_free(scheme);
  }
  if (curl_url_get(url.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK) {
    parts.host = lower(host);
    curl_free(host);
  }
  if (parts.scheme != "http" && parts.scheme != "https") return std::nullopt;
  // Curl returns an IPv6 host in brackets; "[::1]" becomes "::1", the form `is_loopback_host`
  // compares with.
  if (parts.host.size() >= 2 && parts.host.front() == '[' && parts.host.back() == ']')
    parts.host = parts.host.substr(1, parts.host.size() - 2);
  if (parts.host.empty()) return std::nullopt;
  return parts;
}

bool is_loopback_host(std::string_view host) {
  if (host == "localhost" || host == "::1") return true;
  // Dotted IPv4 with the first byte 127 (curl has already normalised shorthand forms).
  if (!host.starts_with("127.")) return false;
  int dots = 0, digits = 0;
  for (char c : host) {
    if (c == '.') {
      if (digits == 0) return false;
      ++dots;
      digits = 0;
    } else if (c >= '0' && c <= '9') {
      if (++digits > 3) return false;
    } else {
      return false;
    }
  }
  // The digit count belongs to the last group, so a trailing dot, as in "127.0.0.", is refused.
  return dots == 3 && digits > 0;
}

// The texts are literals, so the returned view stays valid for the whole run. Codes without a
// case, such as 306 or 425, get the default text rather than an error.
std::string_view reason_phrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 102:
      return "Processing";
    case 103:
      return "Early Hints";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 207:
      return "Multi-Status";
    case 208:
      return "Already Reported";
    case 226:
      return "IM Used";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      return "<unknown status code>";
  }
}

// ---------------------------------------------------------------------------------------- Exchange

// One request in flight. Curl's callbacks fill it on the client's strand; the caller's thread waits on
// it. `lock` guards the fields below it.
class Exchange : public std::enable_shared_from_this<Exchange> {
 public:
  // Weak because the engine's `active` map owns its exchanges; a strong pointer back would keep
  // both alive, and a response would hold the engine after its client is gone.
  std::weak_ptr<Client::Impl> client;
  Slist header_list;
  Mime mime;
  // Curl reads the body from here without copying it, so it must not change until the transfer has
  // ended.
  std::string body;
  Easy easy;  // declared last: cleaned up before the lists and the form it points to
  // Curl writes its detailed message here; a zero first byte means it gave none.
  char error_buffer[CURL_ERROR_SIZE] = {};
  std::string head_block;  // header lines of the reply being read (1xx replies are skipped)
  // Collected on the strand without the lock, then moved into `headers` when a final head is
  // complete.
  Headers pending_headers;
  Cancel::Registration cancel_registration;

  std::mutex lock;
  std::condition_variable changed;
  bool head_done = false;
  bool finished = false;
  std::optional<std::string> error;
  int status = 0;
  Headers headers;
  std::deque<std::string> chunks;
  std::size_t buffered = 0;  // bytes in `chunks`
  bool paused = false;       // curl holds the rest until the reader takes some

  // The first call decides the outcome and later ones change nothing, so a cancellation and the
  // transfer's own end may race. On success the head also counts as done; on failure it keeps its
  // value, which tells whether sending or reading failed.
  void finish(std::optional<std::string> failure) {
    {
      std::lock_guard guard(lock);
      if (finished) return;
      finished = true;
      if (failure) {
        error = failure;
      } else {
        head_done = true;
      }
    }
    changed.notify_all();
  }

  void abort();
  void resume();
};

// The engine: curl's multi handle does the protocol work and says which sockets and timeout it
// needs, and asio does the waiting. Curl handles must not be used by two threads at once, so this
// state is touched on the strand, or in the destructor once no reference is left.
struct Client::Impl : std::enable_shared_from_this<Client::Impl> {
  struct Watch {
    explicit Watch(asio::strand<asio::io_context::executor_type>& strand) : descriptor(strand) {}
    asio::posix::stream_descriptor descriptor;
    // Curl's CURL_POLL bits: 1 for reading, 2 for writing, 3 for both.
    int wanted = 0;
    // Set while a wait in that direction is pending, so `arm` does not start a second one.
    bool reading = false, writing = false;
  };

  asio::strand<asio::io_context::executor_type> strand;
  asio::steady_timer timer;
  Multi multi;
  std::map<curl_socket_t, std::shared_ptr<Watch>> watches;
  std::map<CURL*, std::shared_ptr<Exchange>> active;

  explicit Impl(asio::io_context& io) : strand(asio::make_strand(io)), timer(strand) {}

  ~Impl() {
    for (auto& [easy, exchange] : active) {
      // Easy handles must leave the multi handle before it is cleaned up; finishing each exchange
      // wakes the thread that waits on it.
      curl_multi_remove_handle(multi.get(), easy);
      exchange->finish("error sending request: the client is gone");
    }
    active.clear();
    multi.reset();  // closes the pooled sockets, reporting each to on_socket while `watches` still lives
    for (auto& [socket, watch] : watches) watch->descriptor.release();
  }

  // Everything below runs on the strand.

  void add(std::shared_ptr<Exchange> exchange) {
    CURL* easy = exchange->easy.get();
    {
      std::lock_guard guard(exchange->lock);
      if (exchange->finished) return;  // cancelled before it started
    }
    // This reference keeps the exchange, with its easy handle and buffers, alive while curl works
    // on it, even if the caller has already left.
    active.emplace(easy, exchange);
    if (curl_multi_add_handle(multi.get(), easy) != CURLM_OK) {
      active.erase(easy);
      exchange->finish("error sending request: the transfer could not start");
    }
  }

  void remove(CURL* easy, std::optional<std::string> failure) {
    auto it = active.find(easy);
    if (it == active.end()) return;
    // The copy keeps the exchange alive after the map entry goes, since its easy handle is still
    // needed two lines below.
    auto exchange = it->second;
    active.erase(it);
    curl_multi_remove_handle(multi.get(), easy);
    exchange->finish(std::move(failure));
  }

  // Tells curl what happened on a socket, or that its timeout passed. Transfers may end during the
  // call, so the finished ones are gathered straight afterwards.
  void action(curl_socket_t socket, int events) {
    int running = 0;
    curl_multi_socket_action(multi.get(), socket, events, &running);
    collect();
  }

  void collect() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      // Handle and result are copied out first, because the message is no longer valid once
      // `remove` takes the handle off the multi handle.
      CURL* easy = message->easy_handle;
      CURLcode code = message->data.result;
      auto it = active.find(easy);
      if (it == active.end()) continue;
      std::optional<std::string> failure;
      if (code != CURLE_OK) {
        auto& exchange = *it->second;
        // Prefers curl's detailed message to the general text for the code.
        std::string cause = exchange.error_buffer[0] ? exchange.error_buffer : curl_easy_strerror(code);
        if (code == CURLE_OPERATION_TIMEDOUT) cause = "operation timed out";
        bool head;
        {
          std::lock_guard guard(exchange.lock);
          head = exchange.head_done;
        }
        // The prefix depends on how far the reply got: a timeout before the head gives "error
        // sending request: operation timed out", one after it "error reading response body:
        // operation timed out".
        failure = (head ? "error reading response body: " : "error sending request: ") + cause;
      }
      remove(easy, std::move(failure));
    }
  }

  void arm(curl_socket_t socket, const std::shared_ptr<Watch>& watch) {
    // The handlers hold the engine and the watch, so both outlive a pending wait.
    auto self = shared_from_this();
    if ((watch->wanted & CURL_POLL_IN) && !watch->reading) {
      watch->reading = true;
      watch->descriptor.async_wait(asio::posix::stream_descriptor::wait_read,
                                   asio::bind_executor(strand, [self, socket, watch](boost::system::error_code ec) {
                                     watch->reading = false;
                                     // A wait can complete after curl dropped the socket, or after
                                     // the same number was given to a new connection; `current`
                                     // compares the watch itself, so such an old wakeup is
                                     // ignored.
                                     if (ec || !self->current(socket, watch)) return;
                                     self->action(socket, CURL_CSELECT_IN);
                                     // An asio wait fires once, so it is started again as long as
                                     // curl still wants this socket. `action` may have removed the
                                     // watch, hence the second check.
                                     if (self->current(socket, watch)) self->arm(socket, watch);
                                   }));
    }
    if ((watch->wanted & CURL_POLL_OUT) && !watch->writing) {
      watch->writing = true;
      watch->descriptor.async_wait(asio::posix::stream_descriptor::wait_write,
                                   asio::bind_executor(strand, [self, socket, watch](boost::system::error_code ec) {
                                     watch->writing = false;
                                     if (ec || !self->current(socket, watch)) return;
                                     self->action(socket, CURL_CSELECT_OUT);
                                     if (self->current(socket, watch)) self->arm(socket, watch);
                                   }));
    }
  }

  bool current(curl_socket_t socket, const std::shared_ptr<Watch>& watch) const {
    auto it = watches.find(socket);
    return it != watches.end() && it->second == watch;
  }

  static int on_socket(CURL*, curl_socket_t socket, int what, void* user, void*) {
    auto* impl = static_cast<Impl*>(user);
    if (what == CURL_POLL_REMOVE) {
      if (auto it = impl->watches.find(socket); it != impl->watches.end()) {
        // Released rather than closed: otherwise the descriptor's destructor would close a socket
        // that curl owns.
        it->second->descriptor.release();  // curl closes the socket itself
        impl->watches.erase(it);
      }
      return 0;
    }
    // Creates an empty entry for a new socket; it is filled below, or erased again if asio cannot
    // take the socket.
    auto& watch = impl->watches[socket];
    if (!watch) {
      watch = std::make_shared<Watch>(impl->strand);
      boost::system::error_code ec;
      watch->descriptor.assign(socket, ec);
      if (ec) {
        impl->watches.erase(socket);
        return -1;
      }
    }
    // For a known socket only the wanted directions change; `arm` adds the waits that are not
    // already pending.
    watch->wanted = what;
    impl->arm(socket, watch);
    return 0;
  }

  // Curl keeps one timeout for the whole multi handle, and a negative value means none is needed.
  static int on_timer(CURLM*, long timeout_ms, void* user) {
    auto* impl = static_cast<Impl*>(user);
    if (timeout_ms < 0) {
      impl->timer.cancel();
      return 0;
    }
    // Setting a new expiry cancels the earlier wait, whose handler then gets an error and does
    // nothing.
    impl->timer.expires_after(std::chrono::milliseconds(timeout_ms));
    auto self = impl->shared_from_this();
    // Even a timeout of 0 goes through the timer, because curl must not be called again from
    // inside its own callback.
    impl->timer.async_wait(asio::bind_executor(impl->strand, [self](boost::system::error_code ec) {
      if (!ec) self->action(CURL_SOCKET_TIMEOUT, 0);
    }));
    return 0;
  }
};

void Exchange::resume() {
  auto owner = client.lock();
  if (!owner) return;
  auto self = shared_from_this();
  // Called on the reader's thread. Posting puts the unpause on the strand, so it runs after the
  // `on_data` call that asked for the pause has returned to curl.
  asio::post(owner->strand, [owner, self] {
    CURL* easy = self->easy.get();
    if (!owner->active.contains(easy)) return;  // finished or dropped meanwhile
    curl_easy_pause(easy, CURLPAUSE_CONT);      // may hand over held data at once, or end the transfer
    owner->collect();
  });
}

void Exchange::abort() {
  auto owner = client.lock();
  if (!owner) return finish("error sending request: the client is gone");
  auto self = shared_from_this();
  // The strand and the code below both try to finish the exchange. If the strand is first, the
  // error is the bare "cancelled", and `send` or `next_chunk` adds the prefix.
  asio::post(owner->strand, [owner, self] {
    owner->remove(self->easy.get(), "cancelled");
    self->finish("cancelled");
  });
  // The caller stops waiting at once; the strand drops the transfer and its connection.
  std::lock_guard guard(lock);
  if (!finished) {
    finished = true;
    error = head_done ? "error reading response body: cancelled" : "error sending request: cancelled";
  }
  changed.notify_all();
}

namespace {

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  std::string_view line(data, size * count);
  // A status line starts a new head, so lines left from an earlier one are dropped.
  if (line.starts_with("HTTP/")) {
    exchange->pending_headers.clear();
    return line.size();
  }
  if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_easy_getinfo(exchange->easy.get(), CURLINFO_RESPONSE_CODE, &status);
    // An interim reply does not end the wait: after a 103 and then a 200, only the headers of the
    // 200 are kept and only then is the caller woken.
    if (status >= 200) {
      {
        std::lock_guard guard(exchange->lock);
        exchange->status = static_cast<int>(status);
        exchange->headers = std::move(exchange->pending_headers);
        exchange->head_done = true;
      }
      exchange->changed.notify_all();
    }
    exchange->pending_headers.clear();
    return line.size();
  }
  auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    // Removes the line ending and outer blanks: "Content-Type: text/html\r\n" is stored as
    // "content-type" and "text/html". A repeated name gets one entry per line.
    auto trim = [](std::string_view v) {
      while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
      while (!v.empty() && (v.back() == '\r' || v.back() == '\n' || v.back() == ' ' || v.back() == '\t'))
        v.remove_suffix(1);
      return v;
    };
    exchange->pending_headers.emplace_back(lower(trim(line.substr(0, colon))),
                                           std::string(trim(line.substr(colon + 1))));
  }
  // Curl takes any count other than the full length as a failure, so a line without a colon is
  // accepted and ignored.
  return line.size();
}

size_t on_data(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  size_t length = size * count;
  {
    std::lock_guard guard(exchange->lock);
    if (!exchange->head_done) {  // a reply without a blank line seen (HTTP/0.9 is refused anyway)
      long status = 0;
      curl_easy_getinfo(exchange->easy.get(), CURLINFO_RESPONSE_CODE, &status);
      exchange->status = static_cast<int>(status);
      exchange->head_done = true;
    }
    // A reader that fell behind: curl keeps this piece and stops reading the socket until `resume`.
    if (exchange->buffered >= Response::kBufferedBodyLimit) {
      exchange->paused = true;
      // Nothing of this piece is stored, because curl delivers it again after the unpause. The
      // limit is tested before adding, so the buffer can exceed it by up to one piece.
      return CURL_WRITEFUNC_PAUSE;
    }
    exchange->chunks.emplace_back(data, length);
    exchange->buffered += length;
  }
  exchange->changed.notify_all();
  return length;
}

// Curl's global set-up is tried once per process and its result is kept, so after a failure each
// later build reports the same error.
std::once_flag global_init_once;
CURLcode global_init_result = CURLE_OK;

}  // namespace

// ------------------------------------------------------------------------------------------ Client

Client::Client() = default;

Client::~Client() {
  if (!impl_) return;
  // Transfers still running end as cancelled; the strand lets go of the last references.
  auto impl = impl_;
  // Curl's handles belong to the strand, so the teardown is posted there; the captured pointer
  // keeps the engine alive until it has run.
  asio::post(impl->strand, [impl] {
    std::vector<CURL*> easies;
    // Collected first because `remove` erases from the map being walked.
    for (auto& [easy, exchange] : impl->active) easies.push_back(easy);
    for (CURL* easy : easies) impl->remove(easy, "error sending request: the client is gone");
    impl->timer.cancel();
    // Pending waits hold the client; curl closes the pooled sockets when the multi handle goes.
    for (auto& [socket, watch] : impl->watches) watch->descriptor.release();
    impl->watches.clear();
  });
}

Result<std::shared_ptr<Client>> build_client() {
  std::call_once(global_init_once, [] { global_init_result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (global_init_result != CURLE_OK)
    return fail(std::string("http client: ") + curl_easy_strerror(global_init_result));
  auto client = std::shared_ptr<Client>(new Client());
  client->impl_ = std::make_shared<Client::Impl>(runtime().io());
  auto& impl = *client->impl_;
  impl.multi.reset(curl_multi_init());
  if (!impl.multi) return fail("http client: the transfer engine could not be set up");
  curl_multi_setopt(impl.multi.get(), CURLMOPT_SOCKETFUNCTION, &Client::Impl::on_socket);
  // Curl gets a plain pointer to the engine. It stays valid because the engine owns the multi
  // handle and cleans it up in its own destructor.
  curl_multi_setopt(impl.multi.get(), CURLMOPT_SOCKETDATA, client->impl_.get());
  curl_multi_setopt(impl.multi.get(), CURLMOPT_TIMERFUNCTION, &Client::Impl::on_timer);
  curl_multi_setopt(impl.multi.get(), CURLMOPT_TIMERDATA, client->impl_.get());
  return client;
}

// Blocks the calling thread until the final head is in or the exchange ends; the body is read
// afterwards through the response. It must not be called on the client's strand, which has to
// deliver the wakeup.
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
    // If the append fails, the old list is untouched and still owned by the exchange, so returning
    // early leaks nothing.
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
  // JSON and raw bytes become one body with their own Content-Type; for a form curl writes the
  // header itself, with the boundary between the parts.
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
      // Names end up in the header lines of a part, where a line break would start a new line.
      if (!valid_header_value(part.name) || (part.file_name && !valid_header_value(*part.file_name)))
        return fail("builder error: invalid multipart part name");
      if (part.content_type && (!valid_header_value(*part.content_type) || part.content_type->empty()))
        return fail("builder error: invalid media type");
      curl_mimepart* field = curl_mime_addpart(exchange->mime.get());
      curl_mime_name(field, part.name.c_str());
      // Curl copies the data and is given its size, so a part may contain NUL bytes and need not
      // outlive this call.
      curl_mime_data(field, part.data.data(), part.data.size());
      if (part.file_name) curl_mime_filename(field, part.file_name->c_str());
      if (part.content_type) curl_mime_type(field, part.content_type->c_str());
    }
  }
  add_header("Expect:");  // no 100-continue round trip for large bodies

  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect is returned to the caller as a 3xx reply, so the host checked above is the only one
  // this request names.
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  if (!request.use_proxy) curl_easy_setopt(easy, CURLOPT_PROXY, "");
  // Keeps curl from using signals for its timeouts, which is not workable in a process with
  // several threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, 10'000L);
  // Covers the whole transfer, body included. Curl takes 0 as no limit at all, so a limit of 0 or
  // less becomes 1 ms.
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
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, exchange->body.data());
  }
  // Without this option curl would wait for the body that a HEAD reply announces but does not
  // carry.
  if (request.method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (request.method == "GET" && !has_body && !exchange->mime) {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (request.method != "POST") {
    // Changes only the method word. A GET with a JSON body was turned into a POST by the body
    // options, and this line makes it a GET again.
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  // The exchange owns the registration, so a callback holding it strongly would keep it alive as
  // long as the token.
  std::weak_ptr<Exchange> weak = exchange;
  exchange->cancel_registration = cancel.on_cancel([weak] {
    if (auto target = weak.lock()) target->abort();
  });
  // With a token already cancelled, `on_cancel` has just run the abort, and nothing needs to be
  // posted.
  if (cancel.cancelled()) return fail("error sending request: cancelled");

  auto impl = impl_;
  asio::post(impl->strand, [impl, exchange] { impl->add(exchange); });

  std::unique_lock guard(exchange->lock);
  exchange->changed.wait(guard, [&] { return exchange->head_done || exchange->finished; });
  // Tested before the head, so a transfer that fails right after its head is reported here and no
  // response is made.
  if (exchange->error) {
    std::string message = *exchange->error;
    if (!message.starts_with("error ")) message = "error sending request: " + message;
    return fail(std::move(message));
  }
  guard.unlock();
  return Response(std::move(exchange));
}

// ---------------------------------------------------------------------------------------- Response

Response::Response(std::shared_ptr<Exchange> exchange) : exchange_(std::move(exchange)) {}
Response::Response(Response&&) noexcept = default;
// The transfer held so far is cancelled before the new one is taken over; without the self check a
// response would cancel its own.
Response& Response::operator=(Response&& other) noexcept {
  if (this != &other) {
    abort();
    exchange_ = std::move(other.exchange_);
  }
  return *this;
}
Response::~Response() { abort(); }

// Dropping a response whose body is still arriving cancels the transfer, so a paused one does not
// stay in the engine. A moved-from response has no exchange and is skipped.
void Response::abort() {
  if (!exchange_) return;
  bool done;
  {
    std::lock_guard guard(exchange_->lock);
    done = exchange_->finished;
  }
  if (!done) exchange_->abort();
}

int Response::status() const {
  std::lock_guard guard(exchange_->lock);
  return exchange_->status;
}

const Headers& Response::headers() const { return exchange_->headers; }  // fixed once the head is in

// Stored names are lower case, so only the wanted one needs converting. Of several headers with
// the same name the first is returned.
std::optional<std::string> Response::header(std::string_view name) const {
  std::string wanted = lower(name);
  for (const auto& [key, value] : exchange_->headers)
    if (key == wanted) return value;
  return std::nullopt;
}

// Gives the next body piece, the end, an error, or Waiting once `until` has passed. The condition
// is tested before any waiting, so a deadline in the past just polls; the largest time point means
// no deadline.
Result<Response::Chunk> Response::next_chunk(std::chrono::steady_clock::time_point until) {
  std::unique_lock guard(exchange_->lock);
  auto ready = [&] { return !exchange_->chunks.empty() || exchange_->finished; };
  if (until == std::chrono::steady_clock::time_point::max()) {
    exchange_->changed.wait(guard, ready);
  } else if (!exchange_->changed.wait_until(guard, until, ready)) {
    return Chunk{Chunk::Waiting, {}};
  }
  // Pieces come before the outcome, so a reader gets everything received before a failure and then
  // the error.
  if (!exchange_->chunks.empty()) {
    Chunk chunk{Chunk::Data, std::move(exchange_->chunks.front())};
    exchange_->chunks.pop_front();
    exchange_->buffered -= chunk.data.size();
    // Resume once a quarter of the limit is left, so the transfer does not pause for every piece.
    if (exchange_->paused && exchange_->buffered <= Response::kBufferedBodyLimit / 4) {
      // Cleared under the lock, so one pause leads to one resume. If the limit were 1000 bytes, a
      // transfer paused at 1000 would go on once 250 or fewer are left.
      exchange_->paused = false;
      guard.unlock();
      exchange_->resume();
    }
    return chunk;
  }
  if (exchange_->error) {
    std::string message = *exchange_->error;
    if (!message.starts_with("error ")) message = "error reading response body: " + message;
    return fail(std::move(message));
  }
  return Chunk{Chunk::End, {}};
}

std::size_t Response::buffered_bytes() const {
  std::lock_guard guard(exchange_->lock);
  return exchange_->buffered;
}

Result<std::string> Response::bytes() {
  std::string body;
  while (true) {
    auto chunk = VORN_TRY(next_chunk());
    if (chunk.kind == Chunk::End) return body;
    // A Waiting chunk carries no data and adds nothing, so the loop simply asks again.
    body += chunk.data;
  }
}

Result<json> Response::json_value() {
  auto body = VORN_TRY(bytes());
  auto value = jsonx::parse(body);
  if (!value) return fail("error decoding response body: " + value.error().message);
  return std::move(*value);
}

// A failed transfer and an unreadable body both become null, so a caller cannot tell them from a
// reply whose body is `null`.
json Response::json_or_null() {
  auto value = json_value();
  return value ? std::move(*value) : json(nullptr);
}

// ---------------------------------------------------------------------------------------- the cell

Result<std::shared_ptr<Client>> ClientCell::get() {
  if (ready_.load(std::memory_order_acquire)) return client_;  // set before `ready_`, never changed afterwards
  std::lock_guard guard(lock_);
  // Checked again because another thread may have built the client while this one waited for the
  // lock.
  if (client_) return client_;
  auto built = build_();
  // A failure is not stored, so the next call tries again.
  if (!built) {
    std::string message = built.error().message;
    if (!message.starts_with("http client")) message = "http client: " + message;
    return fail(std::move(message));
  }
  client_ = std::move(*built);
  // Comes after the assignment: a thread that reads true without the lock then also sees the
  // finished pointer.
  ready_.store(true, std::memory_order_release);
  return client_;
}

Result<std::shared_ptr<Client>> http_client() {
  static ClientCell* cell = new ClientCell();  // lives as long as the process
  return cell->get();
}

}  // namespace vorn::net
