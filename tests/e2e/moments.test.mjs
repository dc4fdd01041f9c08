// The Moments gallery through the real program: 400 stored screens (the oldest 150 used by words, so
// the start-up clean-up of all but the newest 250 finds nothing to remove), search, bookmarks from the keyboard, deleting a moment with its
// picture, reopening one in the Lens from what was stored, and the picture file dialog.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { before, describe, it } from 'node:test';
import { eventually, until_passes } from './gtk_harness.mjs';
import { PAGES, keep_screenshot, use_talvenix } from './harness.mjs';

const app = use_talvenix();
const MOMENTS = 400;
const USED_BY_WORDS = 150;
const PICTURED = 12;
// Set SCREENSHOTS to a folder to keep pictures of the gallery.
const SCREENSHOTS = process.env.SCREENSHOTS;

const GAMES = ['StarQuest', 'MoonRider', null, null];
const LINES = ['宝箱を開けた！', 'Potion of healing ×3', '北の森へ向かえ', 'セーブしますか？'];
const GLOSS = {
  translation: 'I opened the treasure chest!',
  tokens: [
    { t: '宝箱', r: 'たからばこ', g: 'treasure chest', p: 'noun' },
    { t: 'を', g: '(object marker)', p: 'particle' },
    { t: '開けた', r: 'あけた', l: '開ける', g: 'opened', p: 'verb' },
    { t: '！', p: 'punctuation' },
  ],
};

const sql = (kind, query, values, window) => app.sql(kind, query, values, window);

/** The commands `page` sends from now on, until `stop`. */
function record_commands(page) {
  const commands = [];
  const record = (request) => {
    const url = new URL(request.url());
    if (url.pathname.startsWith('/__ipc/')) commands.push(decodeURIComponent(url.pathname.slice('/__ipc/'.length)));
  };
  page.on('request', record);
  return { commands, stop: () => page.off('request', record) };
}

/** An OCR result of lines stacked down the picture, every box normalised. */
function ocr_of(lines) {
  return {
    width: 1280,
    height: 720,
    elapsedMs: 40,
    engine: 'tesseract',
    lines: lines.map((text, i) => {
      const chars = [...text];
      const [x, y, w, h] = [0.08, 0.62 + i * 0.08, Math.min(0.8, chars.length * 0.035), 0.06];
      return {
        text,
        conf: 0.95,
        bbox: [x, y, w, h],
        chars: chars.map((_, c) => [x + (w / chars.length) * c, y, w / chars.length, h]),
      };
    }),
  };
}

// Moment n (0 = oldest): every fourth of one game, then another, then an imported picture, then a
// screen with no known game. Its lines start at LINES[n % 4].
const moment_id = (n) => `moment-${String(n).padStart(3, '0')}`;
const kind_of = (n) => (n % 4 === 2 ? 'image' : 'screen');
const source_of = (n) => GAMES[n % 4] ?? (kind_of(n) === 'image' ? 'Image' : null);
const lines_of = (n) => [0, 1, 2, 3].map((k) => LINES[(n + k) % 4]).concat(n === MOMENTS - 1 ? [] : [`line ${n}`]);

async function seed(captures_folder) {
  await sql('load');
  await mkdir(captures_folder, { recursive: true });
  const now = Date.now();
  for (let n = 0; n < MOMENTS; n++) {
    let image_path = null;
    if (n >= MOMENTS - PICTURED) {
      image_path = path.join(captures_folder, `${moment_id(n)}.jpg`);
      const hue = (n * 37) % 360;
      execFileSync('/usr/bin/convert', [
        '-size',
        '640x360',
        `gradient:hsl(${hue},60%,35%)-hsl(${(hue + 60) % 360},70%,15%)`,
        '-fill',
        'rgba(0,0,0,0.6)',
        '-draw',
        'roundrectangle 40,250 600,340 14,14',
        image_path,
      ]);
    }
    await sql(
      'execute',
      `INSERT INTO captures (id, lang, source, kind, image_path, width, height, ocr, text, analysis, bookmarked, created_at)
       VALUES ($1, 'ja', $2, $3, $4, 1280, 720, $5, $6, $7, 0, $8)`,
      [
        moment_id(n),
        source_of(n),
        kind_of(n),
        image_path,
        JSON.stringify(ocr_of(lines_of(n))),
        lines_of(n).join('\n'),
        JSON.stringify({ blocks: { 0: GLOSS } }),
        now - (MOMENTS - n) * 60_000,
      ],
    );
    if (n < USED_BY_WORDS) {
      await sql(
        'execute',
        `INSERT INTO items (id, lang, term, term_norm, capture_id, created_at, updated_at) VALUES ($1, 'ja', $2, $2, $3, $4, $4)`,
        [`word-${n}`, `語${n}`, moment_id(n), now],
      );
    }
  }
  // A bookmarked French moment stays out of the Japanese gallery, bookmarks included.
  await sql(
    'execute',
    `INSERT INTO captures (id, lang, source, kind, text, bookmarked, created_at) VALUES ('moment-fr', 'fr', 'StarQuest', 'screen', 'Bonjour', 1, $1)`,
    [now],
  );
}

