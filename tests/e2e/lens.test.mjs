// The Lens through the real program on its loopback backend: a private X server shows a game-like
// scene, `lens_open` captures it, and the overlay page in Chromium draws the frozen picture, its word
// buttons, glosses and the word panel from the service double's answers; saving, closing and the
// moments it keeps are read back from the library.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { eventually } from './gtk_harness.mjs';
import { SCENE_GLOSS, use_lens_scene } from './lens_scene.mjs';

const scene = await use_lens_scene();
const { app, scratch, control, ipc } = scene;

const GLOSS = SCENE_GLOSS;
const WORD = {
  lemma: '開ける',
  reading: 'あけた',
  lemmaReading: 'あける',
  pos: 'verb',
  gloss: 'to open',
  meanings: ['to open', 'to unlock'],
  inContext: 'opened (the chest)',
  form: 'past tense',
  grammar: 'Plain past of 開ける.',
  table: {
    title: 'Conjugation',
    rows: [
      ['plain', '開ける'],
      ['past', '開けた'],
    ],
  },
  examples: [{ t: '窓を開ける', r: 'まどをあける', tr: 'open the window' }],
  chars: [{ c: '開', m: 'open', r: 'カイ, あ(ける)' }],
  forms: ['開けた'],
};

describe('the Lens over a game', () => {
  let page;
  let moment_id;

  /** Rows of the library, read through the page's own database layer. */
  const select = (sql, params = []) =>
    page.evaluate(([sql, params]) => window.__vorn_test__.db.db_select(sql, params), [sql, params]);
  const session_id = () => page.evaluate(() => window.__lens_calls.opened.at(-1));
  const word_button = (text) => page.locator(`[data-text*="${text}"]`).first();

  const open_lens = () => scene.open_lens(page);
  const closed = () => scene.closed(page);

  before(async () => {
    await scene.sign_in('player@example.com');
    await control('task', { task: 'gloss', reply: JSON.stringify(GLOSS) });
    await control('task', { task: 'word', reply: JSON.stringify(WORD) });
    page = await scene.open_overlay();
  });

  after(async () => {
    if (page) assert.deepEqual(app.errors_of(page), [], 'errors in the overlay page');
    await page?.close();
  });

  it('lens_open shows the frozen picture and a button over each word', async () => {
    await open_lens();
    const texts = await page.$$eval('[data-word]', (all) => all.map((b) => b.dataset.text));
    assert.ok(
      texts.some((t) => t.includes('宝箱')),
      JSON.stringify(texts),
    );
    assert.ok(
      texts.some((t) => /Treasure/i.test(t)),
      JSON.stringify(texts),
    );
    // The glosses arrived: the kanji word gets its reading, drawn above it or in its tip.
    await page.waitForFunction(() => document.body.textContent.includes('たからばこ'), null, { timeout: 30_000 });
    await page.screenshot({
      path: path.join(process.env.LENS_SHOTS ?? scratch, 'lens-overlay.png'),
      animations: 'disabled',
    });
  });

  it('hovering a word shows its gloss', async () => {
    await word_button('開け').hover();
    const tip = page.getByTestId('lens-hover-tip');
    await tip.waitFor();
    assert.match(await tip.textContent(), /opened/);
  });

  it('a click opens the word panel with its tabs', async () => {
    await word_button('開け').click();
    const panel = page.getByTestId('word-panel');
    await panel.getByText('to unlock').waitFor();
    assert.match(await panel.textContent(), /to open/);
    const tabs = await panel.getByRole('tab').allTextContents();
    assert.deepEqual(tabs, ['Meaning', 'Grammar', 'Forms', 'Examples', 'Kanji']);
    await panel.getByRole('tab', { name: 'Forms' }).click();
    await panel.getByText('Conjugation').waitFor();
    await panel.getByRole('tab', { name: 'Kanji' }).click();
    await panel.getByText('カイ, あ(ける)').waitFor();
    // The tabs' colours change over a moment: the picture shows where they end.
    await page.screenshot({
      path: path.join(process.env.LENS_SHOTS ?? scratch, 'lens-panel.png'),
      animations: 'disabled',
    });
  });

  it('S saves the word with its sentence, a crop of its block, two cards and a one-term watch list', async () => {
    await page.keyboard.press('s');
    await page.getByText('Saved “開ける”').waitFor();
    const [item] = await select("SELECT * FROM items WHERE term = '開ける'");
    assert.ok(item, 'no item');
    assert.equal(item.status, 'learning');
    assert.equal(item.reading, 'あける');
    assert.equal(item.lemma, '開ける');
    assert.equal(item.capture_id, await session_id());
    assert.ok(JSON.parse(item.forms).includes('開けた'), item.forms);
    assert.match(item.context, /開けた/);
    assert.equal(item.context_tr, GLOSS.translation);
    assert.match(item.crop_path, /[\\/]crops[\\/].+\.jpe?g$/);
    const jpeg = readFileSync(item.crop_path);
    assert.deepEqual([...jpeg.subarray(0, 3)], [0xff, 0xd8, 0xff]);
    const cards = await select('SELECT template FROM cards WHERE item_id = $1', [item.id]);
    assert.equal(cards.length, 2, JSON.stringify(cards));
    // The watcher counts prepared forms: the one word, as written and in its dictionary form.
    await eventually(async () => (await ipc('watch_status')).terms === 2, { what: 'a watch list of the one word' });
    // The panel follows: the word reads as saved.
    await page.getByTestId('word-panel').getByText('Saved').waitFor();
  });

  it('K saves another word as known, without a crop', async () => {
    // The double answers every word with one analysis: this word gets its own.
    await control('task', {
      task: 'word',
      reply: JSON.stringify({ lemma: '宝箱', reading: 'たからばこ', gloss: 'treasure chest' }),
    });
    await word_button('宝箱').click();
    await page.getByTestId('word-panel').getByText('treasure chest').first().waitFor();
    await page.keyboard.press('k');
    await eventually(async () => (await select("SELECT status, crop_path FROM items WHERE term = '宝箱'"))[0], {
      what: 'the known word',
    });
    const [item] = await select("SELECT status, crop_path FROM items WHERE term = '宝箱'");
    assert.deepEqual(item, { status: 'known', crop_path: null });
  });

  it('T shows the translation cards', async () => {
    await page.keyboard.press('Escape');
    await page.keyboard.press('t');
    await page.locator('[data-card]').first().waitFor();
    assert.match(await page.locator('[data-card]').first().textContent(), /treasure chest/);
  });

  it('events of an older capture change nothing', async () => {
    moment_id = await session_id();
    const words = await page.locator('[data-word]').count();
    await app.emit('lens://ocr', { id: `${moment_id}-old`, error: 'stale' }, 'overlay');
    await app.emit('lens://image', { id: `${moment_id}-old`, path: '/nowhere/old.jpg' }, 'overlay');
    await scene.mark();
    // Events arrive in order: once the marker is heard, the stale ones have had their turn.
    await page.waitForFunction(() => window.__lens_calls.markers === 1);
    assert.equal(await page.locator('[data-word]').count(), words);
    assert.doesNotMatch(await page.getAttribute('[data-testid="lens-picture"] img', 'src'), /old\.jpg/);
    assert.ok(!(await page.textContent('body')).includes('stale'));
  });

  it('Escape closes, keeping the moment with its glosses, and the next lens_open opens a new session', async () => {
    await page.keyboard.press('Escape');
    await closed();
    const [moment] = await select('SELECT * FROM captures WHERE id = $1', [moment_id]);
    assert.ok(moment, 'no moment');
    const analysis = JSON.parse(moment.analysis);
    assert.ok(
      Object.values(analysis.blocks).some((g) => g.translation === GLOSS.translation),
      moment.analysis,
    );
    assert.equal(await page.evaluate(() => window.__lens_calls.closes), 1);

    await open_lens();
    assert.notEqual(await session_id(), moment_id);
    assert.equal(await page.locator('[data-card]').count(), 0);
  });

  it('lens_open while the Lens is open closes it', async () => {
    const closes = await page.evaluate(() => window.__lens_calls.closes);
    await ipc('lens_open');
    await closed();
    assert.equal(await page.evaluate(() => window.__lens_calls.closes), closes + 1);
  });

  it('two quick close requests store the moment once and close once', async () => {
    await open_lens();
    const before = await page.evaluate(() => ({ ...window.__lens_calls }));
    // Two Escapes in one task and, right after, the program's close request: the second and third come
    // while the first is storing.
    await page.evaluate(() => {
      for (let i = 0; i < 2; i++) window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    });
    await app.emit('lens://request-close', null, 'overlay');
    await closed();
    const now = await page.evaluate(() => ({ ...window.__lens_calls }));
    assert.equal(now.closes, before.closes + 1);
    assert.equal(now.moments, before.moments + 1);
  });

  it('closed while the screen is still being read, the Lens opens again at once', async () => {
    for (let round = 0; round < 4; round++) {
      const before = await page.evaluate(() => window.__lens_calls.opened.length);
      await ipc('lens_open');
      await page.waitForFunction((n) => window.__lens_calls.opened.length > n, before, { timeout: 60_000 });
      // Closed as soon as it opens, while the screen is still being read.
      await page.getByTestId('lens-overlay').waitFor();
      await page.keyboard.press('Escape');
      await closed();
    }
    await open_lens();
    await page.keyboard.press('Escape');
    await closed();
  });

  it('with auto-saving off and nothing saved, closing keeps no moment', async () => {
    await ipc('settings_set', { patch: { lens: { autoSaveCaptures: false } } });
    await page.waitForFunction(() => window.__vorn_test__.settings.now().lens.autoSaveCaptures === false);
    await open_lens();
    const id = await session_id();
    await page.keyboard.press('Escape');
    await closed();
    assert.deepEqual(await select('SELECT id FROM captures WHERE id = $1', [id]), []);
  });
});
