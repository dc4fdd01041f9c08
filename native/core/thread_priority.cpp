/*
 * Reads and raises Linux nice values, for the calling thread or for the threads listed in a
 * process's /proc task folder. Both ways of lowering end in `lower`, which reads the current value
 * first and writes only to make it greater, so a repeated call changes nothing.
 */
#include "core/thread_priority.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace vorn {

namespace {

// PRIO_PROCESS with a thread's id names that one thread on Linux, not its whole process.
Result<int> nice_of(id_t thread) {
  // -1 is a valid nice value as well as getpriority's error return, so errno is cleared first and
  // tells the two apart.
  errno = 0;
  int nice = getpriority(PRIO_PROCESS, thread);
  if (nice == -1 && errno != 0) return fail(std::string("cannot read the thread's priority: ") + std::strerror(errno));
  return nice;
}

// A thread that ended meanwhile (another process's) has nothing left to lower.
Status lower(id_t thread, int nice) {
  errno = 0;
  int now = getpriority(PRIO_PROCESS, thread);
  if (now == -1 && errno == ESRCH) return ok();
  if (now == -1 && errno != 0) return fail(std::string("cannot read the thread's priority: ") + std::strerror(errno));
  // A greater nice means a lower priority: a thread at 5 asked for 1 stays at 5, one at 0 goes to
  // 1.
  if (now >= nice) return ok();
  if (setpriority(PRIO_PROCESS, thread, nice) != 0 && errno != ESRCH)
    return fail(std::string("cannot lower the thread's priority: ") + std::strerror(errno));
  return ok();
}

}  // namespace

Result<int> this_thread_nice() { return nice_of(static_cast<id_t>(gettid())); }

Status lower_this_thread_priority(int nice) { return lower(static_cast<id_t>(gettid()), nice); }

Status take_read_priority() { return lower_this_thread_priority(kReadNice); }

Status lower_process_priority(int pid, int nice) {
  namespace fs = std::filesystem;
  auto trouble = [&](const std::error_code& ec) {
    return fail("cannot list the threads of process " + std::to_string(pid) + ": " + ec.message());
  };
  std::error_code ec;
  fs::directory_iterator threads(fs::path("/proc") / std::to_string(pid) / "task", ec);
  // A process already gone fails here, whereas a thread that ends during the walk is passed over
  // by `lower`.
  if (ec) return trouble(ec);
  for (fs::directory_iterator end; threads != end; threads.increment(ec)) {
    if (ec) return trouble(ec);
    VORN_CHECK(lower(static_cast<id_t>(std::stoul(threads->path().filename().string())), nice));
  }
  return ok();
}

}  // namespace vorn
