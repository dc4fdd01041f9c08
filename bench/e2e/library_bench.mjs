// Time of the library page, run by hand (not a test):
//   TALVENIX_BIN=build/native/talvenix node bench/e2e/library_bench.mjs [rounds]
// 10,000 words in the http backend with headless Chromium: from a route change to /library to its
// first rows in the document, from "Show more" to the appended rows, and from a click on a row to the
// drawer's content. Painting follows within the next frame; each time is taken at the next frame.
import { summary } from '../stats.mjs';
import { start_onboarded_app } from './onboarded_app.mjs';
import { PAGES } from '../../tests/e2e/harness.mjs';

const rounds = Number(process.argv[2] ?? 15);
const WORDS = 10_000;

const { app, sql } = await start_onboarded_app();
try {
  await sql(
    `WITH RECURSIVE seq(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM seq WHERE i < $1)
     INSERT INTO items (id, lang, term, term_norm, reading, meaning, status, context, source, forms, created_at, updated_at)
     SELECT 'w' || i, 'ja', '言葉' || i, '言葉' || i, 'ことば', 'meaning of word ' || i,
            CASE i % 4 WHEN 0 THEN 'known' WHEN 1 THEN 'new' ELSE 'learning' END,
            'この言葉' || i || 'は大事です。', 'Game ' || (i % 12), '["言葉' || i || '"]', 1000 + i, 1000 + i FROM seq`,
    [WORDS],
  );

  const page = await app.open(PAGES.main);
  await page.setViewportSize({ width: 1360, height: 900 });
  await page.getByRole('link', { name: 'Home' }).waitFor({ timeout: 60_000 });

  /** Runs `act` in the page and resolves with the time until `selector` holds `count` matches, at the next frame. */
  const time_until = (act, selector, count) =>
    page.evaluate(
      ([act, selector, count]) =>
        new Promise((resolve) => {
          const start = performance.now();
          const done = () => requestAnimationFrame(() => resolve(performance.now() - start));
          const check = () => document.querySelectorAll(selector).length >= count;
          new MutationObserver((_, observer) => {
            if (!check()) return;
            observer.disconnect();
            done();
          }).observe(document, { subtree: true, childList: true });
          new Function(act)();
        }),
      [act, selector, count],
    );

  const route = [];
  const more = [];
  const drawer = [];
  const sheet = [];
  for (let r = 0; r < rounds; r++) {
    await page.evaluate(() => (window.location.hash = '#/'));
    await page.getByRole('link', { name: 'Home' }).waitFor();
    await page.waitForFunction(() => !document.querySelector('[data-testid="library-row"]'));
    route.push(await time_until("window.location.hash = '#/library'", '[data-testid="library-row"]', 1));
    await page.locator('[data-testid="library-row"]').nth(199).waitFor();
    more.push(
      await time_until(
        "[...document.querySelectorAll('button')].find((b) => b.textContent.startsWith('Show more')).click()",
        '[data-testid="library-row"]',
        500,
      ),
    );
    drawer.push(
      await time_until(
        `document.querySelectorAll('[data-testid="library-row"]')[${r}].click()`,
        '[data-testid="item-drawer"]',
        1,
      ),
    );
    await page.keyboard.press('Escape');
    await page.getByTestId('item-drawer').waitFor({ state: 'detached' });
    // The sheet itself, before the item is read: its skeleton or, already, its content.
    sheet.push(
      await time_until(
        `document.querySelectorAll('[data-testid="library-row"]')[${r + 1}].click()`,
        '[data-testid="drawer-skeleton"], [data-testid="item-drawer"]',
        1,
      ),
    );
    await page.getByTestId('item-drawer').waitFor();
    await page.keyboard.press('Escape');
    await page.getByTestId('item-drawer').waitFor({ state: 'detached' });
  }
  console.log(`${WORDS} words`);
  console.log(`/library route change to the first rows: ${summary(route)}`);
  console.log(`"Show more" to the appended rows: ${summary(more)}`);
  console.log(`row click to the drawer's content: ${summary(drawer)}`);
  console.log(`row click to the sheet (skeleton or content): ${summary(sheet)}`);
} finally {
  await app.stop();
}
