// A deck's page in the desktop program under Xvfb, run by hand (not a test):
//   TALVENIX_BIN=build/native/talvenix SHOTS=/tmp/shots node bench/looks/deck_gtk_look.mjs
// Seeds a deck of Japanese words with an emoji icon, then saves screenshots of the page, of the page
// scrolled to its end (rows drawn lazily), of a selection, and of the native save dialog of the export.
import path from 'node:path';
import { eventually, make_folders } from '../../tests/e2e/gtk_harness.mjs';
import { shot_settled, start_look } from './gtk_look.mjs';

const { shots, server, desktop, shot } = await start_look('/tmp/talvenix-deck-shots');

try {
  const folders = await make_folders();
  await desktop.start({ folders, settings: { onboarded: true, targetLang: 'ja', nativeLang: 'en' } });
  const main = desktop.page('main');
  await main.evaluate(async () => {
    const run = (query, values) =>
      window.__VORN__.invoke('plugin:sql|execute', { db: 'sqlite:vorn.db', query, values });
    const now = Date.now();
    await window.__VORN__.invoke('plugin:sql|load', { db: 'sqlite:vorn.db' });
    await run(
      `INSERT INTO decks (id, name, description, color, icon, lang, kind, sort, created_at, updated_at)
       VALUES ('d1', '武器と魔法 — weapons & spells 🐉', 'Everything the blacksmith sells', 'amber', '⚔️', 'ja', 'generated', 0, $1, $1)`,
      [now],
    );
    const words = [
      ['剣', 'けん', 'sword'],
      ['盾', 'たて', 'shield'],
      ['魔法', 'まほう', 'magic, spell'],
      ['宝箱', 'たからばこ', 'treasure chest 💎'],
    ];
    await run(
      `WITH RECURSIVE seq(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM seq WHERE i < 299)
       INSERT INTO items (id, lang, term, term_norm, reading, meaning, status, source, created_at, updated_at)
       SELECT 'w' || i, 'ja', json_extract($1, '$[' || (i % 4) || '][0]') || i, 'w' || i, json_extract($1, '$[' || (i % 4) || '][1]'),
              json_extract($1, '$[' || (i % 4) || '][2]'), CASE i % 3 WHEN 0 THEN 'known' WHEN 1 THEN 'learning' ELSE 'new' END,
              'StarQuest', $2 - i * 60000, $2 - i * 60000 FROM seq;
       INSERT INTO deck_items (deck_id, item_id, added_at) SELECT 'd1', id, 0 FROM items`,
      [JSON.stringify(words), now],
    );
    window.location.hash = '#/decks/d1';
  });
  await eventually(() => main.evaluate(() => document.querySelectorAll('[data-testid="deck-row"]').length === 200), {
    what: 'the rows',
  });
  await shot('gtk-deck');

  // Scroll to the end: the rest loads as the end comes near.
  await eventually(
    () =>
      main.evaluate(() => {
        document.querySelector('[data-testid="deck-more"]')?.scrollIntoView();
        return document.querySelectorAll('[data-testid="deck-row"]').length === 300;
      }),
    { what: 'every row' },
  );
  await shot('gtk-deck-end');

  await main.evaluate(() =>
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'a', ctrlKey: true, bubbles: true })),
  );
  await eventually(() => main.evaluate(() => !!document.querySelector('[data-testid="selection-bar"]')), {
    what: 'the selection bar',
  });
  await shot('gtk-deck-selection');
  await main.evaluate(() => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })));

  // The export asks for a place in the native save dialog; the whole screen shows it.
  await main.evaluate(() =>
    document
      .querySelector('[aria-label="More actions"]')
      .dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, button: 0 })),
  );
  await eventually(() => main.evaluate(() => !!document.querySelector('[role="menuitem"]')), { what: 'the menu' });
  await main.evaluate(() =>
    [...document.querySelectorAll('[role="menuitem"]')].find((m) => m.textContent === 'Export CSV').click(),
  );
  const dialog = await eventually(
    async () => (await server.x('xdotool', ['search', '--name', '^Save$']).catch(() => '')).trim().split('\n')[0],
    { what: 'the save dialog' },
  );
  await eventually(async () => (await server.map_state(dialog)) === 'IsViewable', { what: 'the save dialog shown' });
  await shot_settled(server, path.join(shots, 'gtk-deck-save-dialog.png'));
  console.log(`screenshots in ${shots}`);
} finally {
  await desktop.stop();
  await server.stop?.();
}
