// The main page in headless Chromium through the program's http backend (run by hand, after a build;
// needs tests/e2e's npm packages):
//   TALVENIX_BIN=build/native/talvenix node bench/e2e/pages_bench.mjs
// Prints, as median and p95: the main page's first contentful paint (cold: the first load of a fresh
// browser; warm: later loads), and the time from an answer key in a review session to the next card.
import { Talvenix } from '../../tests/e2e/harness.mjs';
import { report } from '../stats.mjs';

const LOADS = 12;
const CARDS = 60;

const app = new Talvenix();
await app.start();
const sql = async (query, values = []) => {
  const reply = await app.ipc(`plugin:sql|execute`, { db: 'sqlite:vorn.db', query, values });
  if (reply.status !== 200) throw new Error(reply.body);
};

try {
  await app.ipc('plugin:sql|load', { db: 'sqlite:vorn.db' });
  await app.ipc('settings_set', { patch: { onboarded: true, targetLang: 'ja' } });
  const now = Date.now();
  for (let i = 0; i < CARDS; i++) {
    await sql(
      `INSERT INTO items (id, lang, term, term_norm, meaning, context, created_at, updated_at)
       VALUES ($1, 'ja', $2, $2, $3, $4, $5, $5)`,
      [`i${i}`, `言葉${i}`, `word ${i}`, `これは言葉${i}です。`, now],
    );
    await sql(
      `INSERT INTO cards (id, item_id, template, due, stability, difficulty, reps, state, last_review)
       VALUES ($1, $2, 'recognition', $3, 4, 5, 3, 2, $4)`,
      [`c${i}`, `i${i}`, now - 86_400_000 - i, now - 5 * 86_400_000],
    );
  }

  const paints = [];
  for (let i = 0; i < LOADS; i++) {
    const page = await app.open('index.html');
    await page.getByRole('link', { name: 'Home' }).waitFor();
    await page.waitForTimeout(300);
    paints.push(await page.evaluate(() => performance.getEntriesByName('first-contentful-paint')[0].startTime));
    if (i < LOADS - 1) await page.close();
    else {
      await page
        .getByRole('link', { name: /Review/ })
        .first()
        .click();
      await page.getByRole('button', { name: 'Start review' }).click();
      await page.evaluate(() => {
        window.__answer_ms = [];
        let pressed = 0;
        window.addEventListener('keydown', (e) => e.key === '3' && (pressed = performance.now()), true);
        new MutationObserver(() => {
          if (pressed) window.__answer_ms.push(performance.now() - pressed);
          pressed = 0;
        }).observe(document.body, { subtree: true, characterData: true, childList: true });
      });
      for (let c = 0; c < CARDS - 1; c++) {
        await page.getByText(`${c + 1}/${CARDS}`, { exact: true }).waitFor();
        await page.keyboard.press('Space');
        await page.getByTestId('review-meaning').waitFor();
        await page.keyboard.press('3');
      }
      await page.getByText(`${CARDS}/${CARDS}`, { exact: true }).waitFor();
      report('review answer key to next card', await page.evaluate(() => window.__answer_ms));
    }
  }
  console.log(`main page first contentful paint, cold: ${paints[0].toFixed(0)} ms`);
  report('main page first contentful paint, warm', paints.slice(1));
} finally {
  await app.stop();
}
