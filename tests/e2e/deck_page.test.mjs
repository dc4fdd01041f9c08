// The page of one deck through the real program: paging through a large deck, selecting every word
// and re-marking them, moving and removing words with undo, the CSV export as a download and through
// the native save dialog, deleting a deck with its words, and a deck that is gone.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { before, describe, it } from 'node:test';
import { eventually } from './gtk_harness.mjs';
import { PAGES, keep_screenshot, use_talvenix } from './harness.mjs';

const app = use_talvenix();
// Set SCREENSHOTS to a folder to keep pictures of the page and its dialogs.
const SCREENSHOTS = process.env.SCREENSHOTS;

const sql = (kind, query, values, window) => app.sql(kind, query, values, window);
const rows = (query, values) => sql('select', query, values);
const count = async (query, values) => (await rows(query, values))[0].n;

async function add_deck(id, name, { kind = 'custom', color = 'teal', icon = '⚔️', description = null } = {}) {
  await sql(
    'execute',
    `INSERT INTO decks (id, name, description, color, icon, lang, kind, sort, created_at, updated_at)
     VALUES ($1, $2, $3, $4, $5, 'ja', $6, 0, $7, $7)`,
    [id, name, description, color, icon, kind, Date.now()],
  );
}

/** Inserts `n` words "{prefix}{i}" into a deck, word i made at time base + i (so 1 is the oldest). */
async function seed_deck(deck, n, prefix, { status = 'new', added_at = 1000 } = {}) {
  const base = Date.now() - 10 * n - 60_000;
  await sql(
    'execute',
    `WITH RECURSIVE seq(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM seq WHERE i < $1)
     INSERT INTO items (id, lang, kind, term, term_norm, meaning, status, source, created_at, updated_at)
     SELECT $2 || i, 'ja', 'word', $2 || i, $2 || i, 'meaning ' || i, $3, 'Star Quest', $4 + i, $4 + i FROM seq;
     INSERT INTO deck_items (deck_id, item_id, added_at) SELECT $5, $2 || i, $6 FROM
       (WITH RECURSIVE seq(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM seq WHERE i < $1) SELECT i FROM seq)`,
    [n, prefix, status, base, deck, added_at],
  );
}

const screenshot = (page, name) => keep_screenshot(page, name);

async function shell_dialogs() {
  const state = await app.request('GET', '/__shell/state', { headers: { 'x-vorn-key': app.key } });
  return JSON.parse(state.body).dialogs.filter((d) => d.kind === 'save');
}

async function answer_dialog(answers) {
  const reply = await app.request('POST', '/__shell/dialog-answers', {
    headers: { 'x-vorn-key': app.key, 'content-type': 'application/json' },
    body: JSON.stringify(answers),
  });
  assert.equal(reply.status, 200, reply.body);
}

