// Run by hand: TALVENIX_BIN=build/native/talvenix node bench/e2e/phone_sync_bench.mjs
// Through the http backend in Chromium, signed in to the service double:
// - the first phone-sync run over 10,000 words, 20,000 cards and 50,000 reviews: from the switch's click
//   to the outbox drained and the double holding every record; the number of exchanges;
// - during that run, review answers in the main window: the key press to the next card painted.
import { summary } from '../stats.mjs';
import {
  PAGES,
  Talvenix,
  double_control,
  invoke_in,
  service_double_env,
  start_double,
} from '../../tests/e2e/harness.mjs';

const WORDS = 10_000;
const double = await start_double();
const control = (route, body) => double_control(double.ports, route, body);
const app = new Talvenix();
await app.start(service_double_env(double.ports));

const sql = (kind, query, values, window) => app.sql(kind, query, values, window);

async function seed() {
  const now = Date.now();
  await sql(
    'execute',
    `WITH RECURSIVE seq(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM seq WHERE i < $1)
     INSERT INTO items (id, lang, term, term_norm, meaning, context, created_at, updated_at)
     SELECT 'w' || i, 'ja', '語' || i, '語' || i, 'meaning of word ' || i, 'A line where word ' || i || ' was seen', $2 + i, $2 + i FROM seq`,
    [WORDS, now - WORDS - 1_000_000],
  );
  // Production cards (typed answers) are due later: the review keys below answer recognition cards.
  await sql(
    'execute',
    `INSERT INTO cards (id, item_id, template, due, stability, difficulty, reps, state, last_review)
     SELECT 'c' || t.n || '-' || items.id, items.id, t.template, $1 + (t.n - 1) * 30 * 86400000, 3.5, 5.2, 4, 2, $1 - 86400000
     FROM items, (SELECT 1 AS n, 'recognition' AS template UNION ALL SELECT 2, 'production') AS t`,
    [now],
  );
  await sql(
    'execute',
    `WITH RECURSIVE seq(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM seq WHERE k < 5)
     INSERT INTO reviews (id, card_id, item_id, rating, state, mode, duration_ms, reviewed_at)
     SELECT 'r' || seq.k || '-' || items.id, 'c1-' || items.id, items.id, 3, 2, 'srs', 4200, $1 - seq.k * 86400000
     FROM items, seq`,
    [now],
  );
}

/** Arms the measurement of the next key press (in the page) to the first frame after the position reads `next`. */
const arm_answer = (page, next) =>
  page.evaluate((next) => {
    let pressed = 0;
    window.addEventListener('keydown', (e) => (pressed = performance.timeOrigin + e.timeStamp), {
      capture: true,
      once: true,
    });
    const position = () => document.querySelector('[data-testid="review-position"]')?.textContent ?? '';
    window.__answer = new Promise((resolve) => {
      const observer = new MutationObserver(() => {
        if (!position().startsWith(next)) return;
        observer.disconnect();
        requestAnimationFrame(() => resolve(performance.timeOrigin + performance.now() - pressed));
      });
      observer.observe(document.body, { childList: true, subtree: true, characterData: true });
    });
  }, next);

try {
  await control('reset', {});
  await app.ipc('settings_set', { patch: { onboarded: true, targetLang: 'ja', nativeLang: 'en' } });
  await app.ipc('plugin:sql|load', { db: 'sqlite:vorn.db' });
  await seed();
  const page = await app.open(PAGES.main);
  await page.setViewportSize({ width: 1280, height: 900 });
  const start = await invoke_in(page, 'account_start', { email: 'bench@example.com' });
  await invoke_in(page, 'account_verify', { email: 'bench@example.com', code: start.value });
  await page.evaluate(() => (window.location.hash = '#/settings'));
  const toggle = page.getByRole('switch', { name: 'Sync words with your phone' });
  await page.waitForFunction(
    () => document.querySelector('[role="switch"][aria-label="Sync words with your phone"]')?.disabled === false,
    null,
    { timeout: 30_000 },
  );
  const began = Date.now();
  await toggle.click();

  // Review while the run goes on.
  await page.evaluate(() => (window.location.hash = '#/review'));
  await page.getByRole('button', { name: 'Start review' }).click({ timeout: 60_000 });
  await page.getByTestId('review-position').waitFor({ timeout: 60_000 });
  const answers = [];
  let running = true;
  const total = 2 * WORDS + WORDS * 5 + WORDS;
  const drained = (async () => {
    for (;;) {
      const [{ n }] = await sql('select', 'SELECT COUNT(*) AS n FROM sync_outbox');
      const { count } = await control('sync/state', { email: 'bench@example.com', count: true });
      if (n === 0 && count >= total) return Date.now();
      await new Promise((r) => setTimeout(r, 200));
    }
  })().finally(() => (running = false));
  try {
    for (let i = 1; running && i < 200; i++) {
      await page.getByRole('button', { name: /Show answer/ }).click();
      await page.getByTestId('review-meaning').waitFor();
      await arm_answer(page, `${i + 1}/`);
      await page.keyboard.press('3');
      answers.push(await page.evaluate(() => window.__answer));
    }
  } catch (error) {
    console.log(`reviewing stopped: ${error.message.split('\n')[0]}`);
    if (process.env.SHOTS) await page.screenshot({ path: `${process.env.SHOTS}/bench-review.png` });
  }
  const ended = await drained;
  const { exchanges } = await control('sync/state', { email: 'bench@example.com', count: true });
  console.log(
    `first run: ${WORDS} words, ${2 * WORDS} cards, ${5 * WORDS} reviews in ${((ended - began) / 1000).toFixed(1)} s, ${exchanges} exchanges`,
  );
  if (answers.length) {
    console.log(`review answer during the run, key press to next card: ${summary(answers)}`);
  }
} finally {
  await app.stop();
  double.child.kill('SIGTERM');
}
