#pragma once
// Timing for the hand-run benchmarks: milliseconds of a duration, a step timed n times, and one line
// of median, p95, min and max.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

template <class F>
std::vector<double> repeat(int n, F&& f) {
  std::vector<double> samples;
  for (int i = 0; i < n; ++i) {
    auto started = Clock::now();
    f();
    samples.push_back(ms(Clock::now() - started));
  }
  return samples;
}

inline void report(const char* what, std::vector<double> samples) {
  if (samples.empty()) return;
  std::sort(samples.begin(), samples.end());
  auto at = [&](double q) { return samples[std::min(samples.size() - 1, size_t(q * samples.size()))]; };
  std::printf("%-52s n=%zu median %.3f ms  p95 %.3f ms  min %.3f ms  max %.3f ms\n", what, samples.size(), at(0.5),
              at(0.95), samples.front(), samples.back());
  std::fflush(stdout);
}

}  // namespace bench
