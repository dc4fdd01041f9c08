// The cancellation token callers hand to a wait or an exchange.
#include "net/http.hpp"

#include <map>

namespace vorn::net {

// Keeps a cancelled flag and a table of callbacks in a shared state, so copies of a token that
// share it see the same cancellation. Cancelling empties the table and runs its callbacks once;
// registering later runs the callback at once on the registering thread. A registration refers to
// the state weakly and removes its entry when destroyed.
struct Cancel::State {
  std::mutex lock;
  bool cancelled = false;
  std::uint64_t next_id = 1;
  std::map<std::uint64_t, std::function<void()>> callbacks;
};

struct Cancel::Registration::State {
  std::weak_ptr<Cancel::State> cancel;
};

Cancel::Cancel() : state_(std::make_shared<State>()) {}

void Cancel::cancel() const {
  std::map<std::uint64_t, std::function<void()>> callbacks;
  {
    std::lock_guard guard(state_->lock);
    if (state_->cancelled) return;
    state_->cancelled = true;
    // Taken out under the lock but run after it is released, so a callback may register or drop a
    // registration without deadlock.
    callbacks.swap(state_->callbacks);
  }
  for (auto& [id, callback] : callbacks) callback();
}

bool Cancel::cancelled() const {
  std::lock_guard guard(state_->lock);
  return state_->cancelled;
}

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

}  // namespace vorn::net
