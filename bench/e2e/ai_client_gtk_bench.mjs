// A cached AI task answered from ai_cache through the SQL service in the desktop program (gtk backend)
// on Xvfb. Run by hand, after a build (needs tests/e2e's npm packages):
//   TALVENIX_BIN=build/native/talvenix node bench/e2e/ai_client_gtk_bench.mjs
// The page's own AI client is reached through its test hook, loaded into the running main page from the
// embedded pages (the same modules the page uses). Prints median and p95 of 300 `ai_cached` calls with a
// stored row (after 20 to warm up), beside the SQL service's floor (SELECT 1) measured between them.
import { readdir } from 'node:fs/promises';
import path from 'node:path';
import { Desktop, XServer } from '../../tests/e2e/gtk_harness.mjs';
import { web_dist } from '../../tests/e2e/harness.mjs';
import { cached_task_line, cached_task_loop } from './cached_task_loop.mjs';

const hook = (await readdir(path.join(web_dist, 'assets'))).find((name) => /^harness_hook-.*\.js$/.test(name));
if (!hook) throw new Error(`no test hook in ${web_dist}`);

const server = new XServer();
await server.start();
const app = new Desktop(server);
try {
  await app.start({ settings: { onboarded: true, targetLang: 'ja' } });
  // The control socket sends the function as text, so the loop is spliced in after the hook is loaded.
  const result = await app.evaluate(
    'main',
    `async (hook) => { await import(\`/assets/\${hook}\`); return await (${cached_task_loop})(); }`,
    hook,
  );
  console.log(cached_task_line('cached task from ai_cache (gtk)', result));
} finally {
  await app.stop();
  await server.stop();
}
