/*
 * Runs tasks and timers on worker threads that share one io_context, and waiting work on two
 * separate pools so that it does not occupy those workers. Each pool has its own queue and its own
 * thread cap; the background one also lowers its threads' priority. On shutdown the io_context
 * drops handlers not yet started, while the pools finish what is queued.
 */
#include "core/runtime.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "core/log.hpp"
#include "core/thread_priority.hpp"

namespace vorn {

namespace asio = boost::asio;

// Threads are added while every existing one is busy (up to the cap) and leave after a minute idle.
// A pool with a nice value lowers each of its threads once, as it starts.
class BlockingPool {
 public:
  explicit BlockingPool(unsigned max_threads, int nice = 0) : max_threads_(max_threads), nice_(nice) {}
  ~BlockingPool() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    std::unique_lock lock(mutex_);
    // The threads are detached and cannot be joined, so the count is what shows that none still
    // uses this object.
    done_.wait(lock, [&] { return threads_ == 0; });
  }

  void submit(std::function<void()> task) {
    bool start = false;
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(task));
      if (idle_ == 0 && threads_ < max_threads_) {
        // Counted under the lock before the thread exists, so concurrent submits respect the cap
        // and the destructor also waits for a thread that has yet to reach loop.
        ++threads_;
        start = true;
      }
    }
    if (start) std::thread([this] { loop(); }).detach();
    wake_.notify_one();
  }

 private:
  void loop() {
    if (nice_ > 0) {
      if (auto lowered = lower_this_thread_priority(nice_); !lowered)
        log::warn("vorn_lib::runtime", "{}", lowered.error().message);
    }
    std::unique_lock lock(mutex_);
    while (true) {
      ++idle_;
      bool woke = wake_.wait_for(lock, std::chrono::seconds(60), [&] { return stopping_ || !queue_.empty(); });
      --idle_;
      // A timeout with an empty queue retires the thread. When stopping, it leaves only once the
      // queue is empty, so accepted tasks still run.
      if (!woke || (stopping_ && queue_.empty())) break;
      auto task = std::move(queue_.front());
      queue_.pop_front();
      // Released while the task runs, so other threads can take work and the task may submit more.
      // The task must not throw, as nothing here catches it.
      lock.unlock();
      task();
      lock.lock();
    }
    // Notifies with the mutex still held, so the destructor cannot go on and destroy done_ during
    // the call.
    if (--threads_ == 0) done_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::deque<std::function<void()>> queue_;
  unsigned max_threads_;
  int nice_;
  unsigned threads_ = 0, idle_ = 0;
  bool stopping_ = false;
};

// Members are destroyed in reverse order: the pools drain while `io` still exists, so their last
// tasks can still post to it.
struct Runtime::Impl {
  asio::io_context io;
  // Keeps run() from returning when there is no work; without it the workers would exit at once.
  asio::executor_work_guard<asio::io_context::executor_type> guard{io.get_executor()};
  std::vector<std::thread> workers;
  BlockingPool blocking;
  BlockingPool background;
  explicit Impl(unsigned max_blocking) : blocking(max_blocking), background(max_blocking, kReadNice) {}
};

Runtime::Runtime(unsigned workers, unsigned max_blocking) : impl_(std::make_unique<Impl>(max_blocking)) {
  for (unsigned i = 0; i < workers; ++i) impl_->workers.emplace_back([this] { impl_->io.run(); });
}

// Must not run on one of the workers, since a thread cannot join itself.
Runtime::~Runtime() {
  impl_->guard.reset();
  impl_->io.stop();
  for (auto& t : impl_->workers) t.join();
}

void Runtime::spawn(std::function<void()> task) { asio::post(impl_->io, std::move(task)); }

void Runtime::spawn_blocking(std::function<void()> task) { impl_->blocking.submit(std::move(task)); }

void Runtime::spawn_background(std::function<void()> task) { impl_->background.submit(std::move(task)); }

void Runtime::after(std::chrono::milliseconds delay, std::function<void()> task) {
  auto timer = std::make_shared<asio::steady_timer>(impl_->io, delay);
  // The handler holds the timer's shared pointer; otherwise the timer would be destroyed when this
  // function returns, cancelling the wait.
  timer->async_wait([timer, task = std::move(task)](const boost::system::error_code& ec) {
    if (!ec) task();
  });
}

asio::io_context& Runtime::io() { return impl_->io; }

Runtime& runtime() {
  // Deliberately never destroyed: tasks may still run while the process exits.
  static Runtime* instance = new Runtime(std::max(2u, std::thread::hardware_concurrency() / 2));
  return *instance;
}

}  // namespace vorn
