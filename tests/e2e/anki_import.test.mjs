// Importing Anki packages through the real program: a package written by an independent writer is
// read natively, shown with its guess and preview, imported into an Anki deck, imported again onto
// the words already there; a file that is no package, a package chosen in the browser's own picker, a
// field that shows a picture, and a large package stopped midway.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtemp, readFile, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { before, describe, it } from 'node:test';
import { eventually } from './gtk_harness.mjs';
import { PAGES, keep_screenshot, repo_root, use_talvenix } from './harness.mjs';

const app = use_talvenix();
const DB = 'sqlite:vorn.db';
const WRITER = path.join(repo_root, 'tests/fixtures/anki-writer/write.js');
// Set SCREENSHOTS to a folder to keep pictures of the dialog.
const SCREENSHOTS = process.env.SCREENSHOTS;

async function sql(query, values = []) {
  const reply = await app.ipc('plugin:sql|select', { db: DB, query, values });
  assert.equal(reply.status, 200, reply.body);
  return JSON.parse(reply.body);
}

async function write_package(folder, name, ...options) {
  const file = path.join(folder, name);
  await promisify(execFile)(process.execPath, [WRITER, file, ...options], { timeout: 600_000 });
  return file;
}

const screenshot = (page, name) => keep_screenshot(page, name);

