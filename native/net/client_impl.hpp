#pragma once
// What the client's parts share: the owners of curl's handles, the exchange a request fills, and the
// transfer engine that drives curl on the runtime. Only the client's own files include it.
#include <curl/curl.h>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <condition_variable>
#include <deque>
#include <map>

#include "net/http.hpp"

namespace vorn::net {

namespace asio = boost::asio;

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

inline std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

// One request in flight. Curl's callbacks fill it on the client's strand; the caller's thread waits on
// it. `lock` guards the fields below it.
class Exchange : public std::enable_shared_from_this<Exchange> {
 public:
  std::weak_ptr<Client::Impl> client;
  Slist header_list;
  Mime mime;
  std::string body;
  Easy easy;  // declared last: cleaned up before the lists and the form it points to
  char error_buffer[CURL_ERROR_SIZE] = {};
  std::string head_block;  // header lines of the reply being read (1xx replies are skipped)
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

// The transfer engine: curl's multi handle driven on a strand of the runtime, one per client.
struct Client::Impl : std::enable_shared_from_this<Client::Impl> {
  struct Watch {
    explicit Watch(asio::strand<asio::io_context::executor_type>& strand) : descriptor(strand) {}
    asio::posix::stream_descriptor descriptor;
    int wanted = 0;
    bool reading = false, writing = false;
  };

  asio::strand<asio::io_context::executor_type> strand;
  asio::steady_timer timer;
  Multi multi;
  std::map<curl_socket_t, std::shared_ptr<Watch>> watches;
  std::map<CURL*, std::shared_ptr<Exchange>> active;

  explicit Impl(asio::io_context& io) : strand(asio::make_strand(io)), timer(strand) {}
  ~Impl();

  // Everything below runs on the strand.
  void add(std::shared_ptr<Exchange> exchange);
  void remove(CURL* easy, std::optional<std::string> failure);
  void action(curl_socket_t socket, int events);
  void collect();
  void arm(curl_socket_t socket, const std::shared_ptr<Watch>& watch);
  bool current(curl_socket_t socket, const std::shared_ptr<Watch>& watch) const;

  // Curl's multi callbacks: which sockets to watch, and when to call back without socket activity.
  static int on_socket(CURL*, curl_socket_t socket, int what, void* user, void*);
  static int on_timer(CURLM*, long timeout_ms, void* user);
};

// Curl's easy callbacks that read the reply into its exchange: the head's lines, then the body.
size_t on_header(char* data, size_t size, size_t count, void* user);
size_t on_data(char* data, size_t size, size_t count, void* user);

}  // namespace vorn::net
