#pragma once
// Timing for the hand-run benchmarks: milliseconds of a duration, a step timed n times, and the same
// figures bench/stats.mjs gives the JavaScript ones. A quantile interpolates linearly between the two
// samples around rank (n - 1) * q, so the median of an even count is the mean of the middle two.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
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

// The q-quantile (0 <= q <= 1) of the samples; NaN without samples.
inline double quantile(std::vector<double> samples, double q) {
  if (samples.empty()) return std::numeric_limits<double>::quiet_NaN();
  std::sort(samples.begin(), samples.end());
  const double rank = static_cast<double>(samples.size() - 1) * q;
  const size_t low = static_cast<size_t>(std::floor(rank));
  const size_t high = std::min(low + 1, samples.size() - 1);
  return samples[low] + (rank - static_cast<double>(low)) * (samples[high] - samples[low]);
}

inline double median(std::vector<double> samples) { return quantile(std::move(samples), 0.5); }
inline double p95(std::vector<double> samples) { return quantile(std::move(samples), 0.95); }

// How many times the yardstick's median the subject's median is: the figure that survives a busy machine.
inline double ratio(std::vector<double> subject, std::vector<double> yardstick) {
  return median(std::move(subject)) / median(std::move(yardstick));
}

inline void report(const char* what, const std::vector<double>& samples) {
  if (samples.empty()) return;
  const auto [min, max] = std::minmax_element(samples.begin(), samples.end());
  std::printf("%-52s n=%zu median %.3f ms  p95 %.3f ms  min %.3f ms  max %.3f ms\n", what, samples.size(),
              median(samples), p95(samples), *min, *max);
  std::fflush(stdout);
}

}  // namespace bench
