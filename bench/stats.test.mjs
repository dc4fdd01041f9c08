// The JavaScript half of the statistics every benchmark shares; the native half reads the same cases.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { describe, it } from 'node:test';
import { quantile, ratio, summary } from './stats.mjs';

const cases = JSON.parse(readFileSync(new URL('./stats_cases.json', import.meta.url), 'utf8'));

const close = (actual, expected, what) => {
  if (expected === null) assert.ok(Number.isNaN(actual), `${what}: ${actual}, expected no figure`);
  else assert.ok(Math.abs(actual - expected) < 1e-9, `${what}: ${actual}, expected ${expected}`);
};

describe('benchmark statistics', () => {
  for (const { name, values, expect } of cases.quantiles) {
    it(`quantile: ${name}`, () => {
      const before = [...values];
      for (const [q, expected] of expect) close(quantile(values, q), expected, `q=${q} of ${values}`);
      assert.deepEqual(values, before, 'the samples keep their order');
    });
  }

  for (const { name, subject, yardstick, expect } of cases.ratios) {
    it(`ratio: ${name}`, () => close(ratio(subject, yardstick), expect, 'ratio'));
  }

  it('a summary gives the median, p95, min and max with their count', () => {
    assert.equal(summary([40, 10, 30, 20]), 'median 25.0 ms, p95 38.5 ms, min 10.0 ms, max 40.0 ms (n=4)');
    assert.equal(
      summary([0.1234], { digits: 3, unit: 's' }),
      'median 0.123 s, p95 0.123 s, min 0.123 s, max 0.123 s (n=1)',
    );
    assert.equal(summary([]), 'no samples');
    // More samples than a function call takes arguments, as a fast page benchmark keeps.
    assert.match(summary(Array.from({ length: 300_000 }, (_, i) => i)), /min 0\.0 ms, max 299999\.0 ms \(n=300000\)$/);
  });
});