describe('importing an Anki package', () => {
  let page;
  let folder;
  const requested = [];
  const dialog = () => page.getByRole('dialog', { name: 'Import from Anki' });
  const open_import = async (file) => {
    await page.evaluate((hash) => (location.hash = hash), `#/decks?import=${encodeURIComponent(file)}`);
    await dialog().waitFor();
  };
  const toast = (title) => page.locator('[data-sonner-toast]').filter({ hasText: title });
  /** Clicks `button` and answers the browser's file picker it opens with `file`; the picker, for checks. */
  const choose_file = async (button, file) => {
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), button.click()]);
    await chooser.setFiles(file);
    return chooser;
  };

  before(async () => {
    folder = await mkdtemp(path.join(os.tmpdir(), 'talvenix-anki-'));
    await app.ipc('plugin:sql|load', { db: DB });
    const set = await app.ipc('settings_set', { patch: { onboarded: true, targetLang: 'ja' } });
    assert.equal(set.status, 200, set.body);
    page = await app.open(PAGES.main);
    page.on('request', (request) => requested.push(request.url()));
    await page.setViewportSize({ width: 1280, height: 860 });
    await page.evaluate(() => (location.hash = '#/decks'));
    await page.getByRole('heading', { name: 'Decks', exact: true }).waitFor({ timeout: 15_000 });
  });

  it('shows the package with its guess and preview, imports it into a new Anki deck and opens it', async () => {
    const file = await write_package(folder, 'Writer.apkg');
    await open_import(file);
    const ready = dialog();
    await ready.getByText('3 notes · 1 deck · 1 note type').waitFor();
    assert.equal(await ready.getByRole('textbox', { name: 'Deck name' }).inputValue(), 'Writer › 日本語');
    assert.equal(await ready.getByRole('combobox', { name: 'Word field' }).inputValue(), '0');
    assert.equal(await ready.getByRole('combobox', { name: 'Meaning field' }).inputValue(), '1');
    const preview = ready.getByRole('list', { name: 'Preview' }).getByRole('listitem');
    assert.deepEqual(await preview.allInnerTexts(), ['犬\ndog', '猫 "quoted" \\ back\ncat; second line']);
    await screenshot(page, 'anki-import-ready');

    await ready.getByRole('button', { name: 'Import 3 notes' }).click();
    const done = toast('Imported 2 words from Anki');
    await done.getByText('1 skipped (no word or meaning)').waitFor();
    await ready.waitFor({ state: 'detached' });
    const [deck] = await sql("SELECT id, name, kind, icon, color, lang, description FROM decks WHERE kind = 'anki'");
    assert.deepEqual(
      { ...deck, id: undefined },
      {
        id: undefined,
        name: 'Writer › 日本語',
        kind: 'anki',
        icon: '🗂️',
        color: 'sky',
        lang: 'ja',
        description: 'Imported from Anki · Writer',
      },
    );
    await page.waitForFunction((hash) => location.hash === hash, `#/decks/${encodeURIComponent(deck.id)}`);
    const items = await sql(
      `SELECT term, meaning, source, status, (SELECT COUNT(*) FROM cards c WHERE c.item_id = i.id) AS cards
       FROM items i ORDER BY term`,
    );
    assert.deepEqual(items, [
      { term: '犬', meaning: 'dog', source: 'Anki', status: 'learning', cards: 2 },
      { term: '猫 "quoted" \\ back', meaning: 'cat; second line', source: 'Anki', status: 'learning', cards: 2 },
    ]);
    assert.deepEqual(await sql('SELECT COUNT(*) AS n FROM deck_items WHERE deck_id = $1', [deck.id]), [{ n: 2 }]);
    // The new learning words reach the encounter watcher, quotes and backslash and all.
    await eventually(async () => JSON.parse((await app.ipc('watch_status')).body).terms === 2, {
      what: 'the watch list sent',
    });

    // the same package again finds its words and its deck
    await open_import(file);
    await dialog().getByRole('button', { name: 'Import 3 notes' }).click();
    await toast('Imported 2 words from Anki')
      .getByText('2 already in your library · 1 skipped (no word or meaning)')
      .waitFor();
    assert.deepEqual(await sql("SELECT COUNT(*) AS n FROM decks WHERE kind = 'anki'"), [{ n: 1 }]);
    assert.deepEqual(await sql('SELECT COUNT(*) AS n FROM items'), [{ n: 2 }]);
  });

  it('says so when a file is no package, and "Choose another file" reads the chosen one', async () => {
    const text = path.join(folder, 'notes.apkg');
    await writeFile(text, 'just some text\n');
    await page.evaluate(() => (location.hash = '#/decks'));
    await open_import(text);
    await dialog().getByText("Couldn't read this package").waitFor();
    const other = await write_package(folder, 'Other_Deck.apkg');
    await choose_file(dialog().getByRole('button', { name: 'Choose another file' }), other);
    await dialog().getByText('Other_Deck.apkg').waitFor();
    await dialog().getByText('3 notes · 1 deck · 1 note type').waitFor();
    await page.keyboard.press('Escape');
    await dialog().waitFor({ state: 'detached' });
  });

  // In a browser the desktop program's file dialog answers nothing: the browser's own picker gives the
  // file, whose bytes the native side reads as it reads a path.
  it("imports a package chosen in the browser's own picker, and says why a damaged one cannot be read", async () => {
    const file = await write_package(folder, 'Browser_Deck.apkg', '--notes', '4');
    await page.evaluate(() => (location.hash = '#/decks'));
    const chooser = await choose_file(page.getByRole('button', { name: 'Import Anki' }), file);
    assert.equal(chooser.isMultiple(), false);
    assert.equal(await chooser.element().getAttribute('accept'), '.apkg,.colpkg');
    const ready = dialog();
    await ready.getByText('Browser_Deck.apkg', { exact: true }).waitFor();
    await ready.getByText('4 notes · 1 deck · 1 note type').waitFor();
    await ready.getByRole('textbox', { name: 'Deck name' }).fill('From the browser');
    await ready.getByRole('button', { name: 'Import 4 notes' }).click();
    await toast('Imported 4 words from Anki').waitFor();
    await ready.waitFor({ state: 'detached' });
    const [deck] = await sql("SELECT id, description FROM decks WHERE name = 'From the browser'");
    assert.equal(deck.description, 'Imported from Anki · Browser Deck');
    assert.deepEqual(await sql('SELECT COUNT(*) AS n FROM deck_items WHERE deck_id = $1', [deck.id]), [{ n: 4 }]);
    await page.evaluate(() => (location.hash = '#/library'));
    for (const term of ['単語0', '単語3']) await page.getByText(term, { exact: true }).first().waitFor();

    const whole = await readFile(file);
    const damaged = path.join(folder, 'Damaged.apkg');
    await writeFile(damaged, whole.subarray(0, whole.length >> 1));
    await page.evaluate(() => (location.hash = '#/decks'));
    await choose_file(page.getByRole('button', { name: 'Import Anki' }), damaged);
    await dialog().getByText("Couldn't read this package").waitFor();
    await dialog().getByText('not a valid .apkg (zip) file').waitFor();
    await screenshot(page, 'anki-import-browser-damaged');
    await page.keyboard.press('Escape');
    await dialog().waitFor({ state: 'detached' });
  });

  it('reads a field that shows a packaged picture without loading it or running its handler', async () => {
    const file = await write_package(folder, 'Pictures.apkg', '--picture');
    await page.evaluate(() => (location.hash = '#/decks'));
    await open_import(file);
    await dialog().getByText('4 notes · 1 deck · 1 note type').waitFor();
    await dialog().getByRole('list', { name: 'Preview' }).getByText('kitten', { exact: true }).waitFor();
    await dialog().getByRole('button', { name: 'Import 4 notes' }).click();
    await toast('Imported 3 words from Anki').waitFor();
    assert.deepEqual(await sql("SELECT meaning FROM items WHERE term = '子猫'"), [{ meaning: 'kitten' }]);
    assert.equal(await page.evaluate(() => window.__pictureScriptRan), undefined);
    assert.deepEqual(
      requested.filter((url) => url.includes('kitten')),
      [],
    );
  });

  it('stops a large import midway, keeping the words and links done', { timeout: 900_000 }, async () => {
    const file = await write_package(folder, 'Big.apkg', '--notes', '10000');
    await page.evaluate(() => (location.hash = '#/decks'));
    await open_import(file);
    await dialog().getByText('10,000 notes · 1 deck · 1 note type').waitFor({ timeout: 30_000 });
    await dialog().getByRole('textbox', { name: 'Deck name' }).fill('Big deck');
    await dialog().getByRole('button', { name: 'Import 10,000 notes' }).click();
    await dialog()
      .getByText(/^[1-9][\d,]* of 10,000 notes$/)
      .waitFor({ timeout: 60_000 });
    await dialog().getByText('Importing words…').waitFor();
    await screenshot(page, 'anki-import-importing');
    await dialog().getByRole('button', { name: 'Stop' }).click();
    const stopped = toast(/^Import stopped — [\d,]+ words imported/);
    await stopped.waitFor({ timeout: 60_000 });
    const n = Number((await stopped.innerText()).match(/stopped — ([\d,]+) words/)[1].replace(/,/g, ''));
    assert.ok(n > 0 && n < 10_000, `stopped after ${n}`);
    const [deck] = await sql("SELECT id FROM decks WHERE name = 'Big deck'");
    assert.deepEqual(await sql('SELECT COUNT(*) AS n FROM deck_items WHERE deck_id = $1', [deck.id]), [{ n }]);
    assert.deepEqual(await sql("SELECT COUNT(*) AS n FROM items WHERE term LIKE '単語%'"), [{ n }]);
  });
});
