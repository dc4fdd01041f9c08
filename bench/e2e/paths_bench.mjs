// Time of the paths page, run by hand (not a test):
//   TALVENIX_BIN=build/native/talvenix node bench/e2e/paths_bench.mjs [rounds]
// 50 decks, one of them 1,280 words (160 lessons, 40 done), in the http backend with headless Chromium:
// from navigation start to the first trail node, and from a click on another deck to its trail.
import { summary } from '../stats.mjs';
import { start_onboarded_app } from './onboarded_app.mjs';
import { PAGES } from '../../tests/e2e/harness.mjs';

const rounds = Number(process.argv[2] ?? 10);

const { app, sql } = await start_onboarded_app();
try {
  for (let d = 0; d < 50; d++) {
    const words = d === 0 ? 1280 : 8 + (d % 20);
    await sql('INSERT INTO decks (id, name, lang, created_at, updated_at) VALUES ($1, $2, $3, 1, $4)', [
      `d${d}`,
      `Deck ${d}`,
      'ja',
      100 - d,
    ]);
    const rows = Array.from({ length: words }, (_, i) => [`d${d}-${i}`, `語${d}-${i}`, `meaning ${i}`, 1000 + i]);
    for (let start = 0; start < rows.length; start += 100) {
      const part = rows.slice(start, start + 100);
      await sql(
        `INSERT INTO items (id, lang, term, term_norm, meaning, created_at, updated_at) VALUES ${part.map((_, k) => `($${3 * k + 1}, 'ja', $${3 * k + 2}, $${3 * k + 2}, $${3 * k + 3}, 1, 1)`).join(', ')}`,
        part.flatMap(([id, term, meaning]) => [id, term, meaning]),
      );
      await sql(
        `INSERT INTO deck_items (deck_id, item_id, added_at) VALUES ${part.map((_, k) => `('d${d}', $${2 * k + 1}, $${2 * k + 2})`).join(', ')}`,
        part.flatMap(([id, , , at]) => [id, at]),
      );
    }
  }
  for (let l = 0; l < 40; l++)
    await sql(
      'INSERT INTO lesson_progress (deck_id, lesson, completed_at, best_score, attempts) VALUES ($1, $2, $3, 90, 1)',
      ['d0', l, 5000 + l],
    );

  const page = await app.open(PAGES.main);
  await page.setViewportSize({ width: 1360, height: 900 });
  // The first trail node's time, noted by the page itself as soon as it is in the document.
  await page.addInitScript(() => {
    new MutationObserver((_, observer) => {
      if (document.querySelector('[data-testid="trail"] [data-state]')) {
        window.__first_node_ms = performance.now();
        observer.disconnect();
      }
    }).observe(document, { subtree: true, childList: true });
  });
  const url = `${app.base}${app.page_path(PAGES.main)}#/paths?deck=d0`;
  const paint = [];
  const switches = [];
  for (let r = 0; r < rounds; r++) {
    await page.goto('about:blank');
    await page.goto(url, { waitUntil: 'commit' });
    await page.locator('[data-testid="trail"][data-deck="d0"] [data-state]').first().waitFor({ timeout: 60_000 });
    paint.push(await page.evaluate(() => window.__first_node_ms));
    // The switch is timed on a settled page: the start-up's own work after the first frame is not its cost.
    await page.evaluate(() => new Promise((resolve) => requestIdleCallback(resolve)));
    const took = await page.evaluate(async (target) => {
      const card = [...document.querySelectorAll('[aria-label="Decks"] button')].find((b) =>
        b.textContent.includes(target),
      );
      const start = performance.now();
      card.click();
      return new Promise((resolve) => {
        new MutationObserver((_, observer) => {
          if (!document.querySelector('[data-testid="trail"][data-deck="d1"] [data-state]')) return;
          observer.disconnect();
          resolve(performance.now() - start);
        }).observe(document, { subtree: true, childList: true });
      });
    }, 'Deck 1');
    switches.push(took);
  }
  console.log(`/paths to the first trail node: ${summary(paint)}`);
  console.log(`deck switch to the new trail: ${summary(switches)}`);
} finally {
  await app.stop();
}
