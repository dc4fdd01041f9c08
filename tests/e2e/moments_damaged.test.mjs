// Stored moments of an unexpected shape never take a page down: a text reading that is not one shows as
// a picture without words, and lines without character boxes still open in the Lens with their words.
// A page that fails anyway shows its error view, with the way back Home.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { PAGES, keep_screenshot, use_talvenix } from './harness.mjs';

const app = use_talvenix();
const sql = (kind, query, values) => app.sql(kind, query, values);

const LINE = '宝箱を開けた！';
const GLOSS = {
  translation: 'I opened the chest!',
  tokens: [
    { t: '宝箱', r: 'たからばこ', g: 'treasure chest', p: 'noun' },
    { t: 'を開けた！', g: 'opened', p: 'verb' },
  ],
};

async function seed() {
  await sql('load');
  const now = Date.now();
  const moments = [
    ['Object Quest', '{}', null],
    ['Array Quest', '[1,2]', JSON.stringify({ blocks: [1, 2] })],
    [
      'Boxless Quest',
      // A line with its box but without character boxes, and one with neither.
      JSON.stringify({
        width: 1280,
        height: 720,
        elapsedMs: 40,
        engine: 'tesseract',
        lines: [{ text: LINE, conf: 0.9, bbox: [0.1, 0.6, 0.3, 0.06] }, { text: 'no box' }],
      }),
      JSON.stringify({ blocks: { 0: GLOSS } }),
    ],
  ];
  for (const [i, [source, ocr, analysis]] of moments.entries()) {
    await sql(
      'execute',
      `INSERT INTO captures (id, lang, source, kind, width, height, ocr, text, analysis, bookmarked, created_at)
       VALUES ($1, 'ja', $2, 'screen', 1280, 720, $3, $4, $5, 0, $6)`,
      [`moment-${i}`, source, ocr, LINE, analysis, now - i * 60_000],
    );
  }
  const set = await app.ipc('settings_set', { patch: { onboarded: true, targetLang: 'ja' } });
  assert.equal(set.status, 200, set.body);
}

describe('damaged stored moments', () => {
  it('are listed, and open in the Lens as far as they can, with no page taken down', async () => {
    await seed();
    const page = await app.open(PAGES.main, { route: '/moments' });
    await page.setViewportSize({ width: 1360, height: 860 });
    const cards = page.getByTestId('moment-card');
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="moment-card"]').length === 3);
    await keep_screenshot(page, 'moments-damaged');

    const open = (title) => cards.filter({ has: page.getByRole('button', { name: title, exact: true }) }).click();
    await open('Boxless Quest');
    await page.locator('[data-text="宝箱"]').first().waitFor({ timeout: 15_000 });
    await keep_screenshot(page, 'moments-damaged-lens');
    await page.keyboard.press('Escape');
    await page.locator('[data-text="宝箱"]').first().waitFor({ state: 'detached' });

    for (const title of ['Object Quest', 'Array Quest']) {
      await open(title);
      await page.getByRole('button', { name: 'Close', exact: true }).waitFor();
      await page.keyboard.press('Escape');
      await page.getByRole('heading', { name: 'Moments' }).waitFor();
    }
    assert.equal(await page.getByTestId('page-error').count(), 0);
    assert.deepEqual(app.errors_of(page), []);
    await page.close();
  });

  it('a page that cannot be drawn shows what went wrong beside the sidebar, and the way back Home', async () => {
    // The Journal's code never arrives: refused from the start, or the fetch of every page's code once the
    // first view has painted would bring it before the click.
    const page = await app.open(PAGES.main, {
      route: '/moments',
      prepare: (page) => page.route('**/assets/Journal-*.js', (route) => route.abort()),
    });
    await page.getByTestId('moment-card').first().waitFor();
    await page.getByRole('link', { name: 'Journal' }).click();
    await page.getByTestId('page-error').filter({ hasText: 'Journal' }).waitFor();
    await page.getByRole('link', { name: 'Moments' }).waitFor();
    await page.getByRole('button', { name: 'Back to Home' }).click();
    await page.getByTestId('page-error').waitFor({ state: 'detached' });
    assert.match(await page.evaluate(() => location.hash), /^#\/?$/);
    await page.close();
  });
});
