// The Moments and Decks pages in the desktop program under Xvfb, run by hand (not a test):
//   TALVENIX_BIN=build/native/talvenix SHOTS=/tmp/shots node bench/looks/decks_gtk_look.mjs
// Seeds a few moments with pictures in the captures folder and a few decks, then saves screenshots of
// both pages and of the New deck dialog, with emoji icons and Japanese text as a new user sees them.
import { execFileSync } from 'node:child_process';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { eventually, make_folders } from '../../tests/e2e/gtk_harness.mjs';
import { start_look } from './gtk_look.mjs';

const { shots, server, desktop, shot } = await start_look('/tmp/talvenix-decks-shots');

try {
  const folders = await make_folders();
  const captures = path.join(folders.data, 'gg.vorn.desktop', 'captures');
  await mkdir(captures, { recursive: true });
  const pictures = [0, 1, 2, 3, 4].map((n) => {
    const file = path.join(captures, `look-${n}.jpg`);
    execFileSync('/usr/bin/convert', [
      '-size',
      '960x540',
      `gradient:hsl(${n * 60},55%,38%)-hsl(${n * 60 + 40},65%,12%)`,
      '-fill',
      'rgba(0,0,0,0.6)',
      '-draw',
      'roundrectangle 60,380 900,510 18,18',
      file,
    ]);
    return file;
  });
  await desktop.start({ folders, settings: { onboarded: true, targetLang: 'ja', nativeLang: 'en' } });
  const main = desktop.page('main');
  await main.evaluate(async (pictures) => {
    const run = (query, values) =>
      window.__VORN__.invoke('plugin:sql|execute', { db: 'sqlite:vorn.db', query, values });
    // The page opens the library as it starts; opened here too, the rows cannot come before it.
    await window.__VORN__.invoke('plugin:sql|load', { db: 'sqlite:vorn.db' });
    const now = Date.now();
    const texts = [
      ['宝箱を開けた！', '中には古い地図が入っていた。', '北の森へ向かえ'],
      ['村の長老', '旅の者よ、よく来てくれた。'],
      ['セーブしますか？', 'はい', 'いいえ'],
      ['HP 120 / 120', 'ポーション ×3'],
      ['第三章　忘れられた遺跡'],
    ];
    const sources = ['StarQuest', 'MoonRider', null, 'Image', 'StarQuest'];
    for (const [n, lines] of texts.entries()) {
      await run(
        `INSERT INTO captures (id, lang, source, kind, image_path, width, height, ocr, text, bookmarked, created_at)
         VALUES ($1, 'ja', $2, $3, $4, 960, 540, $5, $6, $7, $8)`,
        [
          `look-${n}`,
          sources[n],
          sources[n] === 'Image' ? 'image' : 'screen',
          pictures[n],
          JSON.stringify({
            width: 960,
            height: 540,
            elapsedMs: 1,
            engine: 'tesseract',
            lines: lines.map((text) => ({ text, conf: 1, bbox: [0, 0, 0.1, 0.1], chars: [] })),
          }),
          lines.join('\n'),
          n === 1 ? 1 : 0,
          now - n * 3_600_000 * 7,
        ],
      );
    }
    const decks = [
      ['d1', 'Weapons & spells', 'Everything the blacksmith sells', 'amber', '⚔️', 'custom'],
      ['d2', 'StarQuest', null, 'violet', '🎮', 'game'],
      ['d3', '日本語コア 2000', 'Imported from Anki · Core 2k.apkg', 'sky', '🗂️', 'anki'],
      ['d4', 'Ramen shop', null, 'rose', '🍜', 'custom'],
    ];
    for (const [i, [id, name, description, color, icon, kind]] of decks.entries()) {
      await run(
        `INSERT INTO decks (id, name, description, color, icon, lang, kind, sort, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, 'ja', $6, 0, $7, $7)`,
        [id, name, description, color, icon, kind, now - i * 1000],
      );
    }
    const words = ['剣', '盾', '魔法', '宝箱', '地図', '遺跡'];
    for (const [i, term] of words.entries()) {
      await run(
        `INSERT INTO items (id, lang, term, term_norm, status, created_at, updated_at) VALUES ($1, 'ja', $2, $2, $3, $4, $4)`,
        [`w${i}`, term, i < 2 ? 'known' : 'learning', now],
      );
      await run(`INSERT INTO deck_items (deck_id, item_id, added_at) VALUES ($1, $2, 0)`, [
        i < 4 ? 'd1' : 'd2',
        `w${i}`,
      ]);
      await run(`INSERT INTO cards (id, item_id, template, due, state) VALUES ($1, $2, 'recognition', $3, 2)`, [
        `c${i}`,
        `w${i}`,
        now - 60_000,
      ]);
    }
    window.location.hash = '#/moments';
  }, pictures);
  await eventually(
    () => main.evaluate(() => document.querySelectorAll('[data-testid="moment-card"] img').length === 5),
    {
      what: 'the moments shown',
    },
  );
  await eventually(
    () =>
      main.evaluate(() =>
        [...document.querySelectorAll('[data-testid="moment-card"] img')].every((i) => i.naturalWidth > 0),
      ),
    {
      what: 'the pictures loaded',
    },
  );
  await shot('gtk-moments');

  await main.evaluate(() => (window.location.hash = '#/decks'));
  await eventually(() => main.evaluate(() => document.querySelectorAll('[data-testid="deck-card"]').length === 4), {
    what: 'the decks shown',
  });
  await shot('gtk-decks');

  await main.evaluate(() => [...document.querySelectorAll('button')].find((b) => b.textContent === 'New deck').click());
  await eventually(() => main.evaluate(() => !!document.querySelector('[role="dialog"]')), { what: 'dialog' });
  await shot('gtk-deck-dialog');
  console.log(`screenshots in ${shots}`);
} finally {
  await desktop.stop();
  await server.stop?.();
}