const screenshot = (page, name) => keep_screenshot(page, name);

describe('the moments gallery', () => {
  let page;
  let captures_folder;
  const cards = () => page.getByTestId('moment-card');
  const card = (title) => cards().filter({ has: page.getByRole('button', { name: title, exact: true }) });
  const search = () => page.getByRole('textbox', { name: 'Search text or game' });
  const count_is = (n) =>
    page.waitForFunction((n) => document.querySelectorAll('[data-testid="moment-card"]').length === n, n, {
      timeout: 15_000,
    });

  before(async () => {
    captures_folder = path.join(app.folders.data, 'gg.vorn.desktop', 'captures');
    await seed(captures_folder);
    const set = await app.ipc('settings_set', { patch: { onboarded: true, targetLang: 'ja' } });
    assert.equal(set.status, 200, set.body);
    page = await app.open(PAGES.main);
    await page.setViewportSize({ width: 1360, height: 860 });
    await page.evaluate(() => (location.hash = '#/moments'));
    await page.getByRole('heading', { name: 'Moments' }).waitFor({ timeout: 15_000 });
  });

  it('shows the newest 300, titled by game or kind, and searches game and text in any letter case', async () => {
    await count_is(300);
    const newest = cards().first();
    await newest
      .getByText(`${LINES[(MOMENTS - 1) % 4]} · ${LINES[MOMENTS % 4]} · ${LINES[(MOMENTS + 1) % 4]}`)
      .waitFor();
    await newest.getByText(/ · 4 lines$/).waitFor();
    assert.equal(await cards().last().getByRole('button').first().textContent(), source_of(MOMENTS - 300) ?? 'Screen');
    // The newest pictures load through the asset protocol.
    await page.waitForFunction(() => document.querySelector('[data-testid="moment-card"] img')?.naturalWidth === 640);
    const titles = await cards().evaluateAll((all) =>
      all.slice(0, 4).map((c) => c.querySelector('button').textContent),
    );
    assert.deepEqual(titles, ['Screen', 'Image', 'MoonRider', 'StarQuest']);
    // The read text stays off the picture, whose own dialogue sits at its bottom.
    const overlap = await newest.evaluate((card) => {
      const picture = card.querySelector('img').getBoundingClientRect();
      const text = card.querySelector('p[lang]').getBoundingClientRect();
      return Math.max(0, Math.min(picture.bottom, text.bottom) - Math.max(picture.top, text.top));
    });
    assert.equal(overlap, 0);
    await page.waitForTimeout(400); // the pictures' fade settles for the screenshot only
    await screenshot(page, 'moments');

    // All of one game, the older ones beyond the newest 300 too; the French moment is not listed.
    await search().fill('STARQUEST');
    await count_is(100);
    await search().fill('LINE 12');
    // "line 12" and "line 120".."line 129"
    await count_is(11);
    await search().fill('');
    await count_is(300);
  });

  it('bookmarks from the keyboard, filters bookmarks, and deletes a moment with its picture', async () => {
    await page.getByRole('button', { name: 'Bookmarked' }).click();
    await page.getByText('No bookmarks yet').waitFor();
    await page.getByRole('button', { name: 'Try a sample scene' }).waitFor();
    await page.getByRole('button', { name: 'All', exact: true }).click();
    await count_is(300);

    // From the newest card's title, Tab reaches its Bookmark button.
    const newest = cards().first();
    await newest.getByRole('button').first().focus();
    await page.keyboard.press('Tab');
    const bookmark = newest.getByRole('button', { name: 'Bookmark' });
    assert.equal(await bookmark.evaluate((b) => b === document.activeElement), true);
    await page.keyboard.press('Enter');
    await page.waitForFunction(
      () =>
        document.querySelector('[data-testid="moment-card"] [aria-label="Bookmark"]')?.getAttribute('aria-pressed') ===
        'true',
    );
    assert.deepEqual(await sql('select', "SELECT id FROM captures WHERE bookmarked = 1 AND lang = 'ja'"), [
      { id: moment_id(MOMENTS - 1) },
    ]);
    await page.getByRole('button', { name: 'Bookmarked' }).click();
    await count_is(1);
    await screenshot(page, 'moments-bookmarked');
    await page.getByRole('button', { name: 'All', exact: true }).click();
    await count_is(300);

    // A word saved from the second newest moment keeps pointing at it after the delete.
    const doomed = moment_id(MOMENTS - 2);
    const picture = path.join(captures_folder, `${doomed}.jpg`);
    await sql(
      'execute',
      `INSERT INTO items (id, lang, term, term_norm, capture_id, created_at, updated_at) VALUES ('kept', 'ja', '宝箱', '宝箱', $1, 0, 0)`,
      [doomed],
    );
    const second = cards().nth(1);
    await second.hover();
    await second.getByRole('button', { name: 'More' }).click();
    await page.getByRole('menuitem', { name: 'Delete moment' }).click();
    await page.waitForFunction(
      (doomed) =>
        ![...document.querySelectorAll('[data-testid="moment-card"] img')].some((i) => i.src.includes(doomed)),
      doomed,
    );
    assert.deepEqual(await sql('select', 'SELECT id FROM captures WHERE id = $1', [doomed]), []);
    assert.deepEqual(await sql('select', "SELECT capture_id FROM items WHERE id = 'kept'"), [{ capture_id: doomed }]);
    await until_passes(() => assert.equal(existsSync(picture), false, 'the picture file is gone'), { timeout: 10_000 });
    assert.deepEqual(await sql('select', "SELECT COUNT(*) AS n FROM captures WHERE lang = 'ja'"), [{ n: MOMENTS - 1 }]);
  });

  it('reopens a moment in the Lens from its stored reading and glosses, with no capture or OCR', async () => {
    const { commands, stop } = record_commands(page);
    try {
      await cards().nth(2).click();
      await page.locator('[data-text="宝箱"]').first().waitFor({ timeout: 15_000 });
      await page.keyboard.press('t');
      await page.getByText('I opened the treasure chest!').first().waitFor();
      await screenshot(page, 'moment-reopened');
    } finally {
      stop();
    }
    const native_work = commands.filter((c) =>
      /^(lens_open|lens_image_path|lens_image_bytes|lens_rerun_ocr|capture_crop|ai_chat)$/.test(c),
    );
    assert.deepEqual(native_work, [], `commands sent: ${commands.join(', ')}`);
    await page.keyboard.press('Escape');
    await page.locator('[data-text="宝箱"]').first().waitFor({ state: 'detached' });
  });

  // In a browser the desktop program's open dialog answers nothing: the browser's own picker is used.
  it("opens a picture through the browser's picker, offering image files, tiff but not tif", async () => {
    const { commands: sent, stop } = record_commands(page);
    try {
      const [chooser] = await Promise.all([
        page.waitForEvent('filechooser'),
        page.getByRole('button', { name: 'Open image' }).click(),
      ]);
      assert.equal(chooser.isMultiple(), false);
      assert.equal(await chooser.element().getAttribute('accept'), '.png,.jpg,.jpeg,.webp,.bmp,.gif,.tiff');
      const picture = execFileSync('/usr/bin/convert', ['-size', '64x32', 'xc:white', 'png:-']);
      await chooser.setFiles({ name: 'scene.png', mimeType: 'image/png', buffer: picture });
      await eventually(async () => sent.includes('lens_image_bytes'), { timeout: 15_000, what: 'the picture sent' });
      assert.ok(!sent.includes('plugin:dialog|open'), `commands sent: ${sent.join(', ')}`);
    } finally {
      stop();
    }
    await page.keyboard.press('Escape');
  });
});
