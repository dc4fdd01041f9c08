#pragma once
// A doubtful line's next looks read ahead on the threads of its read that have no line left (a screen of
// a few lines, the last lines of a menu): the line still takes its looks in turn and decides as before,
// but the readings it reaches are ready or under way. Readings it never reaches are wasted.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace tesseract {
class TessBaseAPI;
}

namespace vorn::ocr {

// Tesseract's Recognize on the image set, its result; with `ended`, it stops between words once that is
// set (the line the read was ahead for has ended: what it would read is wasted).
int recognise_unless_ended(tesseract::TessBaseAPI& engine, const std::atomic<bool>* ended = nullptr);

// The most line crops read at one time since the last call.
unsigned most_line_reads_at_once();

// The threads one read keeps busy at once, never more than its line workers: a line worker holds one
// while lines are left for it, a read ahead one while it reads, so engines and memory stay those of the
// line workers.
class ReadThreads {
 public:
  // `lines` to read on up to `threads` line workers, as many started as there are lines.
  ReadThreads(unsigned threads, size_t lines) : free_(unsigned(threads - std::min<size_t>(threads, lines))) {}

  bool try_take() {
    for (unsigned free = free_.load(); free > 0;)
      if (free_.compare_exchange_weak(free, free - 1)) return true;
    return false;
  }
  void give_back() { free_.fetch_add(1); }

 private:
  std::atomic<unsigned> free_;
};

// How many crops have been read ahead in this process, used or not.
std::uint64_t line_reads_ahead();
void count_read_ahead();

// One line's reads ahead, in the order the line may want them. A read gets the flag that says the line
// has ended (it may stop early) and, once it holds its engine, asks `begin` whether the line still wants
// it: a line that reaches a read whose engine is still loading reads it itself rather than wait. A read
// gives nothing when it fails, or when it had no engine and did not begin: it is then put back, and
// the thread that tried it reads ahead no more. A read the line reaches and nobody has made is the
// line's to read.
template <class Reading>
class ReadsAhead {
 public:
  using Read =
      std::function<std::optional<Reading>(const std::atomic<bool>& ended, const std::function<bool()>& begin)>;

  explicit ReadsAhead(ReadThreads& threads) : threads_(threads) {}
  ReadsAhead(const ReadsAhead&) = delete;
  ReadsAhead& operator=(const ReadsAhead&) = delete;
  // Starts no more reads and waits for those under way.
  ~ReadsAhead() {
    ended_.store(true);
    runners_.clear();
  }

  // A read the line may want after those added before; its number.
  size_t add(Read read) {
    std::lock_guard guard(lock_);
    jobs_.push_back({std::move(read)});
    return jobs_.size() - 1;
  }

  // Starts the reads no one has taken on, on as many of the read's threads as are free now.
  void start() {
    std::unique_lock guard(lock_);
    for (size_t n = next_waiting(); n < jobs_.size() && threads_.try_take(); n = next_waiting()) {
      Job* job = &jobs_[n];
      job->state = State::Starting;
      try {
        runners_.emplace_back([this, job] { run(job); });
      } catch (const std::system_error&) {
        job->state = State::Waiting;
        threads_.give_back();
        return;
      }
    }
  }

  // Read `n` is not wanted after all: no thread starts it (one that has, finishes it to no use).
  void drop(size_t n) {
    std::lock_guard guard(lock_);
    if (jobs_[n].state == State::Waiting) jobs_[n].state = State::Taken;
  }

  // What read `n` gave, once it ends; nothing when no thread is reading it (it is the caller's to read
  // now) or it failed. While it runs, the caller reads the next ones no one has taken on rather than
  // wait idle.
  std::optional<Reading> take(size_t n) {
    std::unique_lock guard(lock_);
    auto& job = jobs_[n];
    bool no_engine = false;
    while (job.state == State::Underway) {
      size_t next = no_engine ? jobs_.size() : next_waiting();
      if (next == jobs_.size()) {
        done_.wait(guard);
        continue;
      }
      Job* other = &jobs_[next];
      other->state = State::Starting;
      guard.unlock();
      auto result = read(*other);
      guard.lock();
      no_engine = !finish(*other, std::move(result));
    }
    job.state = State::Taken;
    return std::move(job.result);
  }

 private:
  enum class State {
    Waiting,
    Starting,  // taken on, its engine being got
    Underway,  // being read
    Done,
    Taken,  // by the line: read by it, or its reading handed over
  };
  struct Job {
    Read read;
    State state = State::Waiting;
    std::optional<Reading> result;
  };

  size_t next_waiting() const {
    size_t n = 0;
    while (n < jobs_.size() && jobs_[n].state != State::Waiting) ++n;
    return n;
  }

  std::optional<Reading> read(Job& job) {
    return job.read(ended_, [&] {
      std::lock_guard guard(lock_);
      if (job.state != State::Starting) return false;
      job.state = State::Underway;
      count_read_ahead();
      return true;
    });
  }

  // False where the read did not begin for want of an engine: it waits again.
  bool finish(Job& job, std::optional<Reading> result) {
    if (job.state == State::Taken) return true;  // the line read it meanwhile
    bool begun = job.state == State::Underway;
    job.result = std::move(result);
    job.state = begun ? State::Done : State::Waiting;
    done_.notify_all();
    return begun;
  }

  // One read, then the next no one has taken on while the line goes on; then the thread is given back.
  void run(Job* job) {
    for (;;) {
      auto result = read(*job);  // a job taken on is its runner's alone
      std::lock_guard guard(lock_);
      if (!finish(*job, std::move(result))) break;
      size_t n = next_waiting();
      if (n == jobs_.size() || ended_.load()) break;
      job = &jobs_[n];
      job->state = State::Starting;
    }
    threads_.give_back();
  }

  ReadThreads& threads_;
  std::atomic<bool> ended_{false};
  std::mutex lock_;
  std::condition_variable done_;
  std::deque<Job> jobs_;               // stays where it is as more are added
  std::vector<std::jthread> runners_;  // last: joined first
};

}  // namespace vorn::ocr
