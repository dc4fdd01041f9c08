// A client built (curl's global set-up runs on the first build) and torn down with transfers still
// running, and the process's one client.
#include "core/runtime.hpp"
#include "net/client_impl.hpp"

namespace vorn::net {

namespace {

std::once_flag global_init_once;
CURLcode global_init_result = CURLE_OK;

}  // namespace

Client::Client() = default;

Client::~Client() {
  if (!impl_) return;
  // Transfers still running end as cancelled; the strand lets go of the last references.
  auto impl = impl_;
  asio::post(impl->strand, [impl] {
    std::vector<CURL*> easies;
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
  curl_multi_setopt(impl.multi.get(), CURLMOPT_SOCKETDATA, client->impl_.get());
  curl_multi_setopt(impl.multi.get(), CURLMOPT_TIMERFUNCTION, &Client::Impl::on_timer);
  curl_multi_setopt(impl.multi.get(), CURLMOPT_TIMERDATA, client->impl_.get());
  return client;
}

Result<std::shared_ptr<Client>> ClientCell::get() {
  if (ready_.load(std::memory_order_acquire)) return client_;  // set before `ready_`, never changed afterwards
  std::lock_guard guard(lock_);
  if (client_) return client_;
  auto built = build_();
  if (!built) {
    std::string message = built.error().message;
    if (!message.starts_with("http client")) message = "http client: " + message;
    return fail(std::move(message));
  }
  client_ = std::move(*built);
  ready_.store(true, std::memory_order_release);
  return client_;
}

Result<std::shared_ptr<Client>> http_client() {
  static ClientCell* cell = new ClientCell();  // lives as long as the process
  return cell->get();
}

}  // namespace vorn::net
