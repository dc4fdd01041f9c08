#pragma once
// Runs jobs one at a time, in the order given, on the runtime's blocking pool. A queue holds a pool
// thread only while it has work, so statements waiting on another window's lock never stall the
// runtime's workers.
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "core/runtime.hpp"

namespace vorn::sql {

class SerialQueue {
 public:
  explicit SerialQueue(Runtime& runtime) : state_(std::make_shared<State>(runtime)) {}

  void push(std::function<void()> job) {
    bool start = false;
    {
      std::lock_guard guard(state_->lock);
      state_->jobs.push_back(std::move(job));
      start = !state_->running;
      state_->running = true;
    }
    if (start) state_->runtime.spawn_blocking([state = state_] { drain(*state); });
  }

 private:
  struct State {
    explicit State(Runtime& r) : runtime(r) {}
    Runtime& runtime;
    std::mutex lock;  // guards jobs and running
    std::deque<std::function<void()>> jobs;
    bool running = false;
  };

  static void drain(State& state) {
    while (true) {
      std::function<void()> job;
      {
        std::lock_guard guard(state.lock);
        if (state.jobs.empty()) {
          state.running = false;
          return;
        }
        job = std::move(state.jobs.front());
        state.jobs.pop_front();
      }
      job();
    }
  }

  std::shared_ptr<State> state_;
};

}  // namespace vorn::sql
