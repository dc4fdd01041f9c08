#pragma once
// The asynchronous runtime: worker threads for tasks and timers, and blocking pools that grow on demand
// for work that waits (capture, OCR, files, archives, network).
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <functional>
#include <memory>

namespace vorn {

class Runtime {
 public:
  explicit Runtime(unsigned workers = 4, unsigned max_blocking = 64);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  void spawn(std::function<void()> task);
  void spawn_blocking(std::function<void()> task);
  // A Lens's read: its threads run at the read's priority (`kReadNice`), below a game at normal
  // priority and level with the pages that draw the Lens.
  void spawn_background(std::function<void()> task);
  void after(std::chrono::milliseconds delay, std::function<void()> task);
  boost::asio::io_context& io();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The process's runtime, created on first use.
Runtime& runtime();

}  // namespace vorn
