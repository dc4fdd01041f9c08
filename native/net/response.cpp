// The reply: curl's callbacks read its head and body into the exchange, and the caller takes them
// out, the body piece by piece with the transfer paused while the reader is behind.
#include "net/client_impl.hpp"

namespace vorn::net {

// Curl's callbacks run on the client's strand and fill the exchange, while Response's methods
// empty it on the reader's thread; the exchange's lock and `changed` join the two sides. Header
// lines gather in `pending_headers` and are published together with the status at the blank line.
// Body pieces queue in `chunks`, counted by `buffered`, which decides when on_data pauses and when
// next_chunk resumes. The whole-body readers are built on next_chunk, so they use up the body and
// return only what has not been taken before.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    // A new status line begins a new head, so the fields of an interim reply do not leak into the
    // final one.
    exchange->pending_headers.clear();
    return line.size();
  }
  if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_easy_getinfo(exchange->easy.get(), CURLINFO_RESPONSE_CODE, &status);
    // An interim head such as 103 ends in a blank line too; it must not wake `send`, so its fields
    // are dropped below.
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
    auto trim = [](std::string_view v) {
      while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
      while (!v.empty() && (v.back() == '\r' || v.back() == '\n' || v.back() == ' ' || v.back() == '\t'))
        v.remove_suffix(1);
      return v;
    };
    // Splits at the first colon only: "X-Time: 10:30" becomes "x-time" and "10:30". Names are
    // stored in lower case because `header` compares them with a lower-cased name.
    exchange->pending_headers.emplace_back(lower(trim(line.substr(0, colon))),
                                           std::string(trim(line.substr(colon + 1))));
  }
  // Curl ends the transfer when the count differs from the line's size, so a line without a colon
  // is skipped but still counted in full.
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
      return CURL_WRITEFUNC_PAUSE;
    }
    // The limit is tested before the piece is added, so one piece may overshoot it: with one byte
    // less than 4 MiB held, 16 KiB more still go in and the next piece pauses.
    exchange->chunks.emplace_back(data, length);
    exchange->buffered += length;
  }
  exchange->changed.notify_all();
  return length;
}

Response::Response(std::shared_ptr<Exchange> exchange) : exchange_(std::move(exchange)) {}
Response::Response(Response&&) noexcept = default;
Response& Response::operator=(Response&& other) noexcept {
  if (this != &other) {
    // The old exchange is dropped first, or its transfer would run on without a reader.
    abort();
    exchange_ = std::move(other.exchange_);
  }
  return *this;
}
Response::~Response() { abort(); }

void Response::abort() {
  // Null after a move, when there is nothing left to drop.
  if (!exchange_) return;
  bool done;
  {
    std::lock_guard guard(exchange_->lock);
    done = exchange_->finished;
  }
  // Called after the guard's block has ended, since Exchange::abort takes the same lock.
  if (!done) exchange_->abort();
}

int Response::status() const {
  std::lock_guard guard(exchange_->lock);
  return exchange_->status;
}

const Headers& Response::headers() const { return exchange_->headers; }  // fixed once the head is in

std::optional<std::string> Response::header(std::string_view name) const {
  std::string wanted = lower(name);
  for (const auto& [key, value] : exchange_->headers)
    if (key == wanted) return value;
  return std::nullopt;
}

Result<Response::Chunk> Response::next_chunk(std::chrono::steady_clock::time_point until) {
  std::unique_lock guard(exchange_->lock);
  auto ready = [&] { return !exchange_->chunks.empty() || exchange_->finished; };
  if (until == std::chrono::steady_clock::time_point::max()) {
    exchange_->changed.wait(guard, ready);
  } else if (!exchange_->changed.wait_until(guard, until, ready)) {
    return Chunk{Chunk::Waiting, {}};
  }
  // Queued data goes out before the error or the end is looked at, so bytes that came in before a
  // failure still reach the reader.
  if (!exchange_->chunks.empty()) {
    Chunk chunk{Chunk::Data, std::move(exchange_->chunks.front())};
    exchange_->chunks.pop_front();
    exchange_->buffered -= chunk.data.size();
    // Resume once a quarter of the limit is left, so the transfer does not pause for every piece.
    if (exchange_->paused && exchange_->buffered <= Response::kBufferedBodyLimit / 4) {
      // Cleared under the lock, so one pause leads to one resume. With the 4 MiB limit this
      // happens at 1 MiB or less.
      exchange_->paused = false;
      guard.unlock();
      exchange_->resume();
    }
    return chunk;
  }
  if (exchange_->error) {
    // Copied, not moved, so further calls fail with the same message.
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
    // Without a deadline there is no `Waiting`, so whatever is not the end is data.
    if (chunk.kind == Chunk::End) return body;
    body += chunk.data;
  }
}

Result<json> Response::json_value() {
  auto body = VORN_TRY(bytes());
  auto value = jsonx::parse(body);
  if (!value) return fail("error decoding response body: " + value.error().message);
  return std::move(*value);
}

json Response::json_or_null() {
  auto value = json_value();
  return value ? std::move(*value) : json(nullptr);
}

}  // namespace vorn::net
