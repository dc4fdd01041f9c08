// The learning paths page through the real program: decks of several sizes with lesson progress, the
// default deck, the summary and the trail, locked lessons, a finished path, and a completion written by
// another window.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { PAGES, keep_screenshot, use_talvenix } from './harness.mjs';

const app = use_talvenix();
// Set SCREENSHOTS to a folder to keep pictures of the page's states.
const SCREENSHOTS = process.env.SCREENSHOTS;

const sql = (kind, query, values, window) => app.sql(kind, query, values, window);

async function deck(id, name, words, { lang = 'ja', color = 'sky', icon = null, updated = 1 } = {}) {
  await sql(
    'execute',
    'INSERT INTO decks (id, name, color, icon, lang, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, 1, $6)',
    [id, name, color, icon, lang, updated],
  );
  for (let i = 0; i < words; i++) {
    const item = `${id}-${i}`;
    await sql(
      'execute',
      `INSERT INTO items (id, lang, term, term_norm, meaning, created_at, updated_at) VALUES ($1, $2, $3, $3, $4, 1, 1)`,
      [item, lang, `${name}${i + 1}`, `meaning ${i + 1}`],
    );
    await sql('execute', 'INSERT INTO deck_items (deck_id, item_id, added_at) VALUES ($1, $2, $3)', [
      id,
      item,
      1000 + i,
    ]);
  }
}

async function done(deck_id, lesson, score, at) {
  await sql(
    'execute',
    'INSERT INTO lesson_progress (deck_id, lesson, completed_at, best_score, attempts) VALUES ($1, $2, $3, $4, 1)',
    [deck_id, lesson, at, score],
  );
}

const screenshot = (page, name) => keep_screenshot(page, name, { fullPage: true });

async function open_paths(query = '') {
  const page = await app.open(PAGES.main, {
    route: `/paths${query}`,
    prepare: async (page) => {
      // Every random choice of the page repeats from run to run.
      await page.addInitScript(() => {
        window.__talvenixRandomSeed = 7;
      });
      await page.setViewportSize({ width: 1360, height: 900 });
    },
  });
  assert.equal(await page.evaluate(() => window.__talvenixRandomSeed), 7);
  return page;
}

const node = (page, name) => page.getByRole('button', { name, exact: true });

