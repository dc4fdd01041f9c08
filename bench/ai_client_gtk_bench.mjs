// A cached AI task answered from ai_cache through the SQL service in the desktop program (gtk backend)
// on Xvfb. Run by hand, after a build (needs tests/e2e's npm packages):
//   TALVENIX_BIN=build/native/talvenix node bench/ai_client_gtk_bench.mjs
// The page's own AI client is reached through its test hook, loaded into the running main page from the
// embedded pages (the same modules the page uses). Prints median and p95 of 300 `ai_cached` calls with a
// stored row (after 20 to warm up), beside the SQL service's floor (SELECT 1) measured between them.
import { readdir } from 'node:fs/promises';
import path from 'node:path';
import { Desktop, XServer } from '../tests/e2e/gtk_harness.mjs';
import { web_dist } from '../tests/e2e/harness.mjs';

const at = (values, p) => [...values].sort((a, b) => a - b)[Math.floor(p * (values.length - 1))];
const hook = (await readdir(path.join(web_dist, 'assets'))).find((name) => /^harness_hook-.*\.js$/.test(name));
if (!hook) throw new Error(`no test hook in ${web_dist}`);

const server = new XServer();
await server.start();
const app = new Desktop(server);
try {
  await app.start({ settings: { onboarded: true, targetLang: 'ja' } });
  const result = await app.evaluate(
    'main',
    async (hook) => {
      await import(`/assets/${hook}`);
      const { ai, db } = window.__vorn_test__;
      const parts = ['ja', '今日はいい天気ですね。散歩に行きましょう。', 'B1', true];
      const value = {
        tokens: Array.from({ length: 24 }, (_, i) => ({ t: `語${i}`, r: 'ご', l: `語${i}`, g: `word ${i}`, p: 'noun' })),
        translation: 'The weather is nice today, is it not? Let us go for a walk.',
      };
      await ai.ai_cached('bench.v1', parts, async () => value);
      const key = ai.ai_cache_key('bench.v1', parts);
      while (!(await db.db_select_one('SELECT 1 AS one FROM ai_cache WHERE key = $1', [key]))) await new Promise((r) => setTimeout(r, 5));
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
    },
    hook,
  );
  const ms = (n) => `${n.toFixed(2)} ms`;
  console.log(
    `cached task from ai_cache (gtk): median ${ms(at(result.samples, 0.5))}, p95 ${ms(at(result.samples, 0.95))} ` +
      `(${result.samples.length} calls; SELECT 1: median ${ms(at(result.floor, 0.5))}, p95 ${ms(at(result.floor, 0.95))})`,
  );
} finally {
  await app.stop();
  await server.stop();
}
