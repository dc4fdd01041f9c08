// Timing of deck generation in Chromium against the service double, run by hand (not a test):
//   TALVENIX_BIN=build/native/talvenix node bench/e2e/deck_generation_bench.mjs [generations]
// The double writes a deck reply one word per piece; for each word, the time from the double handing its
// piece to the socket to the frame after its row entered the dialog's list (the client's partial-parse
// throttle included).
import { summary } from '../stats.mjs';
import {
  PAGES,
  Talvenix,
  double_control,
  invoke_in,
  service_double_env,
  start_double,
} from '../../tests/e2e/harness.mjs';

const generations = Number(process.argv[2] ?? 10);
const WORDS = 10;
const double = await start_double();
const app = new Talvenix();
await app.start(service_double_env(double.ports));
const control = (route, body) => double_control(double.ports, route, body);

function pieces(run) {
  const items = Array.from({ length: WORDS }, (_, i) => ({
    term: `palabra${run}x${i}`,
    meaning: `word ${i}`,
    pos: 'noun',
  }));
  return [
    { text: `{"name":"Bench ${run}","emoji":"⏱️","items":[` },
    ...items.map((item, i) => ({ text: (i > 0 ? ',' : '') + JSON.stringify(item), delay: 150 })),
    { text: ']}' },
  ];
}

try {
  await app.ipc('settings_set', { patch: { onboarded: true, targetLang: 'es', nativeLang: 'en' } });
  // Each word's first arrival over the bridge's socket splits the lag into the native relay and the page.
  const page = await app.open(PAGES.main, {
    prepare: (page) =>
      page.addInitScript(() => {
        const Native = window.WebSocket;
        window.__arrived = new Map();
        window.WebSocket = class extends Native {
          constructor(...args) {
            super(...args);
            this.addEventListener('message', (e) => {
              if (typeof e.data !== 'string') return;
              const now = performance.timeOrigin + performance.now();
              for (const term of e.data.match(/palabra\d+x\d+/g) ?? [])
                if (!window.__arrived.has(term)) window.__arrived.set(term, now);
            });
          }
        };
      }),
  });
  await page.setViewportSize({ width: 1280, height: 860 });
  const start = await invoke_in(page, 'account_start', { email: 'bench@example.com' });
  await invoke_in(page, 'account_verify', { email: 'bench@example.com', code: start.value });
  await page.evaluate(() => (location.hash = '#/decks'));
  const dialog = page.getByRole('dialog', { name: 'Generate a deck with AI' });

  const first = [];
  const every = [];
  const relay = [];
  const inserting = [];
  for (let run = 0; run < generations; run++) {
    await control('clear', {});
    await control('task', { task: 'deck', pieces: pieces(run), times: 1 });
    await page.getByRole('button', { name: 'Generate with AI', exact: true }).click();
    await dialog.getByRole('textbox', { name: 'Theme' }).fill(`bench ${run}`);
    await page.evaluate((words) => {
      window.__inserted = [];
      window.__rows = new Promise((resolve) => {
        const times = [];
        const observer = new MutationObserver(() => {
          const shown = document.querySelectorAll('[data-testid="generated-row"]').length;
          while (times.length < Math.min(shown, words)) {
            const index = times.length;
            times.push(null);
            window.__inserted.push(performance.timeOrigin + performance.now());
            requestAnimationFrame(() => {
              times[index] = performance.timeOrigin + performance.now();
              if (times.length === words && times.every((t) => t !== null)) {
                observer.disconnect();
                resolve(times);
              }
            });
          }
        });
        observer.observe(document.body, { subtree: true, childList: true });
      });
    }, WORDS);
    await dialog.getByRole('button', { name: /^Generate/ }).click();
    const shown = await page.evaluate(() => window.__rows);
    await dialog.getByText('· hover a row to drop it').waitFor({ timeout: 30_000 });
    const [request] = (await control('requests')).filter((r) => r.headers['x-talvenix-task'] === 'deck');
    // writes[0] is the reply's head; word i left with writes[i + 1].
    const lags = shown.map((t, i) => t - request.writes[i + 1]);
    first.push(lags[0]);
    every.push(...lags);
    const arrived = await page.evaluate(
      (run) => Array.from({ length: 10 }, (_, i) => window.__arrived.get(`palabra${run}x${i}`)),
      run,
    );
    relay.push(...arrived.map((t, i) => t - request.writes[i + 1]));
    const inserted = await page.evaluate(() => window.__inserted);
    inserting.push(...inserted.map((t, i) => t - arrived[i]));
    await dialog.getByRole('button', { name: 'Close' }).click();
    await dialog.waitFor({ state: 'detached' });
  }
  console.log(`first word written -> its row shown: ${summary(first)}`);
  console.log(`every word written -> its row shown: ${summary(every)}`);
  console.log(`  of which written -> on the page's socket: ${summary(relay)}`);
  console.log(`  and on the socket -> row in the document: ${summary(inserting)}`);
} finally {
  await app.stop();
  double.child.kill('SIGTERM');
}
