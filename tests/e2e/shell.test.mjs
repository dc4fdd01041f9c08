// The main window's shell through the real program: palette, navigation, word search and theme.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { PAGES, use_talvenix } from './harness.mjs';

const app = use_talvenix();

async function sql(query, values = []) {
  const load = await app.ipc('plugin:sql|load', { db: 'sqlite:vorn.db' });
  assert.equal(load.status, 200, load.body);
  const reply = await app.ipc('plugin:sql|execute', { db: 'sqlite:vorn.db', query, values });
  assert.equal(reply.status, 200, reply.body);
}

describe('the main window shell', () => {
  it('opens the palette with Ctrl+K, finds saved words, navigates and switches the theme', async () => {
    await app.ipc('settings_set', { patch: { onboarded: true, targetLang: 'de', ui: { theme: 'dark' } } });
    const now = Date.now();
    await sql(
      `INSERT INTO items (id, lang, term, term_norm, meaning, created_at, updated_at)
       VALUES ('w1', 'de', 'Schwert', 'schwert', 'sword', $1, $1), ('w2', 'ja', '剣', '剣', 'sword', $1, $1)`,
      [now],
    );
    const page = await app.open(PAGES.main);
    await page.getByRole('link', { name: 'Home' }).waitFor();
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains('dark')), true);

    const palette = page.getByRole('dialog', { name: 'Command palette' });
    await page.keyboard.press('Control+k');
    await palette.waitFor();
    await page.keyboard.type('sword');
    // Only the word of the target language; actions and pages do not match "sword".
    await palette.getByRole('option', { name: /Schwert/ }).waitFor();
    assert.equal(await palette.getByRole('option').count(), 1);
    await page.keyboard.press('Enter');
    await palette.waitFor({ state: 'detached' });
    await page.getByRole('dialog').getByText('Schwert').waitFor();
    await page.keyboard.press('Escape');

    await page.keyboard.press('Control+K');
    await palette.waitFor();
    await page.keyboard.press('Control+K');
    await palette.waitFor({ state: 'detached' });

    await page.keyboard.press('Control+k');
    await page.keyboard.type('libr');
    await page.keyboard.press('Enter');
    await page.waitForURL(/#\/library$/);
    await page.getByRole('heading', { name: 'Library' }).waitFor();

    await page.keyboard.press('Control+k');
    await page.keyboard.type('light theme');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => !document.documentElement.classList.contains('dark'));
    const stored = JSON.parse((await app.ipc('settings_get')).body);
    assert.equal(stored.ui.theme, 'light');

    await page.getByRole('link', { name: 'Paths' }).click();
    await page.waitForURL(/#\/paths$/);
    await page.goto(`${app.base}${app.page_path(PAGES.main)}#/lesson/abc/1`);
    // Lessons belong to the Paths entry of the sidebar.
    await page
      .getByRole('link', { name: 'Paths' })
      .and(page.locator('[aria-current="page"], .bg-accent-soft'))
      .waitFor();
    await page.goto(`${app.base}${app.page_path(PAGES.main)}#/no-such-page`);
    await page
      .getByRole('heading', { level: 1 })
      .filter({ hasText: /Good (morning|afternoon|evening)|midnight oil/ })
      .waitFor();
    assert.deepEqual(app.errors_of(page), []);
    await page.close();
  });
});
