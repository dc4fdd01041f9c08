// Hand-run timings of the Encounter popup in Chromium through the loopback backend (not a test):
//   TALVENIX_BIN=build/native/talvenix node bench/e2e/encounter_bench.mjs
// With a library of 10,000 items, prints medians and p95 of: encounter://show heard by the page to the
// quiz painted with its four choices; a digit to the outcome painted; a digit to the change notice of
// the answer's last write (the activity row).
import { Talvenix } from '../../tests/e2e/harness.mjs';
import { start_xvfb } from '../../tests/e2e/x_screen.mjs';
import { summary } from '../stats.mjs';

const RUNS = Number(process.env.RUNS ?? 20);
const ITEMS = 10_000;
const xvfb = start_xvfb();
const app = new Talvenix();
await app.start({ DISPLAY: await xvfb.display });

const stats = (values) => summary(values, { digits: 2 });

try {
  const sql = async (kind, query, values = []) =>
    JSON.parse((await app.ipc(`plugin:sql|${kind}`, { db: 'sqlite:vorn.db', query, values })).body);
  await sql('load');
  await sql(
    'execute',
    `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${ITEMS})
     INSERT INTO items (id, lang, term, term_norm, meaning, status, created_at, updated_at)
     SELECT 'item-' || i, 'en', 'word' || i, 'word' || i, 'meaning ' || i, 'learning', 0, 0 FROM n`,
  );
  await sql(
    'execute',
    `INSERT INTO cards (id, item_id, template, due, stability, difficulty, elapsed_days, scheduled_days,
       learning_steps, reps, lapses, state, last_review, suspended)
     SELECT 'card-' || id, id, 'recognition', 0, 0, 0, 0, 0, 0, 0, 0, 0, NULL, 0 FROM items`,
  );
  await app.ipc('settings_set', { patch: { targetLang: 'en', encounters: { mcToTyped: 1000 } } });
  const main = await app.open('index.html');
  const popup = await app.open('popup.html');
  await popup.setViewportSize({ width: 392, height: 300 });
  await popup.evaluate(async () => {
    window.__bench = { shown: [], changed: [] };
    await window.__VORN__.listen('encounter://show', () => window.__bench.shown.push(performance.now()));
    await window.__VORN__.listen('db://changed', (e) => {
      if (e.payload.source === 'popup')
        window.__bench.changed.push({ at: performance.now(), tables: e.payload.tables });
    });
  });

  const show_ms = [];
  const outcome_ms = [];
  const writes_ms = [];
  for (let i = 0; i < RUNS; i++) {
    const id = `item-${1 + ((i * 487) % ITEMS)}`;
    await main.evaluate((id) => window.__VORN__.invoke('encounter_preview', { itemId: id, form: 'word' }), id);
    // Shown: four choices in the page, then the next frame painted.
    show_ms.push(
      await popup.evaluate(async (n) => {
        while (window.__bench.shown.length <= n) await new Promise((r) => setTimeout(r, 1));
        await new Promise((resolve) => {
          const ready = () => document.querySelectorAll('[data-testid="encounter-quiz"] .line-clamp-2').length === 4;
          if (ready()) return resolve();
          const watch = new MutationObserver(() => ready() && (watch.disconnect(), resolve()));
          watch.observe(document.body, { childList: true, subtree: true });
        });
        await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
        return performance.now() - window.__bench.shown[n];
      }, i),
    );
    // A digit to its outcome painted, and to the last write's change notice.
    const [outcome, writes] = await popup.evaluate(async () => {
      const before = window.__bench.changed.length;
      const start = performance.now();
      window.dispatchEvent(new KeyboardEvent('keydown', { key: '1' }));
      await new Promise((resolve) => {
        const ready = () => document.querySelector('[role="status"]');
        if (ready()) return resolve();
        const watch = new MutationObserver(() => ready() && (watch.disconnect(), resolve()));
        watch.observe(document.body, { childList: true, subtree: true });
      });
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      const painted = performance.now() - start;
      const activity = () => window.__bench.changed.slice(before).find((c) => c.tables.includes('activity'));
      while (!activity()) await new Promise((r) => setTimeout(r, 1));
      return [painted, activity().at - start];
    });
    outcome_ms.push(outcome);
    writes_ms.push(writes);
    await popup.keyboard.press('Escape');
    while (JSON.parse((await app.ipc('plugin:window|is_visible', {}, { window: 'popup' })).body))
      await new Promise((r) => setTimeout(r, 20));
  }
  console.log(`library of ${ITEMS} items`);
  console.log(`encounter://show to the quiz painted with four choices: ${stats(show_ms)}`);
  console.log(`a digit to the outcome painted: ${stats(outcome_ms)}`);
  console.log(`a digit to the answer's last write (activity) announced: ${stats(writes_ms)}`);
} finally {
  await app.stop();
  xvfb.server.kill('SIGTERM');
}
