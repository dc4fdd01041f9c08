// Files the program finds damaged at start: a library database it cannot read and a settings file that is
// not JSON. Neither is shown as a fresh start without a word, and neither is lost.
// Set SCREENSHOTS to a folder to keep pictures of the pages.
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, readFileSync, readdirSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { describe, it } from 'node:test';
import { PAGES, keep_screenshot, use_talvenix } from './harness.mjs';

/** A config folder prepared before the program starts, with `files` in the program's own folder. */
function config_with(files) {
  const config = mkdtempSync(path.join(tmpdir(), 'talvenix-damaged-'));
  const own = path.join(config, 'gg.vorn.desktop');
  mkdirSync(own, { mode: 0o700 });
  for (const [name, bytes] of Object.entries(files)) writeFileSync(path.join(own, name), bytes);
  return own;
}

describe('a library file that cannot be read', () => {
  // The first bytes overwritten: the file no longer starts as a database.
  const damaged = Buffer.concat([Buffer.from('overwritten by something else '.repeat(4)), Buffer.alloc(8192, 7)]);
  const own = config_with({ 'vorn.db': damaged, 'settings.json': '{"onboarded": true}' });
  const app = use_talvenix({ XDG_CONFIG_HOME: path.dirname(own) });

  it('is named as damaged, kept as it is, and set aside only when the user starts a new library', async () => {
    const page = await app.open(PAGES.main);
    const alert = page.getByRole('alert');
    await alert.getByRole('heading', { name: 'Your library file is damaged' }).waitFor();
    await alert.getByText(path.join(own, 'vorn.db'), { exact: true }).waitFor();
    const aside = await alert.getByText(/vorn\.db\.damaged-/).textContent();
    assert.equal(path.dirname(aside), own);
    assert.equal(await page.getByText('Your library is empty').count(), 0);
    assert.deepEqual(readFileSync(path.join(own, 'vorn.db')), damaged, 'the file is left untouched');
    await keep_screenshot(page, 'library-damaged');

    await alert.getByRole('button', { name: 'Start a new library' }).click();
    await page.getByRole('alert').waitFor({ state: 'detached' });
    await page.getByRole('link', { name: 'Home' }).waitFor();
    assert.deepEqual(readFileSync(aside), damaged, 'kept under the name the message gave');
    const rows = await app.sql('select', 'SELECT count(*) AS n FROM items');
    assert.equal(rows[0].n, 0, 'a new library');
  });
});

describe('a settings file that is not JSON', () => {
  const broken = '{"onboarded": true, "targetLang": "ja", "ui": {"theme": "da';
  const own = config_with({ 'settings.json': broken });
  const app = use_talvenix({ XDG_CONFIG_HOME: path.dirname(own) });

  it('is kept beside the new one and the user is told once', async () => {
    const page = await app.open(PAGES.main);
    const kept = readdirSync(own).filter((name) => name.startsWith('settings.json.broken-'));
    assert.equal(kept.length, 1, `kept files: ${readdirSync(own).join(', ')}`);
    assert.equal(readFileSync(path.join(own, kept[0]), 'utf8'), broken);
    const toast = page.getByText('Your settings file could not be read');
    await toast.waitFor();
    await page.getByText(path.join(own, kept[0]), { exact: false }).waitFor();
    await keep_screenshot(page, 'settings-kept-aside');
    assert.match(await app.log(), /settings\.json could not be read .*kept as .*settings\.json\.broken-/);

    // A change writes a new file and leaves the kept one alone; a reload says nothing more.
    const set = await app.ipc('settings_set', { patch: { onboarded: true } });
    assert.equal(set.status, 200, set.body);
    assert.equal(readFileSync(path.join(own, kept[0]), 'utf8'), broken);
    assert.ok(existsSync(path.join(own, 'settings.json')));
    await page.reload();
    await page.getByRole('link', { name: 'Home' }).waitFor();
    assert.equal(await page.getByText('Your settings file could not be read').count(), 0);
  });
});
