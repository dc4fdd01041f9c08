// The figures every hand-run benchmark prints, by one formula so that two benches' figures compare
// (bench/timing.hpp computes the same for the native ones). A quantile interpolates linearly between
// the two samples around its rank: with n sorted samples, q falls at rank (n - 1) * q, so the median
// of an even count is the mean of the middle two, and p95 of 20 samples lies just past the 19th.
// A machine shared with other work makes absolute times drift; a ratio to a yardstick timed in the
// same run does not.

/** The q-quantile (0 <= q <= 1) of a list of numbers; NaN for an empty list. */
export function quantile(values, q) {
  if (values.length === 0) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  const rank = (sorted.length - 1) * q;
  const low = Math.floor(rank);
  const high = Math.min(low + 1, sorted.length - 1);
  return sorted[low] + (rank - low) * (sorted[high] - sorted[low]);
}

export const median = (values) => quantile(values, 0.5);
export const p95 = (values) => quantile(values, 0.95);

/** How many times the yardstick's median the subject's median is. */
export const ratio = (subject, yardstick) => median(subject) / median(yardstick);

/**
 * "median …, p95 …, min …, max … (n=…)" of a list of samples, each figure with `digits` decimals and
 * `unit` after it.
 */
export function summary(values, options) {
  if (values.length === 0) return 'no samples';
  const f = (x) => figure(x, options);
  // Not Math.min(...values): a fast page benchmark keeps more samples than a call takes arguments.
  const [min, max] = values.reduce(([lo, hi], x) => [Math.min(lo, x), Math.max(hi, x)], [Infinity, -Infinity]);
  return `median ${f(median(values))}, p95 ${f(p95(values))}, min ${f(min)}, max ${f(max)} (n=${values.length})`;
}

/** "label: summary" on the console. */
export function report(label, values, options) {
  console.log(`${label}: ${summary(values, options)}`);
}

function figure(x, { digits = 1, unit = 'ms' } = {}) {
  return `${x.toFixed(digits)}${unit ? ` ${unit}` : ''}`;
}
