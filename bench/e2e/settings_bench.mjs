// The settings page through the program's http backend in Chromium (run by hand, after a build):
//   TALVENIX_BIN=$PWD/build/native/talvenix node bench/e2e/settings_bench.mjs [runs]
// Prints the median and p95 of (1) a route change to the page until all twelve sections are in the
// document and a frame was painted, and (2) a switch press until settings.json holds the new value,
// from Playwright's click and from the page's own input event, split at the moment the page sent the
// settings_set request.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { Talvenix } from '../../tests/e2e/harness.mjs';
import { summary } from '../stats.mjs';

const runs = Number(process.argv[2] ?? 20);
const app = new Talvenix();
await app.start();
await app.ipc('settings_set', { patch: { onboarded: true } });
const page = await app.open('index.html');
await page.getByText('Home').first().waitFor({ timeout: 60_000 });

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
console.log(`route change to twelve sections painted: ${summary(route)}`);

const file = path.join(app.folders.config, 'gg.vorn.desktop', 'settings.json');
const freeze = () => JSON.parse(readFileSync(file, 'utf8')).capture?.freeze;
// Times on one clock: the page's and this process's high-resolution times are both offsets from the
// wall clock at their origin.
const wall = () => performance.timeOrigin + performance.now();
await page.evaluate(() => {
  window.__bench_input__ = [];
  window.__bench_fetch__ = [];
  document.addEventListener('click', (e) => window.__bench_input__.push(performance.timeOrigin + e.timeStamp), true);
  const fetch = window.fetch;
  window.fetch = (url, init) => {
    if (String(url).includes('settings_set')) window.__bench_fetch__.push(performance.timeOrigin + performance.now());
    return fetch(url, init);
  };
});
const ipc = [];
page.on('requestfinished', (request) => {
  if (!request.url().includes('/__ipc/settings_set')) return;
  const t = request.timing();
  ipc.push({ sent: t.startTime + Math.max(0, t.requestStart), answered: t.startTime + t.responseEnd });
});
const write = [];
const from_input = [];
const input_to_fetch = [];
const input_to_send = [];
const send_to_file = [];
for (let i = 0; i < runs; i += 1) {
  const before = freeze();
  ipc.length = 0;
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
  const written = wall();
  write.push(performance.now() - start);
  const [inputs, fetches] = await page.evaluate(() => [
    window.__bench_input__.splice(0),
    window.__bench_fetch__.splice(0),
  ]);
  const input = inputs.at(-1);
  if (fetches.length) input_to_fetch.push(fetches[0] - input);
  from_input.push(written - input);
  await page.waitForFunction(() => true); // lets the request's finished event arrive
  for (let tries = 0; !ipc.length && tries < 100; tries += 1) await new Promise((r) => setTimeout(r, 10));
  if (ipc.length) {
    input_to_send.push(ipc[0].sent - input);
    send_to_file.push(written - ipc[0].sent);
  }
}
console.log(`switch to settings.json written (including the click's own round trip): ${summary(write)}`);
console.log(`  from the page's input event: ${summary(from_input)}`);
if (input_to_send.length) {
  console.log(`  input event to the page's fetch call: ${summary(input_to_fetch)}`);
  console.log(`  input event to settings_set on the wire: ${summary(input_to_send)}`);
  console.log(`  settings_set on the wire to the file seen here: ${summary(send_to_file)}`);
}
await app.stop();
