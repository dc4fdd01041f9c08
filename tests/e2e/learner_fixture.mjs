import { go_to, show_theme } from './harness.mjs';

// A learner a few days in, for the page checks: a Japanese deck of `words` treasure words (new, learning
// and known in turn, met in "Star Quest" an hour apart), its first lesson done at 32 %, and `xp` earned today.
export async function seed_learner(sql, { words, xp }) {
  await sql('load');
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
    [Date.now(), words, xp],
  );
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