describe('the deck page', () => {
  let page;
  const go = (hash) => page.evaluate((hash) => (location.hash = hash), hash);
  const hash_is = (hash) => page.waitForFunction((hash) => location.hash === hash, hash);
  const deck_rows = () => page.getByTestId('deck-row');
  const bar = () => page.getByTestId('selection-bar');
  const toast = (text) => page.locator('[data-sonner-toast]').filter({ hasText: text });
  const open_deck = async (id, name) => {
    await go(`#/decks/${id}`);
    await page.getByRole('heading', { name, exact: true }).waitFor({ timeout: 15_000 });
  };
  const menu_entry = async (name) => {
    await page.getByRole('button', { name: 'More actions' }).click();
    await page.getByRole('menuitem', { name }).click();
  };
  const in_deck = (deck, like) =>
    count('SELECT COUNT(*) AS n FROM deck_items WHERE deck_id = $1 AND item_id LIKE $2', [deck, like]);
  /** Every toast shown since the page opened, as its text: toasts leave by themselves after a while. */
  const toasts_seen = () => page.evaluate(() => [...window.__toasts_seen]);

  before(async () => {
    await sql('load');
    const set = await app.ipc('settings_set', { patch: { onboarded: true, targetLang: 'ja' } });
    assert.equal(set.status, 200, set.body);
    await add_deck('big', 'Dungeon words', { description: 'Everything the dungeon throws at you' });
    await seed_deck('big', 450, 'big');
    await add_deck('other', 'Other deck', { color: 'rose', icon: '🐉' });
    await seed_deck('other', 3, 'oth');
    // Exports in a browser are downloads; a test asks for the save dialog to go through it.
    page = await app.open_with_hook(PAGES.main);
    await page.setViewportSize({ width: 1360, height: 900 });
    await page.evaluate(() => {
      window.__toasts_seen = [];
      new MutationObserver((changes) => {
        for (const change of changes)
          for (const node of change.addedNodes) {
            if (!(node instanceof HTMLElement)) continue;
            // The first toast arrives inside its list; later ones alone.
            const toasts = node.matches('[data-sonner-toast]')
              ? [node]
              : [...node.querySelectorAll('[data-sonner-toast]')];
            for (const toast of toasts) requestAnimationFrame(() => window.__toasts_seen.push(toast.textContent));
          }
      }).observe(document.body, { childList: true, subtree: true });
    });
  });

  it('selects the loaded rows with Ctrl+A, then all 450, and marks them known', async () => {
    await open_deck('big', 'Dungeon words');
    await eventually(async () => (await deck_rows().count()) === 200, { what: 'the first 200 rows' });
    assert.equal(await page.getByTestId('deck-tile-Words').textContent(), '450');
    // The newest first in a deck of one's own.
    assert.equal(await deck_rows().first().getAttribute('data-item'), 'big450');
    await screenshot(page, 'deck-full');

    // Inside the search, Ctrl+A selects the typed text, not rows.
    const search = page.getByRole('textbox', { name: 'Search this deck' });
    await search.fill('big');
    await page.keyboard.press('Control+a');
    assert.equal(await bar().count(), 0);
    await page.keyboard.press('Escape');
    assert.equal(await search.inputValue(), '');
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => document.activeElement?.tagName), 'BODY');

    await page.keyboard.press('Control+a');
    await bar().getByText('200 selected').waitFor();
    assert.equal(
      await page.getByRole('checkbox', { name: 'Select all loaded words' }).getAttribute('aria-checked'),
      'true',
    );
    await screenshot(page, 'deck-selection');
    await bar().getByRole('button', { name: 'Select all 450' }).click();
    await bar().getByText('450 selected').waitFor();
    await bar().getByRole('button', { name: 'Known' }).click();
    await toast('Marked 450 words as known').waitFor({ timeout: 60_000 });
    await bar().waitFor({ state: 'detached' });
    assert.equal(await in_deck('big', 'big%'), 450);
    assert.equal(await count("SELECT COUNT(*) AS n FROM items WHERE id LIKE 'big%' AND status = 'known'"), 450);

    // Again: nothing changes.
    await page.keyboard.press('Control+a');
    await bar().getByRole('button', { name: 'Known' }).click();
    await toast('Already marked as known').waitFor();
  });

  it('loads the rest of the words as the end of the list comes near', async () => {
    await page.keyboard.press('Escape');
    await bar().waitFor({ state: 'detached' });
    await eventually(
      async () => {
        await page
          .getByTestId('deck-more')
          .scrollIntoViewIfNeeded()
          .catch(() => {});
        return (await deck_rows().count()) === 450;
      },
      { what: 'all 450 rows' },
    );
    assert.equal(await page.getByTestId('deck-more').count(), 0);
    assert.equal(await deck_rows().last().getAttribute('data-item'), 'big1');
  });

  it('moves words to another deck, which "Open" shows', async () => {
    await deck_rows().first().hover();
    await page.getByRole('checkbox', { name: 'Select big450' }).click();
    await page.getByRole('checkbox', { name: 'Select big449' }).click();
    await bar().getByText('2 selected').waitFor();
    await bar().getByRole('button', { name: 'Move to…' }).click();
    await page.getByRole('menuitem', { name: 'Other deck' }).click();
    await toast('Moved 2 words to Other deck').waitFor();
    assert.equal(await in_deck('big', 'big449'), 0);
    assert.equal(await in_deck('big', 'big450'), 0);
    assert.equal(await in_deck('other', 'big%'), 2);
    await toast('Moved 2 words to Other deck').getByRole('button', { name: 'Open' }).click();
    await hash_is('#/decks/other');
    await page.getByRole('heading', { name: 'Other deck', exact: true }).waitFor();
    await eventually(async () => (await deck_rows().count()) === 5, { what: 'five rows in the other deck' });
  });

  it('removes words and "Undo" puts them back with a new time', async () => {
    await open_deck('big', 'Dungeon words');
    await deck_rows().first().waitFor();
    const first = deck_rows().first();
    await first.focus();
    await page.keyboard.press('Space');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Space');
    await bar().getByText('2 selected').waitFor();
    await bar().getByRole('button', { name: 'Remove' }).click();
    await toast('Removed 2 words from Dungeon words').waitFor();
    // big440…big449 less big449, moved before, and the two removed now.
    assert.equal(await in_deck('big', 'big44_'), 7);
    await toast('Removed 2 words from Dungeon words').getByRole('button', { name: 'Undo' }).click();
    await eventually(async () => (await in_deck('big', 'big44_')) === 9, { what: 'the words back in the deck' });
    const [back] = await rows(
      "SELECT MIN(added_at) AS at FROM deck_items WHERE deck_id = 'big' AND item_id IN ('big448', 'big447')",
    );
    assert.ok(back.at > 1000, `added again at ${back.at}`);
  });

  it('exports the words as a download and through the save dialog, the same bytes', async () => {
    await add_deck('csv', 'Items: tools/weapons?', { kind: 'generated', color: 'amber', icon: '🛡️' });
    await sql(
      'execute',
      `INSERT INTO items (id, lang, term, term_norm, reading, meaning, status, context, created_at, updated_at) VALUES
         ('c1', 'ja', '剣', '剣', 'けん', 'sword, blade', 'known', 'line one' || char(10) || 'line two', 1, 1),
         ('c2', 'ja', 'say "hi"', 'say "hi"', NULL, 'greeting', 'learning', NULL, 2, 2),
         ('c3', 'ja', '盾', '盾', 'たて', 'shield', 'new', NULL, 3, 3);
       INSERT INTO deck_items (deck_id, item_id, added_at) VALUES ('csv', 'c3', 1), ('csv', 'c1', 2), ('csv', 'c2', 3)`,
    );
    await open_deck('csv', 'Items: tools/weapons?');
    // A generated deck lists its oldest word first.
    await eventually(async () => (await deck_rows().first().getAttribute('data-item')) === 'c1', {
      what: 'the oldest row first',
    });

    // A browser downloads the file, harness or not: the desktop program's save dialog answers nothing there.
    await page.evaluate(() => (window.__VORN_HARNESS__ = false));
    const [download] = await Promise.all([page.waitForEvent('download'), menu_entry('Export CSV')]);
    await page.evaluate(() => (window.__VORN_HARNESS__ = true));
    assert.equal(download.suggestedFilename(), 'Items- tools-weapons-.csv');
    const bytes = await readFile(await download.path());
    const expected =
      '\uFEFFterm,reading,meaning,status,context\r\n' +
      '剣,けん,"sword, blade",known,"line one\nline two"\r\n' +
      '"say ""hi""",,greeting,learning,\r\n' +
      '盾,たて,shield,new,';
    assert.deepEqual(bytes, Buffer.from(expected, 'utf8'));
    assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
    await toast('Exported 3 words').getByText('Items- tools-weapons-.csv').waitFor();
    await screenshot(page, 'deck-generated');

    await page.evaluate(() => (window.__VORN_SAVE_DIALOG__ = true));
    try {
      // No answer: the dialog was closed, which is no failure and no success.
      const shown = (await shell_dialogs()).length;
      await menu_entry('Export CSV');
      await eventually(async () => (await shell_dialogs()).length === shown + 1, { what: 'the save dialog' });
      const [asked] = (await shell_dialogs()).slice(-1);
      assert.deepEqual(asked.options, {
        defaultPath: 'Items- tools-weapons-.csv',
        filters: [{ name: 'CSV', extensions: ['csv'] }],
      });

      await answer_dialog([path.join(app.folders.root, 'words.xlsx')]);
      await menu_entry('Export CSV');
      await toast('Export failed').getByText('Refusing to write .xlsx files').waitFor();
      const exported = async () => (await toasts_seen()).filter((t) => t.includes('Exported 3 words')).length;
      assert.equal(await exported(), 1, 'only the download was reported');

      const file = path.join(app.folders.root, 'words.csv');
      await answer_dialog([file]);
      await menu_entry('Export CSV');
      await eventually(async () => (await exported()) === 2, { what: 'the second export' });
      assert.deepEqual(await readFile(file), bytes);
    } finally {
      await page.evaluate(() => (window.__VORN_SAVE_DIALOG__ = false));
    }
  });

  it('deletes a deck with its words, from every deck and with its lesson progress, and leaves /decks', async () => {
    await add_deck('doomed', 'Doomed deck', { color: 'indigo', icon: '🔥' });
    await seed_deck('doomed', 2, 'doom');
    await sql(
      'execute',
      "INSERT INTO deck_items (deck_id, item_id, added_at) VALUES ('other', 'doom1', 5); INSERT INTO lesson_progress (deck_id, lesson) VALUES ('doomed', 0)",
    );
    await open_deck('doomed', 'Doomed deck');
    await menu_entry('Delete deck');
    const dialog = page.getByRole('dialog', { name: 'Delete “Doomed deck”?' });
    await dialog.waitFor();
    assert.equal(await dialog.getByRole('button', { name: 'Delete deck', exact: true }).count(), 1);
    await dialog.getByRole('switch').click();
    await screenshot(page, 'deck-delete');
    await dialog.getByRole('button', { name: 'Delete deck & 2 words' }).click();
    await hash_is('#/decks');
    await toast('Deleted “Doomed deck”').getByText('2 words removed from your library.').waitFor();
    assert.equal(await count("SELECT COUNT(*) AS n FROM items WHERE id LIKE 'doom%'"), 0);
    assert.equal(await count("SELECT COUNT(*) AS n FROM deck_items WHERE item_id LIKE 'doom%'"), 0);
    assert.equal(await count("SELECT COUNT(*) AS n FROM lesson_progress WHERE deck_id = 'doomed'"), 0);

    // The address was replaced: going back does not return to the deleted deck.
    await page.goBack();
    await page.waitForFunction(() => location.hash !== '#/decks');
    assert.notEqual(await page.evaluate(() => location.hash), '#/decks/doomed');
  });

  it('shows an empty deck, its dialogs, and a deck that is gone', async () => {
    await add_deck('empty', 'Fresh deck', { color: 'violet', icon: '📚' });
    await open_deck('empty', 'Fresh deck');
    await page.getByText('This deck is empty').waitFor();
    assert.equal(await page.getByRole('button', { name: 'Study' }).isDisabled(), true);
    await screenshot(page, 'deck-empty');

    await page.getByRole('button', { name: 'Add words' }).click();
    const add = page.getByRole('dialog', { name: 'Add words to Fresh deck' });
    await add.getByTestId('add-words-row').first().waitFor();
    await page.keyboard.type('meaning 1');
    await screenshot(page, 'deck-add-words');
    await page.keyboard.press('Enter');
    await add.getByText('1 added').waitFor();
    await add.getByRole('button', { name: 'Done' }).click();
    await add.waitFor({ state: 'detached' });
    await eventually(async () => (await deck_rows().count()) === 1, { what: 'the added word' });

    await menu_entry('Edit deck');
    const edit = page.getByRole('dialog', { name: 'Edit deck' });
    await edit.waitFor();
    await screenshot(page, 'deck-edit');
    await edit.getByRole('textbox', { name: 'Name' }).fill('Renamed deck');
    await edit.getByRole('button', { name: 'Save changes' }).click();
    await toast('Deck updated').waitFor();
    await page.getByRole('heading', { name: 'Renamed deck', exact: true }).waitFor();

    // Deleted behind the page's back, as from another window.
    await sql('execute', "DELETE FROM decks WHERE id = 'empty'");
    await go('#/decks');
    await hash_is('#/decks');
    await go('#/decks/empty');
    await page.getByText("This deck doesn't exist anymore").waitFor();
    await page.getByRole('button', { name: 'All decks' }).click();
    await hash_is('#/decks');
    // The refused .xlsx file was the one failed request the page made.
    assert.deepEqual(
      app.errors_of(page).filter((e) => !e.includes('/__ipc/save_text_file')),
      [],
    );
  });
});
