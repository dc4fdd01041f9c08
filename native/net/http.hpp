#pragma once
// The process's one HTTP client: libcurl's multi interface driven by the asynchronous runtime, one
// connection pool shared by every caller. Callers block on their own thread (the blocking pool) while
// the transfers run on the runtime; a Cancel token stops a wait or an exchange at once.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace vorn::net {

// A shared cancellation signal. Copies share one state; callbacks run once, on the cancelling thread.
class Cancel {
 public:
  Cancel();
  void cancel() const;
  bool cancelled() const;

  // Runs `callback` when cancelled (at once when already cancelled). The registration ends when the
  // returned handle is destroyed; after that the callback is not called.
  class Registration {
   public:
    Registration() = default;
    Registration(Registration&&) noexcept = default;
    Registration& operator=(Registration&&) noexcept = default;
    ~Registration();

   private:
    friend class Cancel;
    struct State;
    std::shared_ptr<void> state_;
    std::uint64_t id_ = 0;
  };
  [[nodiscard]] Registration on_cancel(std::function<void()> callback) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Part {
  std::string name;
  std::optional<std::string> file_name;
  std::optional<std::string> content_type;
  std::string data;
};

struct Bytes {
  std::string data;
  std::string content_type = "application/octet-stream";
};

// No body, a JSON value (compact, members in byte order at every depth, content type JSON), bytes,
// or a multipart form.
using Body = std::variant<std::monostate, json, Bytes, std::vector<Part>>;

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;
  Body body;
  // One limit over the whole exchange: connecting, sending, the head and the whole body.
  std::chrono::milliseconds limit{30'000};
  // False: straight to the host, whatever the *_proxy variables say (for services beside the program).
  bool use_proxy = true;
};

class Exchange;

// A reply whose head has arrived; its body arrives behind it. Dropping it drops the exchange and its
// connection when the body has not ended.
class Response {
 public:
  explicit Response(std::shared_ptr<Exchange> exchange);
  Response(Response&&) noexcept;
  Response& operator=(Response&&) noexcept;
  ~Response();

  int status() const;
  bool success() const { return status() >= 200 && status() < 300; }
  const Headers& headers() const;
  // The first header of that name, compared without case.
  std::optional<std::string> header(std::string_view name) const;

  // The whole body ("error reading response body: …" when it fails or the limit ends it).
  Result<std::string> bytes();
  // The whole body as JSON ("error decoding response body: …" when it is not JSON).
  Result<json> json_value();
  // The whole body as JSON, or null when it cannot be read or is not JSON.
  json json_or_null();

  // The next piece of the body as it arrives: data, the end, or `Waiting` when `until` passed first
  // (the caller's own timer; the exchange goes on).
  struct Chunk {
    enum Kind { Data, End, Waiting } kind;
    std::string data;
  };
  Result<Chunk> next_chunk(std::chrono::steady_clock::time_point until = std::chrono::steady_clock::time_point::max());

  // Body bytes received and not yet taken by `next_chunk`. A reader that falls behind holds at most
  // about `kBufferedBodyLimit` of them: the transfer pauses there and goes on once the reader caught up.
  std::size_t buffered_bytes() const;
  static constexpr std::size_t kBufferedBodyLimit = 4u << 20;

  // Drops the exchange now (also what the destructor does for an unfinished body).
  void abort();

 private:
  std::shared_ptr<Exchange> exchange_;
};

class Client {
 public:
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Sends the request and waits for the reply's head. Failures: "builder error: …" (nothing sent),
  // "error sending request: …" (connect, name, TLS, the limit, cancelled before the head).
  Result<Response> send(Request request, const Cancel& cancel = Cancel());

  struct Impl;

 private:
  Client();  // made by build_client
  std::shared_ptr<Impl> impl_;
  friend Result<std::shared_ptr<Client>> build_client();
};

// Builds a client (connect 10 s, idle connections dropped after 90 s, TCP keep-alive 30 s, system CAs
// and *_proxy variables, no redirects, http and https only).
Result<std::shared_ptr<Client>> build_client();

// A cell that builds its client once: racing callers wait for one build; a failed build fails that
// call with "http client: {cause}" and the next call builds again.
class ClientCell {
 public:
  using Builder = std::function<Result<std::shared_ptr<Client>>()>;
  explicit ClientCell(Builder build = build_client) : build_(std::move(build)) {}
  Result<std::shared_ptr<Client>> get();

 private:
  Builder build_;
  std::mutex lock_;
  std::shared_ptr<Client> client_;
  std::atomic<bool> ready_{false};
};

// The process's client, built on first use.
Result<std::shared_ptr<Client>> http_client();

// The standard reason phrase of a status, or "<unknown status code>".
std::string_view reason_phrase(int status);

// Scheme and host of an absolute http(s) URL as the client reads it (host lower-cased, IPv6 without
// brackets); nullopt when it is not one (a NUL inside counts as not one: curl would read up to it).
struct UrlParts {
  std::string scheme;
  std::string host;
};
std::optional<UrlParts> parse_url(std::string_view url);

// 127.0.0.0/8, ::1 and localhost.
bool is_loopback_host(std::string_view host);

}  // namespace vorn::net
