// The learner the page checks share (accessibility, readability, contrast, access): what is seeded, the main
// window opened as that learner, and the accessibility audit of a state.
import assert from 'node:assert/strict';
import { go_to, keep_screenshot, serious_accessibility_faults, show_theme } from './harness.mjs';

const DAY = 86_400_000;

/** The learner's words as [term, meaning], for a learner playing one of the deck's lessons. */
export const learner_words = (words) => Array.from({ length: words }, (_, i) => [`宝${i + 1}`, `treasure ${i + 1}`]);

// Cards the learner may have: one recall card of the first word in its first learning step, due since
// yesterday (its sentence hides the word until the answer is shown); or a review card of every word, due
// over the coming days.
const CARDS = {
  recall: `SELECT 'recall-w1', 'w1', 'production', $1 - ${DAY}, 0.4, 6, 0, 0, 0, 1, 0, 1, $1 - ${DAY + 60_000}, 0`,
  reviews: `SELECT 'c-' || id, id, 'recognition', $1 - 3600000 + (rowid % 5) * ${DAY}, 4, 5, 3, 4, 0, 3, 0, 2,
              $1 - 3600000 - ${DAY}, 0 FROM items`,
};

// A stored moment of one line, with what its reading found, so reopening it asks no AI (signed out, that
// would ask to sign in).
const LINE = '北の森へ';
const OCR = {
  width: 1280,
  height: 720,
  elapsedMs: 40,
  engine: 'tesseract',
  lines: [
    {
      text: LINE,
      conf: 0.9,
      bbox: [0.1, 0.3, 0.2, 0.06],
      chars: [0, 1, 2, 3].map((c) => [0.1 + 0.05 * c, 0.3, 0.05, 0.06]),
    },
  ],
};
const READING = {
  translation: 'To the northern forest',
  tokens: [
    { t: '北', r: 'きた', g: 'north', p: 'noun' },
    { t: 'の', g: '(of)', p: 'particle' },
    { t: '森', r: 'もり', g: 'forest', p: 'noun' },
    { t: 'へ', g: '(towards)', p: 'particle' },
  ],
};

/**
 * A learner a few days in, for the page checks: a Japanese deck of `words` treasure words (new, learning
 * and known in turn, met in "Star Quest" an hour apart), its first lesson done at 32 %, `xp` earned today,
 * the `cards` named above (none unless asked) and, with `moment`, one moment of a line met in "Star Quest".
 */
export async function seed_learner(sql, { words, xp = 0, cards, moment = false }) {
  await sql('load');
  const now = Date.now();
  await sql(
    'execute',
    `INSERT INTO decks (id, name, color, icon, lang, kind, sort, created_at, updated_at)
       VALUES ('gold', 'Treasure words', 'amber', '🪙', 'ja', 'custom', 0, 1, 1);
     WITH RECURSIVE seq(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM seq WHERE i < $2)
     INSERT INTO items (id, lang, kind, term, term_norm, reading, meaning, context, status, source, created_at, updated_at)
       SELECT 'w' || i, 'ja', 'word', '宝' || i, '宝' || i, 'たから', 'treasure ' || i, 'これは宝' || i || 'です。',
              CASE i % 3 WHEN 0 THEN 'known' WHEN 1 THEN 'learning' ELSE 'new' END, 'Star Quest',
              $1 - i * 3600000, $1 - i * 3600000 FROM seq;
     INSERT INTO deck_items (deck_id, item_id, added_at) SELECT 'gold', id, $1 FROM items;
     INSERT INTO lesson_progress (deck_id, lesson, completed_at, best_score, attempts) VALUES ('gold', 0, $1, 32, 1);
     INSERT INTO activity (day, xp, reviews) VALUES (date('now', 'localtime'), $3, 1)`,
    [now, words, xp],
  );
  if (cards) {
    await sql(
      'execute',
      `INSERT INTO cards (id, item_id, template, due, stability, difficulty, elapsed_days, scheduled_days,
         learning_steps, reps, lapses, state, last_review, suspended) ${CARDS[cards]}`,
      [now],
    );
  }
  if (moment) {
    await sql(
      'execute',
      `INSERT INTO captures (id, lang, source, kind, width, height, ocr, text, analysis, bookmarked, created_at)
       VALUES ('scene', 'ja', 'Star Quest', 'screen', 1280, 720, $1, $2, $3, 0, $4)`,
      [JSON.stringify(OCR), LINE, JSON.stringify({ blocks: { 0: READING } }), now],
    );
  }
}

// The pages of the main window: [name, the hash it is at, the heading that says it has drawn, and what else
// of the learner's it shows once its data is read].
export const MAIN_PAGES = [
  ['home', '#/', null],
  ['moments', '#/moments', 'Moments'],
  ['translator', '#/translator', 'Translator'],
  ['review', '#/review', 'Review'],
  ['paths', '#/paths', 'Paths', (page) => page.getByText('Start', { exact: true })],
  ['decks', '#/decks', 'Decks'],
  ['deck', '#/decks/gold', 'Treasure words', (page) => page.getByTestId('deck-row').first()],
  ['library', '#/library', 'Library', (page) => page.getByTestId('library-row').first()],
  ['tutor', '#/tutor', 'What shall we work on?'],
  ['grammar', '#/grammar', 'Grammar'],
  ['journal', '#/journal', 'Journal'],
  ['settings', '#/settings', 'Settings'],
];

/** Takes the main window's `page` to one of MAIN_PAGES and waits until it has drawn the learner's data. */
export async function show_page(page, [, hash, heading, also]) {
  await go_to(page, hash);
  if (heading) await page.getByRole('heading', { name: heading, level: 1 }).waitFor({ timeout: 30_000 });
  else await page.getByRole('heading', { level: 1 }).first().waitFor({ timeout: 30_000 });
  if (also) await also(page).waitFor();
}

/**
 * The main window of that learner at the desktop program's default size, in the light theme, with `go`
 * to a route and `theme` to switch. No glosses are fetched ahead: signed out, that would open the sign-in
 * dialog over a Lens.
 */
export async function open_as_learner(app, ui = {}) {
  const page = await app.open_onboarded(
    { targetLang: 'ja', nativeLang: 'en', ui: { theme: 'light', ...ui }, lens: { prefetch: false } },
    { width: 1320, height: 860 },
  );
  return { page, go: (hash) => go_to(page, hash), theme: (name) => show_theme(app, page, name) };
}

/**
 * Fails unless axe-core finds no serious or critical fault in `page` as it settles (inside `within`, a
 * CSS selector, when given); keeps a screenshot named `accessibility-{name}`.
 */
export async function assert_accessible(page, name, within) {
  // Colours are judged as they settle, not half way through a fade (looping motion never ends).
  await page.waitForFunction(() =>
    document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getTiming().iterations === Infinity),
  );
  await keep_screenshot(page, `accessibility-${name}`);
  assert.deepEqual(await serious_accessibility_faults(page, { within }), [], name);
}
