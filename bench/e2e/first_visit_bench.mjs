// Run by hand after a build: TALVENIX_BIN=build/native/talvenix node bench/e2e/first_visit_bench.mjs [windows]
// Through the http backend in Chromium: in each fresh main window, once its first view has settled, a
// sidebar click (or, for the deck page, a click on a deck) to the page's heading painted, on the page's
// first visit in that window and on a later one. Prints both per page and over all pages, and the ratio of
// the first visit's median to the later visit's (the yardstick timed in the same window).
import { start_onboarded_app } from './onboarded_app.mjs';
import { ratio, report } from '../stats.mjs';

const WINDOWS = Number(process.argv[2] ?? 5);

// [what is clicked, the heading it shows]; the deck page is reached from the decks page.
const VISITS = [
  [{ role: 'link', name: 'Moments' }, 'Moments'],
  [{ role: 'link', name: 'Translator' }, 'Translator'],
  [{ role: 'link', name: /^Review/ }, 'Review'],
  [{ role: 'link', name: 'Paths' }, 'Paths'],
  [{ role: 'link', name: 'Library' }, 'Library'],
  [{ role: 'link', name: 'Decks' }, 'Decks'],
  [{ role: 'deck' }, 'Treasure words'],
  [{ role: 'link', name: 'Tutor' }, 'What shall we work on?'],
  [{ role: 'link', name: 'Grammar' }, 'Grammar'],
  [{ role: 'link', name: 'Journal' }, 'Journal'],
  [{ role: 'link', name: 'Settings', exact: true }, 'Settings'],
];

const { app, sql } = await start_onboarded_app();

/** Resolves to ms from the next click anywhere in the page to the first frame showing an h1 of `title`. */
const click_to_heading = (page, title) =>
  page.evaluate(
    (title) =>
      new Promise((resolve) => {
        let clicked = 0;
        const shown = () => [...document.querySelectorAll('main h1')].some((h) => h.textContent.startsWith(title));
        const check = () => {
          if (!clicked || !shown()) return;
          observer.disconnect();
          requestAnimationFrame(() => resolve(performance.now() - clicked));
        };
        const observer = new MutationObserver(check);
        observer.observe(document.body, { childList: true, subtree: true, characterData: true });
        window.addEventListener(
          'pointerdown',
          () => {
            clicked = performance.now();
            queueMicrotask(check);
          },
          { capture: true, once: true },
        );
      }),
    title,
  );

async function visit(page, [target, title]) {
  const measured = click_to_heading(page, title);
  if (target.role === 'deck') await page.getByText(title, { exact: true }).first().click();
  else
    await page
      .getByRole('navigation')
      .or(page.locator('aside'))
      .first()
      .getByRole(target.role, { name: target.name, exact: target.exact })
      .first()
      .click();
  return measured;
}

async function back_home(page) {
  await page.getByRole('link', { name: 'Home', exact: true }).click();
  await page.waitForFunction(() => location.hash === '#/' || location.hash === '');
}

try {
  const now = Date.now();
  await sql(
    `INSERT INTO decks (id, name, color, icon, lang, kind, sort, created_at, updated_at)
       VALUES ('gold', 'Treasure words', 'amber', '🪙', 'ja', 'custom', 0, $1, $1)`,
    [now],
  );
  await sql(
    `WITH RECURSIVE seq(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM seq WHERE i < 40)
     INSERT INTO items (id, lang, kind, term, term_norm, reading, meaning, status, source, created_at, updated_at)
       SELECT 'w' || i, 'ja', 'word', '宝' || i, '宝' || i, 'たから', 'treasure ' || i, 'learning', 'Star Quest',
              $1 - i, $1 - i FROM seq`,
    [now],
  );
  await sql(`INSERT INTO deck_items (deck_id, item_id, added_at) SELECT 'gold', id, $1 FROM items`, [now]);

  const first = new Map(VISITS.map(([, title]) => [title, []]));
  const later = new Map(VISITS.map(([, title]) => [title, []]));
  for (let w = 0; w < WINDOWS; w++) {
    const page = await app.open('index.html');
    await page.setViewportSize({ width: 1320, height: 860 });
    await page.getByRole('heading', { level: 1 }).first().waitFor({ timeout: 30_000 });
    // The first view and whatever it starts once drawn have settled, as after a user's first glance.
    await page.waitForLoadState('networkidle');
    for (const into of [first, later]) {
      for (const step of VISITS) {
        // The deck is reached from the decks page, every other page from Home.
        if (step[0].role === 'deck') await page.getByText('Treasure words', { exact: true }).first().waitFor();
        else await back_home(page);
        if (process.env.BENCH_TRACE) console.error(`visiting ${step[1]}`);
        into.get(step[1]).push(await visit(page, step));
      }
    }
    await page.close();
  }
  for (const [, title] of VISITS) {
    report(`${title}: first visit`, first.get(title));
    report(`${title}: later visit`, later.get(title));
  }
  const all_first = [...first.values()].flat();
  const all_later = [...later.values()].flat();
  report('all pages: first visit', all_first);
  report('all pages: later visit', all_later);
  console.log(`  first visit / later visit, ratio of the medians: ${ratio(all_first, all_later).toFixed(2)}`);
  const per_page = VISITS.map(([, title]) => ratio(first.get(title), later.get(title)));
  console.log(`  worst page's ratio: ${Math.max(...per_page).toFixed(2)}`);
} finally {
  await app.stop();
}
