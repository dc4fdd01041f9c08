#pragma once
// What a read costs, measured from inside the process: wall and CPU time, memory, the machine's load.
#include <chrono>
#include <ctime>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/timing.hpp"

namespace ocr_bench {

using Clock = std::chrono::steady_clock;

// kB from /proc/self/status ("VmRSS", "VmHWM").
inline long status_kb(std::string_view field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':')
      return std::stol(line.substr(field.size() + 1));
  return -1;
}

// The one-minute load average: the machine is shared, and times taken under load say little.
inline double load_average() {
  double load = -1;
  std::ifstream("/proc/loadavg") >> load;
  return load;
}

// CPU time of this process, all its threads: the measure that a machine busy with other work disturbs
// least.
inline double process_cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

inline double ms_since(Clock::time_point started) {
  return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
}

// A screen without reads counts as 0 ms: its tables keep a number, and the totals sort no NaN.
inline double median(const std::vector<double>& values) { return values.empty() ? 0 : bench::median(values); }

}  // namespace ocr_bench