describe('learning paths', () => {
  it('shows the empty state without decks', async () => {
    await sql('load', undefined);
    const set = await app.ipc('settings_set', { patch: { onboarded: true, targetLang: 'ja' } });
    assert.equal(set.status, 200, set.body);
    const page = await open_paths();
    await page.getByText('No Japanese decks yet').waitFor();
    await page.getByRole('button', { name: 'Create a deck' }).waitFor();
    await screenshot(page, 'paths-empty');
    assert.deepEqual(app.errors_of(page), []);
    await page.close();
  });

  it('shows the default deck with its summary and trail; locked lessons stay locked', async () => {
    await deck('small', 'Small', 5, { updated: 9 });
    await deck('eight', 'Eight', 8, { color: 'emerald', icon: '🍜', updated: 8 });
    await deck('twelve', 'Twelve', 12, { color: 'rose', updated: 7 });
    await deck('long', 'Long', 160, { color: 'violet', icon: '🐉', updated: 6 });
    await deck('french', 'Français', 8, { lang: 'fr' });
    // Twelve was finished earlier; Long was practised last and still has lessons left.
    await done('twelve', 0, 90, 1_000);
    await done('twelve', 1, 60, 2_000);
    await done('long', 0, 100, 3_000);
    await done('long', 1, 96, 4_000);
    await done('long', 2, 70, 5_000);
    await done('long', 3, 85, 6_000);

    // A deck of another language in the query falls back to the default deck.
    const page = await open_paths('?deck=french');
    await page.getByRole('button', { name: 'Continue · Lesson 5' }).waitFor();
    await page.getByText('Long', { exact: true }).first().waitFor();
    for (const text of ['4 of 20 lessons', '160 words · 8 per lesson', 'of 60', '88%', 'Polish Lesson 3 (70%)'])
      await page.getByText(text, { exact: true }).first().waitFor();
    // Units 1 and 2 are shown; the third waits behind a button.
    await page.getByText('Unit 2', { exact: true }).waitFor();
    assert.equal(await page.getByText('Unit 3', { exact: true }).count(), 0);
    await page.getByText('Lessons 9–16', { exact: true }).waitFor();
    assert.equal(await node(page, 'Finish Lesson 15 to unlock').count(), 1);
    assert.equal(await node(page, 'Finish Lesson 16 to unlock').count(), 0);
    await page.getByText('Up next', { exact: true }).waitFor();
    await page.getByText('Best 70%', { exact: true }).waitFor();
    await page.getByText('Long33 · Long34 · Long35', { exact: true }).waitFor();
    assert.equal(await page.locator('[data-state="locked"]').count(), 11);
    await screenshot(page, 'paths-long-trail');

    const url = page.url();
    await node(page, 'Finish Lesson 5 to unlock').click();
    await page.getByText('Finish Lesson 5 first').waitFor();
    await page.getByText('Each lesson unlocks the next one.').waitFor();
    assert.equal(page.url(), url);

    await page.getByRole('button', { name: 'Show 1 more unit' }).click();
    await node(page, 'Finish Lesson 19 to unlock').waitFor();
    await node(page, 'Add words to this deck').waitFor();

    await page.getByRole('button', { name: 'Polish Lesson 3 (70%)' }).click();
    await page.waitForURL(/#\/lesson\/long\/2$/);
    // Signed out, the lesson's request for example sentences asks the learner to sign in; left open, the
    // dialog would come up over the paths page as the request ended after going back.
    const sign_in = page.getByRole('dialog', { name: 'Sign in to Talvenix' });
    await sign_in.waitFor();
    await page.keyboard.press('Escape');
    await sign_in.waitFor({ state: 'detached' });
    await page.goBack();
    await node(page, 'Lesson 5').click();
    await page.waitForURL(/#\/lesson\/long\/4$/);
    // The lessons' requests refused while signed out are the only errors.
    assert.deepEqual(
      app.errors_of(page).filter((e) => !/status of 400.*\/__ipc\/ai_chat\)$/.test(e)),
      [],
    );
    await page.close();
  });

  it('asks for more words, finishes a path and follows another window', async () => {
    const page = await open_paths();
    await page.getByRole('button', { name: 'Continue · Lesson 5' }).waitFor();
    const history = await page.evaluate(() => history.length);

    await page.getByRole('button', { name: /Small/ }).click();
    await page.waitForURL(/deck=small/);
    await page.getByRole('heading', { name: 'Add 3 more words to unlock a path' }).waitFor();
    await page.getByText('5/8 words', { exact: true }).waitFor();
    await page
      .getByText('“Small” has 5 words. A path needs at least 8 — every lesson teaches 8 words', { exact: false })
      .waitFor();
    assert.equal(await page.evaluate(() => history.length), history);
    await screenshot(page, 'paths-not-enough');

    await page.getByRole('button', { name: /Twelve/ }).click();
    await page.getByText('Path complete!', { exact: true }).waitFor();
    await page.getByRole('button', { name: 'Replay Lesson 2' }).waitFor();
    assert.equal(await page.getByRole('button', { name: /^Polish/ }).count(), 0);
    await page.getByText('Add 8 more words', { exact: true }).waitFor();
    await screenshot(page, 'paths-complete');

    await page.getByRole('button', { name: /Eight/ }).click();
    await page.getByRole('button', { name: 'Start the path' }).waitFor();
    await page.getByText('Add 4 more words', { exact: true }).waitFor();

    // Another window finishes the lesson: the trail follows shortly after, without a reload.
    const other = await app.open_with_hook(PAGES.overlay);
    await other.evaluate(async () => {
      const { db } = window.__vorn_test__;
      await db.db_execute(
        'INSERT INTO lesson_progress (deck_id, lesson, completed_at, best_score, attempts) VALUES ($1, 0, $2, 97, 1)',
        ['eight', Date.now()],
      );
      db.notify_db_changed('lessons');
    });
    await page.getByText('Best 97%', { exact: true }).waitFor();
    await page.getByText('Path complete!', { exact: true }).waitFor();
    await page.getByRole('button', { name: /Eight.*1\/1 lessons/ }).waitFor();
    assert.deepEqual(app.errors_of(page), []);
    await other.close();
    await page.close();
  });

  it('brings a deck far along the strip into view, with every deck in the strip', async () => {
    // Practised least recently, so their cards come after the first screenful of the strip.
    for (let i = 1; i <= 10; i++) await deck(`row${i}`, `Row ${i}`, 8, { updated: -i });
    const page = await open_paths('?deck=row10');
    await page.locator('[data-testid="trail"][data-deck="row10"] [data-state]').first().waitFor();
    const strip = page.getByRole('group', { name: 'Decks' });
    const [{ decks }] = await sql('select', "SELECT COUNT(*) AS decks FROM decks WHERE lang = 'ja'");
    await page.waitForFunction((n) => document.querySelectorAll('[aria-label="Decks"] button').length === n, decks);
    const pressed = strip.locator('button[aria-pressed="true"]');
    assert.match(await pressed.innerText(), /Row 10/);
    await page.waitForFunction(() => {
      const row = document.querySelector('[aria-label="Decks"]');
      const card = row?.querySelector('[aria-pressed="true"]')?.getBoundingClientRect();
      const box = row?.getBoundingClientRect();
      return !!card && !!box && row.scrollLeft > 0 && card.left >= box.left && card.right <= box.right;
    });
    assert.deepEqual(app.errors_of(page), []);
    await page.close();
  });
});
