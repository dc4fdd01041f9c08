// The Lens's chrome over a game-like screen, through the real overlay page: the top bar's source,
// switches, bookmark and menu, the key tips of the first openings, and the sign-in banner whose button
// hands the learner to the main window.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { eventually } from './gtk_harness.mjs';
import { SCENE_GLOSS, use_lens_scene } from './lens_scene.mjs';

const scene = await use_lens_scene();
const { app, scratch, control, ipc } = scene;
const shots = process.env.SCREENSHOTS ?? scratch;
mkdirSync(shots, { recursive: true });

const GLOSS = SCENE_GLOSS;

describe('the Lens chrome in the overlay', () => {
  let page;
  const bar = () => page.getByTestId('lens-topbar');
  const tips = () => page.getByTestId('lens-tips');
  const session_id = () => page.evaluate(() => window.__lens_calls.opened.at(-1));
  const select = (query, values = []) => ipc('plugin:sql|select', { db: 'sqlite:vorn.db', query, values }, 'overlay');
  const shot = (name) => page.screenshot({ path: path.join(shots, name) });

  before(async () => {
    await ipc('settings_set', { patch: { targetLang: 'ja', nativeLang: 'en' } });
    await scene.sign_in('player@example.com');
    await control('task', { task: 'gloss', reply: JSON.stringify(GLOSS) });
    page = await scene.open_overlay();
    // What "Copy all text" hands to the browser's clipboard.
    await page.evaluate(() => {
      navigator.clipboard.writeText = async (text) => {
        window.__copied = text;
      };
    });
  });

  after(async () => {
    // The signed-out gloss's failed command is logged by the browser; it is meant to fail.
    const unexpected = app.errors_of(page ?? {}).filter((e) => !/status of \d{3}.*\/__ipc\/ai_chat\)$/.test(e));
    if (page) assert.deepEqual(unexpected, [], 'errors in the overlay page');
    await page?.close();
  });

  it('the top bar names the screen and its language and has all four switches; the tips show', async () => {
    await scene.open_lens(page);
    assert.equal(await bar().getByTestId('lens-source').textContent(), 'Screen');
    await eventually(async () => (await bar().getByTestId('lens-language').textContent()) === '🇯🇵 Japanese', {
      what: 'the language once every block is glossed',
    });
    for (const name of ['Translate everything', 'Freeze frame', 'Ask Talvenix', 'Bookmark this moment']) {
      assert.equal(await bar().getByRole('button', { name }).count(), 1, name);
    }
    await bar().getByRole('button', { name: 'Freeze frame' }).hover();
    await page.getByRole('tooltip').getByText('F', { exact: true }).waitFor();
    await page.waitForFunction(
      () => getComputedStyle(document.querySelector('[data-testid="lens-tips"]')).opacity === '1',
    );
    await shot('overlay-chrome.png');
  });

  it('the tips hide while something is selected and come back when it is cleared', async () => {
    await page.locator('[data-text*="宝箱"]').first().click();
    await page.getByTestId('word-panel').waitFor();
    assert.equal(await tips().count(), 0);
    await page.keyboard.press('Escape');
    await tips().waitFor();
  });

  it('bookmarking keeps the moment with a toast; turning it off clears the flag without one', async () => {
    const id = await session_id();
    await bar().getByRole('button', { name: 'Bookmark this moment' }).click();
    const toast = page.getByText('Moment bookmarked');
    await toast.waitFor();
    await page.getByText('Find it later under Moments').waitFor();
    await eventually(
      async () => (await select('SELECT bookmarked FROM captures WHERE id = $1', [id]))[0]?.bookmarked === 1,
      {
        what: 'the bookmarked moment',
      },
    );
    await toast.waitFor({ state: 'detached', timeout: 30_000 });

    await bar().getByRole('button', { name: 'Bookmarked' }).click();
    await eventually(
      async () => (await select('SELECT bookmarked FROM captures WHERE id = $1', [id]))[0]?.bookmarked === 0,
      {
        what: 'the flag cleared',
      },
    );
    assert.equal(await toast.count(), 0);
  });

  it('"Copy all text" copies every block, in order, one empty line apart', async () => {
    await bar().getByRole('button', { name: 'More' }).click();
    await page.getByRole('menuitem', { name: 'Copy all text' }).click();
    await page.waitForFunction(() => window.__copied !== undefined);
    const blocks = await page.evaluate(() => window.__copied.split('\n\n'));
    assert.equal(blocks.length, 2, JSON.stringify(blocks));
    assert.match(blocks[0], /Treasure/);
    assert.match(blocks[1], /宝箱/);
  });

  it('dismissed tips stay away on the next opening', async () => {
    await tips().getByRole('button', { name: 'Hide tips' }).click();
    assert.equal(await tips().count(), 0);
    assert.equal(await page.evaluate(() => localStorage.getItem('vorn.lensTips')), '99');
    await page.keyboard.press('Escape');
    await scene.closed(page);
    await scene.open_lens(page);
    assert.equal(await tips().count(), 0);
  });

  it('signed out, a gloss shows the sign-in banner; "Sign in" closes the Lens once and brings the main window', async () => {
    await page.keyboard.press('Escape');
    await scene.closed(page);
    await ipc('account_logout');
    await ipc('plugin:window|hide', {}, 'main');
    // A new screen: its glosses are not cached, so they go to the AI and are refused.
    scene.paint({
      shade: '#2b2238',
      boxes: [{ x: 160, y: 700, w: 1600, h: 300, fill: '#120d1c' }],
      texts: [{ text: '森の奥へ進め', x: 260, y: 850, size: 84, font: 'Noto-Sans-CJK-JP' }],
    });
    await ipc('lens_open');
    await page.waitForFunction(() => document.querySelector('[data-testid="lens-picture"]'), null, { timeout: 60_000 });
    const banner = page.getByTestId('lens-signin');
    await banner.getByText('Sign in to see what words mean.').waitFor({ timeout: 180_000 });
    // The banner hides no text block: the dialogue box's line stays readable.
    const frames = await page
      .locator('[data-block]')
      .evaluateAll((all) => all.map((f) => f.getBoundingClientRect().toJSON()));
    const box = await banner.boundingBox();
    assert.ok(frames.length > 0);
    for (const f of frames) {
      const apart = box.y + box.height <= f.top || box.y >= f.bottom || box.x + box.width <= f.left || box.x >= f.right;
      assert.ok(apart, `the banner ${JSON.stringify(box)} covers the block ${JSON.stringify(f)}`);
    }
    await shot('overlay-signin.png');

    // A word says why it has no meaning, with nothing loading and nothing to retry; so does T.
    await page.locator('[data-testid="lens-picture"] [data-word]').first().click();
    const panel = page.getByTestId('word-panel');
    await panel.getByTestId('lens-signin-note').waitFor();
    assert.equal(await panel.getByText('Retry').count(), 0);
    assert.equal(await panel.locator('.animate-pulse, [role="alert"]').count(), 0);
    await shot('overlay-signin-word.png');
    await page.keyboard.press('Escape');
    await page.keyboard.press('t');
    await page.locator('[data-sonner-toast]').filter({ hasText: 'Sign in to see what words mean.' }).waitFor();
    assert.equal(
      await bar().getByRole('button', { name: 'Translate everything' }).getAttribute('aria-pressed'),
      'false',
    );

    const before = await page.evaluate(() => ({ ...window.__lens_calls }));
    await banner.getByRole('button', { name: 'Sign in' }).click();
    await scene.closed(page);
    await eventually(async () => (await ipc('plugin:window|is_visible', {}, 'main')) === true, {
      what: 'the main window shown',
    });
    // The shell hides the Lens before it shows the main window; the page's own close call may come after.
    const now = await eventually(
      async () => {
        const calls = await page.evaluate(() => ({ ...window.__lens_calls }));
        return calls.closes > before.closes && calls.shows > before.shows ? calls : null;
      },
      { what: "the Lens's close and the main window's show called" },
    );
    assert.equal(now.closes, before.closes + 1);
    assert.equal(now.shows, before.shows + 1);
  });
});
