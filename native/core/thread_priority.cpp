#include "core/thread_priority.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vorn {

// PRIO_PROCESS with a thread's id names that one thread on Linux, not its whole process.
Result<int> this_thread_nice() {
  errno = 0;
  int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  if (nice == -1 && errno != 0) return fail(std::string("cannot read the thread's priority: ") + std::strerror(errno));
  return nice;
}

Status lower_this_thread_priority(int nice) {
  if (VORN_TRY(this_thread_nice()) >= nice) return ok();
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice) != 0)
    return fail(std::string("cannot lower the thread's priority: ") + std::strerror(errno));
  return ok();
}

}  // namespace vorn
