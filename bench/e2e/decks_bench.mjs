// Time of the moments and decks pages, run by hand (not a test):
//   TALVENIX_BIN=build/native/talvenix node bench/e2e/decks_bench.mjs [rounds]
// In the http backend with headless Chromium:
// - 400 moments: from the route change to /moments until its cards are in the document and painted;
// - 40 decks over 40,000 words (two cards each): the decks page's read of the decks with their ready
//   counts (and, to compare, list_decks and deck_ready_counts side by side), and the route change to
//   /decks until its cards are painted;
// - deleting a deck of those 40,000 words with its words.
import { summary } from '../stats.mjs';
import { start_onboarded_app } from './onboarded_app.mjs';
import { PAGES } from '../../tests/e2e/harness.mjs';

const rounds = Number(process.argv[2] ?? 9);
const WORDS = 40_000;
const DECKS = 40;

const { app, sql } = await start_onboarded_app();
try {
  const now = Date.now();
  const ocr = JSON.stringify({
    width: 1280,
    height: 720,
    elapsedMs: 1,
    engine: 'tesseract',
    lines: ['宝箱を開けた！', '北の森へ向かえ', 'セーブしますか？', 'はい'].map((text) => ({
      text,
      conf: 1,
      bbox: [0, 0, 0.1, 0.1],
      chars: [],
    })),
  });
  // 400 moments; the oldest 150 used by words so the start-up clean-up keeps them.
  await sql(
    `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 399)
     INSERT INTO captures (id, lang, source, kind, width, height, ocr, text, created_at)
     SELECT 'm' || i, 'ja', 'StarQuest', 'screen', 1280, 720, $1, '宝箱を開けた！' || char(10) || '北の森へ向かえ', $2 - (400 - i) * 60000 FROM n`,
    [ocr, now],
  );
  await sql(
    `INSERT INTO items (id, lang, term, term_norm, capture_id, created_at, updated_at)
     SELECT 'mw' || id, 'ja', 'mw' || id, 'mw' || id, id, 0, 0 FROM captures ORDER BY created_at LIMIT 150`,
  );
  // 40 decks over 40,000 words, two cards a word: a quarter reviewed and due, the rest new.
  await sql(
    `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${DECKS - 1})
     INSERT INTO decks (id, name, lang, created_at, updated_at) SELECT 'd' || i, 'Deck ' || i, 'ja', 1, 100 - i FROM n`,
  );
  await sql(
    `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${WORDS - 1})
     INSERT INTO items (id, lang, term, term_norm, status, created_at, updated_at)
     SELECT 'w' || i, 'ja', '語' || i, '語' || i, CASE WHEN i % 3 = 0 THEN 'known' ELSE 'learning' END, 1, 1 FROM n`,
  );
  await sql(
    `INSERT INTO deck_items (deck_id, item_id, added_at) SELECT 'd' || (CAST(substr(id, 2) AS INTEGER) % ${DECKS}), id, 1 FROM items WHERE id GLOB 'w[0-9]*'`,
  );
  for (const template of ['recognition', 'production']) {
    await sql(
      `INSERT INTO cards (id, item_id, template, due, state)
       SELECT id || '-' || $1, id, $1, $2, CASE WHEN CAST(substr(id, 2) AS INTEGER) % 4 = 0 THEN 2 ELSE 0 END
       FROM items WHERE id GLOB 'w[0-9]*'`,
      [template, now - 60_000],
    );
  }

  const page = await app.open_with_hook(PAGES.main);
  await page.setViewportSize({ width: 1360, height: 900 });
  await page
    .getByRole('navigation')
    .first()
    .waitFor({ timeout: 30_000 })
    .catch(() => {});

  /** From a route change to `hash` until `count` elements match `selector`, then the next frame. */
  const route_to_paint = (hash, selector, count) =>
    page.evaluate(
      ([hash, selector, count]) =>
        new Promise((resolve) => {
          const start = performance.now();
          const check = () => {
            if (document.querySelectorAll(selector).length >= count) {
              requestAnimationFrame(() => resolve(performance.now() - start));
              return true;
            }
            return false;
          };
          const observer = new MutationObserver(() => check() && observer.disconnect());
          observer.observe(document.body, { childList: true, subtree: true });
          location.hash = hash;
        }),
      [hash, selector, count],
    );
  const leave = async () => {
    await page.evaluate(() => (location.hash = '#/'));
    await page.waitForFunction(() => !document.querySelector('[data-testid="moment-card"], [data-testid="deck-card"]'));
  };

  // The first visit loads the page's code; it is reported apart.
  const moments = [];
  for (let r = 0; r <= rounds; r++) {
    await leave();
    moments.push(await route_to_paint('#/moments', '[data-testid="moment-card"]', 300));
  }
  console.log(
    `/moments, 400 moments, route change to 300 cards painted: first ${moments[0].toFixed(1)} ms; then ${summary(moments.slice(1))}`,
  );

  // The page's read and the two separate ones, taken in turns so both see the same load.
  const reads = { separate: [], together: [] };
  for (let r = 0; r < rounds; r++)
    for (const read of Object.keys(reads))
      reads[read].push(
        await page.evaluate(async (read) => {
          const { decks } = window.__vorn_test__;
          const start = performance.now();
          if (read === 'separate') await Promise.all([decks.list_decks('ja'), decks.deck_ready_counts('ja')]);
          else await decks.list_decks_with_ready('ja');
          return performance.now() - start;
        }, read),
      );
  console.log(
    `list_decks + deck_ready_counts side by side, ${DECKS} decks over ${WORDS} words: ${summary(reads.separate)}`,
  );
  console.log(
    `/decks reads (list_decks_with_ready: the decks and their ready counts in one read): ${summary(reads.together)}`,
  );

  const decks = [];
  for (let r = 0; r <= rounds; r++) {
    await leave();
    decks.push(await route_to_paint('#/decks', '[data-testid="deck-card"]', DECKS));
  }
  console.log(
    `/decks, route change to ${DECKS} cards painted: first ${decks[0].toFixed(1)} ms; then ${summary(decks.slice(1))}`,
  );

  await leave();
  await sql(`INSERT INTO decks (id, name, lang, created_at, updated_at) VALUES ('all', 'Everything', 'ja', 1, 1)`);
  await sql(
    `INSERT INTO deck_items (deck_id, item_id, added_at) SELECT 'all', id, 1 FROM items WHERE id GLOB 'w[0-9]*'`,
  );
  const deleted = await page.evaluate(async () => {
    const { decks, db } = window.__vorn_test__;
    const start = performance.now();
    await decks.delete_deck('all', true);
    const ms = performance.now() - start;
    const [left] = await db.db_select(
      "SELECT (SELECT COUNT(*) FROM items WHERE id GLOB 'w[0-9]*') AS words, (SELECT COUNT(*) FROM cards) AS cards",
    );
    return { ms, left };
  });
  console.log(
    `delete_deck of a ${WORDS}-word deck with its words: ${deleted.ms.toFixed(0)} ms (left: ${JSON.stringify(deleted.left)})`,
  );
} finally {
  await app.stop();
}
