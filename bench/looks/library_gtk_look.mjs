// The library and the item drawer in the desktop program under Xvfb, run by hand (not a test):
//   TALVENIX_BIN=build/native/talvenix SHOTS=/tmp/shots node bench/looks/library_gtk_look.mjs
// Seeds Japanese words with readings, a deck with an emoji icon and a crop picture in the crops folder,
// then saves screenshots of the list, the card view and the drawer.
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { Desktop, XServer, eventually } from '../../tests/e2e/gtk_harness.mjs';

const shots = process.env.SHOTS ?? '/tmp/talvenix-library-shots';
await mkdir(shots, { recursive: true });
const server = new XServer();
await server.start();
const desktop = new Desktop(server);
// `light` is the share of light pixels (text) to wait for; the drawer dims the page behind it. The X
// window's picture can lag the page, so a shot is kept only once it differs from the one before.
let last_shot = '';
const shot = async (name, light = 0.01) => {
  const file = path.join(shots, `${name}.png`);
  await eventually(
    async () => {
      await server.screenshot(file, (await desktop.window('main')).xid);
      const picture = createHash('sha256')
        .update(await readFile(file))
        .digest('hex');
      const mean = execFileSync('/usr/bin/convert', [
        file,
        '-colorspace',
        'gray',
        '-threshold',
        '60%',
        '-format',
        '%[fx:mean]',
        'info:',
      ]);
      if (picture === last_shot || Number(String(mean)) <= light) return false;
      last_shot = picture;
      return true;
    },
    { what: `${name} painted`, every: 500 },
  );
};

try {
  await desktop.start({ settings: { onboarded: true, targetLang: 'ja', nativeLang: 'en' } });
  const main = desktop.page('main');
  const paths = await main.evaluate(() => window.__VORN__.invoke('app_paths', {}));
  const crops = path.join(paths.data, 'crops');
  await mkdir(crops, { recursive: true });
  const crop = path.join(crops, 'look.jpg');
  execFileSync('/usr/bin/convert', [
    '-size',
    '640x400',
    'gradient:#334155-#7c3aed',
    '-fill',
    'white',
    '-pointsize',
    '72',
    '-gravity',
    'center',
    '-annotate',
    '0',
    '宝箱',
    crop,
  ]);
  await main.evaluate(async (crop) => {
    const run = (query, values) =>
      window.__VORN__.invoke('plugin:sql|execute', { db: 'sqlite:vorn.db', query, values });
    await window.__VORN__.invoke('plugin:sql|load', { db: 'sqlite:vorn.db' });
    const now = Date.now();
    const words = [
      ['t1', '宝箱', 'たからばこ', 'treasure chest', '宝箱を開けた！', 'Star Quest', 'learning', crop],
      ['t2', '開ける', 'あける', 'to open', 'ドアを開けてください。', 'Star Quest', 'known', null],
      ['t3', '勇者', 'ゆうしゃ', 'hero', '勇者よ、目覚めよ。', 'Dragon Tale', 'new', null],
      ['t4', 'よろしくお願いします', null, 'nice to meet you', null, null, 'learning', null],
      ['t5', '剣', 'けん', '', '古い剣を拾った。', 'Dragon Tale', 'ignored', null],
    ];
    for (const [i, [id, term, reading, meaning, context, source, status, crop_path]] of words.entries()) {
      await run(
        `INSERT INTO items (id, lang, term, term_norm, reading, meaning, context, source, status, crop_path, forms, created_at, updated_at)
         VALUES ($1, 'ja', $2, $2, $3, $4, $5, $6, $7, $8, $9, $10, $10)`,
        [id, term, reading, meaning, context, source, status, crop_path, JSON.stringify([term]), now - i * 3_600_000],
      );
    }
    await run(
      `INSERT INTO decks (id, name, lang, kind, icon, color, created_at, updated_at) VALUES ('d1', 'Star Quest', 'ja', 'game', '🎮', 'violet', $1, $1)`,
      [now],
    );
    await run("INSERT INTO deck_items (deck_id, item_id, added_at) VALUES ('d1', 't1', $1)", [now]);
    window.location.hash = '#/library';
  }, crop);
  await eventually(() => main.evaluate(() => document.querySelectorAll('[data-testid="library-row"]').length === 5), {
    what: 'the rows shown',
  });
  await eventually(
    () =>
      main.evaluate(() => {
        const img = document.querySelector('[data-item="t1"] img');
        return (
          img?.complete &&
          img.naturalWidth > 0 &&
          document.querySelector('[data-testid="tile-all"]')?.textContent === '5'
        );
      }),
    { what: 'the crop picture and the counts shown' },
  );
  await shot('gtk-library');
  await main.evaluate(() => document.querySelector('[aria-label="Card view"]').click());
  await eventually(() => main.evaluate(() => document.querySelectorAll('[data-testid="library-card"]').length === 5), {
    what: 'the cards shown',
  });
  await shot('gtk-library-cards');
  await main.evaluate(() => document.querySelector('[data-testid="library-card"]').click());
  await eventually(() => main.evaluate(() => !!document.querySelector('[data-testid="item-drawer"] img')), {
    what: 'the drawer with its picture',
  });
  await shot('gtk-drawer', 0.002);
} finally {
  await desktop.stop?.();
  await server.stop?.();
}
