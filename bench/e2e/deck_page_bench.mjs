// Time of a deck's page, run by hand (not a test):
//   TALVENIX_BIN=build/native/talvenix node bench/e2e/deck_page_bench.mjs [rounds]
// A deck of 10,000 words in the http backend with headless Chromium: from a route change to the first
// rows, each append of 200 rows while scrolling to the end, "Select all" + "Known" to its toast, and the
// CSV export (a download, with the harness flag) to its toast. Each time is taken at the next frame.
import { summary } from '../stats.mjs';
import { start_onboarded_app } from './onboarded_app.mjs';
import { PAGES } from '../../tests/e2e/harness.mjs';

const rounds = Number(process.argv[2] ?? 10);
const WORDS = 10_000;

const { app, sql } = await start_onboarded_app();
try {
  await sql(
    `INSERT INTO decks (id, name, color, icon, lang, kind, sort, created_at, updated_at)
     VALUES ('big', 'Big deck', 'teal', '⚔️', 'ja', 'custom', 0, 1, 1);
     WITH RECURSIVE seq(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM seq WHERE i < $1)
     INSERT INTO items (id, lang, term, term_norm, reading, meaning, status, context, source, created_at, updated_at)
     SELECT 'w' || i, 'ja', '言葉' || i, '言葉' || i, 'ことば', 'meaning of word ' || i, 'new',
            'この言葉' || i || 'は大事です。', 'Game ' || (i % 12), 1000 + i, 1000 + i FROM seq;
     INSERT INTO deck_items (deck_id, item_id, added_at) SELECT 'big', id, 1 FROM items`,
    [WORDS],
  );

  const page = await app.open_with_hook(PAGES.main);
  await page.setViewportSize({ width: 1360, height: 900 });
  await page.getByRole('link', { name: 'Home' }).waitFor({ timeout: 60_000 });

  /** Runs `act` in the page and resolves with the time until `check` holds, at the next frame. */
  const time_until = (act, check) =>
    page.evaluate(
      ([act, check]) =>
        new Promise((resolve) => {
          const start = performance.now();
          const test = new Function(`return (${check})`);
          const done = () => requestAnimationFrame(() => resolve(performance.now() - start));
          if (test()) return done();
          let finished = false;
          const finish = () => {
            if (finished || !test()) return false;
            finished = true;
            observer.disconnect();
            done();
            return true;
          };
          const observer = new MutationObserver(finish);
          observer.observe(document, { subtree: true, childList: true, characterData: true });
          // Some conditions change without a mutation (a counter kept by the page): look each frame too.
          const each_frame = () => finish() || finished || requestAnimationFrame(each_frame);
          requestAnimationFrame(each_frame);
          new Function(act)();
        }),
      [act, check],
    );
  const rows = `document.querySelectorAll('[data-testid="deck-row"]').length`;

  const route = [];
  const appends = [];
  for (let r = 0; r < rounds; r++) {
    await page.evaluate(() => (window.location.hash = '#/'));
    await page.waitForFunction(() => !document.querySelector('[data-testid="deck-row"]'));
    route.push(await time_until("window.location.hash = '#/decks/big'", `${rows} >= 1`));
    // Three appends a round: scroll the loading row into view and wait for 200 more rows. The table
    // draws a long listing a screenful a frame and adds the loading row once all of it is drawn.
    for (let n = 1; n <= 3; n++) {
      await page.getByTestId('deck-more').waitFor();
      appends.push(
        await time_until(
          `document.querySelector('[data-testid="deck-more"]').scrollIntoView()`,
          `${rows} >= ${200 * (n + 1)}`,
        ),
      );
    }
  }
  console.log(`${WORDS} words in one deck`);
  console.log(`route change to the first rows: ${summary(route)}`);
  console.log(`each append of 200 rows while scrolling: ${summary(appends)}`);

  const toast = (text) =>
    `[...document.querySelectorAll('[data-sonner-toast]')].some((t) => t.textContent.includes(${JSON.stringify(text)}))`;
  // Rows still arriving after Ctrl+A would leave some loaded rows unselected (and "Select all" hidden):
  // wait until the loading row is out of the page's reach, so no more are asked for.
  await page.waitForFunction(() => {
    const more = document.querySelector('[data-testid="deck-more"]');
    return !more || more.getBoundingClientRect().top > window.innerHeight + 600;
  });
  await page.keyboard.press('Control+a');
  await page.getByTestId('selection-bar').waitFor();
  const bar_button = (label) =>
    `[...document.querySelectorAll('[data-testid="selection-bar"] button')].find((b) => b.textContent === ${JSON.stringify(label)}).click()`;
  const select_all = await time_until(
    bar_button(`Select all ${WORDS}`),
    `document.querySelector('[data-testid="selection-bar"]').textContent.includes('${WORDS.toLocaleString('en-US')} selected')`,
  );
  const known = await time_until(bar_button('Known'), toast(`Marked ${WORDS} words as known`));
  console.log(
    `"Select all ${WORDS}": ${select_all.toFixed(0)} ms; then "Known" to its toast: ${(known / 1000).toFixed(1)} s`,
  );

  // Toasts stack and leave by themselves: count the export toasts as they appear.
  await page.evaluate(() => {
    window.__exported = 0;
    new MutationObserver((changes) => {
      for (const change of changes)
        for (const node of change.addedNodes)
          if (
            node instanceof HTMLElement &&
            (node.matches('[data-sonner-toast]') || node.querySelector('[data-sonner-toast]'))
          )
            requestAnimationFrame(() => {
              if (node.textContent.includes('Exported')) window.__exported += 1;
            });
    }).observe(document.body, { childList: true, subtree: true });
  });
  const exports = [];
  for (let r = 0; r < 5; r++) {
    await page.getByRole('button', { name: 'More actions' }).click();
    await page.getByRole('menuitem', { name: 'Export CSV' }).waitFor();
    exports.push(
      await time_until(
        `[...document.querySelectorAll('[role="menuitem"]')].find((m) => m.textContent === 'Export CSV').click()`,
        `window.__exported > ${r}`,
      ),
    );
  }
  console.log(`CSV export of ${WORDS} words (a download) to its toast: ${summary(exports)}`);
} finally {
  await app.stop();
}
