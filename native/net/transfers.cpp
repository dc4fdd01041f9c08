// The transfer engine: curl's multi handle fed with socket readiness and timeouts on the client's strand,
// finished transfers handed back to their exchanges.
#include "net/client_impl.hpp"

namespace vorn::net {

// Drives curl's multi handle from the strand: curl tells on_socket and on_timer what to wait for,
// asio waits, and each wake-up goes through `action` back into curl and then to `collect`, which
// ends finished transfers. `active` keeps an exchange alive while curl works on its handle, and
// `watches` holds one descriptor per socket that curl still owns. Neither map has a lock, so
// callers on other threads post to the strand, as resume and abort do. Handlers hold a shared
// pointer to the client, so it cannot go away under a pending wait.
Client::Impl::~Impl() {
  for (auto& [easy, exchange] : active) {
    curl_multi_remove_handle(multi.get(), easy);
    exchange->finish("error sending request: the client is gone");
  }
  active.clear();
  multi.reset();  // closes the pooled sockets, reporting each to on_socket while `watches` still lives
  // A descriptor closes its socket when destroyed; releasing it prevents a second close of a
  // number the system may have given out again.
  for (auto& [socket, watch] : watches) watch->descriptor.release();
}

void Client::Impl::add(std::shared_ptr<Exchange> exchange) {
  CURL* easy = exchange->easy.get();
  {
    std::lock_guard guard(exchange->lock);
    if (exchange->finished) return;  // cancelled before it started
  }
  // Holds the handle, body and header list that curl points into for as long as the transfer runs.
  active.emplace(easy, exchange);
  if (curl_multi_add_handle(multi.get(), easy) != CURLM_OK) {
    active.erase(easy);
    exchange->finish("error sending request: the transfer could not start");
  }
}

void Client::Impl::remove(CURL* easy, std::optional<std::string> failure) {
  auto it = active.find(easy);
  // Makes a second removal harmless, for example a cancel that reaches the strand after the
  // transfer has completed.
  if (it == active.end()) return;
  // Copied before the erase, which may drop the last other owner while the handle is still needed
  // below.
  auto exchange = it->second;
  active.erase(it);
  curl_multi_remove_handle(multi.get(), easy);
  exchange->finish(std::move(failure));
}

void Client::Impl::action(curl_socket_t socket, int events) {
  int running = 0;
  curl_multi_socket_action(multi.get(), socket, events, &running);
  // Curl reports finished transfers only through its message queue, so it is read after each step.
  collect();
}

void Client::Impl::collect() {
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    CURL* easy = message->easy_handle;
    // Taken out of the message now, because removing the handle makes the message invalid.
    CURLcode code = message->data.result;
    auto it = active.find(easy);
    if (it == active.end()) continue;
    std::optional<std::string> failure;
    if (code != CURLE_OK) {
      auto& exchange = *it->second;
      std::string cause = exchange.error_buffer[0] ? exchange.error_buffer : curl_easy_strerror(code);
      // The connect limit and the whole limit both end in this code; the fixed text replaces
      // curl's, which contains varying times.
      if (code == CURLE_OPERATION_TIMEDOUT) cause = "operation timed out";
      bool head;
      {
        std::lock_guard guard(exchange.lock);
        head = exchange.head_done;
      }
      failure = (head ? "error reading response body: " : "error sending request: ") + cause;
    }
    remove(easy, std::move(failure));
  }
}

void Client::Impl::arm(curl_socket_t socket, const std::shared_ptr<Watch>& watch) {
  auto self = shared_from_this();
  // A wait fires once, and the flag stops a second one from being queued when curl reports the
  // same socket again. CURL_POLL_INOUT has both bits, so it starts a read and a write wait.
  if ((watch->wanted & CURL_POLL_IN) && !watch->reading) {
    watch->reading = true;
    watch->descriptor.async_wait(asio::posix::stream_descriptor::wait_read,
                                 asio::bind_executor(strand, [self, socket, watch](boost::system::error_code ec) {
                                   watch->reading = false;
                                   if (ec || !self->current(socket, watch)) return;
                                   self->action(socket, CURL_CSELECT_IN);
                                   // The action may have closed the socket or changed what curl
                                   // wants, so both are looked at again before the next wait.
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

bool Client::Impl::current(curl_socket_t socket, const std::shared_ptr<Watch>& watch) const {
  auto it = watches.find(socket);
  // The number alone is not enough: if socket 7 is closed and a new connection gets 7, the new
  // watch differs and a late handler of the old one does nothing.
  return it != watches.end() && it->second == watch;
}

int Client::Impl::on_socket(CURL*, curl_socket_t socket, int what, void* user, void*) {
  auto* impl = static_cast<Impl*>(user);
  if (what == CURL_POLL_REMOVE) {
    if (auto it = impl->watches.find(socket); it != impl->watches.end()) {
      it->second->descriptor.release();  // curl closes the socket itself
      impl->watches.erase(it);
    }
    return 0;
  }
  auto& watch = impl->watches[socket];
  if (!watch) {
    watch = std::make_shared<Watch>(impl->strand);
    boost::system::error_code ec;
    watch->descriptor.assign(socket, ec);
    if (ec) {
      // Takes the new entry out again, so no watch without a descriptor stays in the map.
      impl->watches.erase(socket);
      return -1;
    }
  }
  // Going from INOUT to IN does not cancel a pending write wait; it fires once more and `arm` then
  // does not renew it.
  watch->wanted = what;
  impl->arm(socket, watch);
  return 0;
}

int Client::Impl::on_timer(CURLM*, long timeout_ms, void* user) {
  auto* impl = static_cast<Impl*>(user);
  if (timeout_ms < 0) {
    impl->timer.cancel();
    return 0;
  }
  // Setting the expiry cancels the earlier wait, so only curl's latest timeout counts. A timeout
  // of 0 also goes through the timer, because curl must not be called from inside its own
  // callback.
  impl->timer.expires_after(std::chrono::milliseconds(timeout_ms));
  auto self = impl->shared_from_this();
  impl->timer.async_wait(asio::bind_executor(impl->strand, [self](boost::system::error_code ec) {
    if (!ec) self->action(CURL_SOCKET_TIMEOUT, 0);
  }));
  return 0;
}

void Exchange::resume() {
  auto owner = client.lock();
  if (!owner) return;
  auto self = shared_from_this();
  asio::post(owner->strand, [owner, self] {
    CURL* easy = self->easy.get();
    if (!owner->active.contains(easy)) return;  // finished or dropped meanwhile
    curl_easy_pause(easy, CURLPAUSE_CONT);      // may hand over held data at once, or end the transfer
    // Continuing may finish the transfer outside `action`, so the queue is read here as well.
    owner->collect();
  });
}

void Exchange::abort() {
  auto owner = client.lock();
  if (!owner) return finish("error sending request: the client is gone");
  auto self = shared_from_this();
  asio::post(owner->strand, [owner, self] {
    owner->remove(self->easy.get(), "cancelled");
    self->finish("cancelled");
  });
  // The caller stops waiting at once; the strand drops the transfer and its connection.
  std::lock_guard guard(lock);
  // An outcome that is already set stays. Otherwise the message gets its full prefix here, which
  // `send` and next_chunk pass on unchanged.
  if (!finished) {
    finished = true;
    error = head_done ? "error reading response body: cancelled" : "error sending request: cancelled";
  }
  changed.notify_all();
}

}  // namespace vorn::net
