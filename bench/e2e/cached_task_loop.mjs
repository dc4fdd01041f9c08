// The cached-task loop both AI client benchmarks run inside a page: 300 `ai_cached` calls answered from a
// stored ai_cache row (after 20 to warm up), each followed by the SQL service's floor (SELECT 1). The
// function runs in the page, so it must not use anything from this module's scope.
import { median, p95 } from '../stats.mjs';

export async function cached_task_loop() {
  const { ai, db } = window.__vorn_test__;
  const parts = ['ja', '今日はいい天気ですね。散歩に行きましょう。', 'B1', true];
  const value = {
    tokens: Array.from({ length: 24 }, (_, i) => ({ t: `語${i}`, r: 'ご', l: `語${i}`, g: `word ${i}`, p: 'noun' })),
    translation: 'The weather is nice today, is it not? Let us go for a walk.',
  };
  await ai.ai_cached('bench.v1', parts, async () => value);
  const key = ai.ai_cache_key('bench.v1', parts);
  while (!(await db.db_select_one('SELECT 1 AS one FROM ai_cache WHERE key = $1', [key])))
    await new Promise((r) => setTimeout(r, 5));
  const miss = () => Promise.reject(new Error('asked the model'));
  const samples = [];
  const floor = [];
  for (let i = 0; i < 320; i++) {
    let t0 = performance.now();
    await ai.ai_cached('bench.v1', parts, miss);
    if (i >= 20) samples.push(performance.now() - t0);
    t0 = performance.now();
    await db.db_select_one('SELECT 1 AS one');
    if (i >= 20) floor.push(performance.now() - t0);
  }
  return { samples, floor };
}

export const ms = (n) => `${n.toFixed(2)} ms`;

/** One line: the loop's median and p95 beside the floor's. */
export const cached_task_line = (label, { samples, floor }) =>
  `${label}: median ${ms(median(samples))}, p95 ${ms(p95(samples))} ` +
  `(${samples.length} calls; the SQL service's floor, SELECT 1: median ${ms(median(floor))}, p95 ${ms(p95(floor))})`;
