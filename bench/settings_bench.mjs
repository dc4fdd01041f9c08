// The settings page through the program's http backend in Chromium (run by hand, after a build):
//   TALVENIX_BIN=$PWD/build/native/talvenix node bench/settings_bench.mjs [runs]
// Prints the median and p95 of (1) a route change to the page until all twelve sections are in the
// document and a frame was painted, and (2) a switch press until settings.json holds the new value.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { Talvenix } from '../tests/e2e/harness.mjs';

const runs = Number(process.argv[2] ?? 20);
const app = new Talvenix();
await app.start();
await app.ipc('settings_set', { patch: { onboarded: true } });
const page = await app.open('index.html');
await page.getByText('Home').first().waitFor({ timeout: 60_000 });
const stats = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return `median ${s[Math.floor(s.length / 2)].toFixed(1)} ms, p95 ${s[Math.min(s.length - 1, Math.floor(s.length * 0.95))].toFixed(1)} ms`;
};

const route = [];
for (let i = 0; i < runs; i += 1) {
  await page.evaluate(() => (location.hash = '#/'));
  await page.waitForFunction(() => !document.getElementById('about'));
  route.push(
    await page.evaluate(
      () =>
        new Promise((resolve) => {
          const start = performance.now();
          location.hash = '#/settings';
          const poll = () => {
            if (document.querySelectorAll('section[id]').length === 12)
              requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now() - start)));
            else requestAnimationFrame(poll);
          };
          poll();
        }),
    ),
  );
}
console.log(`route change to twelve sections painted: ${stats(route)}`);

const file = path.join(app.folders.config, 'gg.vorn.desktop', 'settings.json');
const freeze = () => JSON.parse(readFileSync(file, 'utf8')).capture?.freeze;
const write = [];
for (let i = 0; i < runs; i += 1) {
  const before = freeze();
  const start = performance.now();
  await page.getByRole('switch', { name: 'Freeze frame' }).click();
  for (;;) {
    let now;
    try {
      now = freeze();
    } catch {
      // mid-rename
    }
    if (now !== undefined && now !== before) break;
    await new Promise((r) => setImmediate(r));
  }
  write.push(performance.now() - start);
}
console.log(`switch to settings.json written (including the click's own round trip): ${stats(write)}`);
await app.stop();
