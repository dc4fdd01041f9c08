// The library page and the item drawer through the real program, signed in to the loopback double of
// the maker's service for the AI's word explanations: paging, filters, the selection bar, adding a
// typed word, and the drawer's status, explanation, deletion and lost moment.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { after, before, beforeEach, describe, it } from 'node:test';
import { eventually } from './gtk_harness.mjs';
import { PAGES, invoke_in, keep_screenshot, sign_in_from, use_talvenix_with_double } from './harness.mjs';

const SCREENSHOTS = process.env.SCREENSHOTS;

const { double, app, control, sql } = await use_talvenix_with_double();

const rows = (query, values) => sql('select', query, values);

/** Inserts `n` words "{prefix}{i}" of a language in one statement, the newest with the highest number. */
async function seed_words(n, { prefix = 'word', lang = 'ja', status = 'learning', kind = 'word' } = {}) {
  const now = Date.now();
  await sql(
    'execute',
    `WITH RECURSIVE seq(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM seq WHERE i < $1)
     INSERT INTO items (id, lang, kind, term, term_norm, meaning, status, context, source, created_at, updated_at)
     SELECT $2 || i, $3, $4, $2 || i, $2 || i, 'meaning ' || i, $5, 'I saw ' || $2 || i || ' there', 'Star Quest',
            $6 + i, $6 + i FROM seq`,
    [n, prefix, lang, kind, status, now - n - 1000],
  );
}

async function insert_item(fields) {
  const now = Date.now();
  const row = {
    lang: 'ja',
    kind: 'word',
    status: 'learning',
    meaning: '',
    created_at: now,
    updated_at: now,
    ...fields,
  };
  row.term_norm ??= row.term;
  const columns = Object.keys(row);
  await sql(
    'execute',
    `INSERT INTO items (${columns.join(', ')}) VALUES (${columns.map((_, i) => `$${i + 1}`).join(', ')})`,
    Object.values(row),
  );
}

const screenshot = (page, name) => keep_screenshot(page, name);

describe('the library and the item drawer', () => {
  let page;

  before(async () => {
    await control('reset', {});
    await sql('load');
    page = await app.open_onboarded({ targetLang: 'ja', nativeLang: 'en' }, { width: 1360, height: 860 });
    await sign_in_from(page);
  });

  after(async () => {
    await page?.close();
    double.child.kill('SIGTERM');
  });

  beforeEach(async () => {
    await sql(
      'execute',
      'DELETE FROM cards; DELETE FROM deck_items; DELETE FROM decks; DELETE FROM items; DELETE FROM captures',
    );
    // A fresh page each time: the library forgets filters and selection when it is left.
    await page.evaluate(() => (window.location.hash = '#/'));
    await page.getByRole('link', { name: 'Home' }).waitFor();
  });

  const open_library = async () => {
    await page.evaluate(() => (window.location.hash = '#/library'));
    await page.getByRole('heading', { name: 'Library' }).waitFor();
  };
  const list_rows = () => page.getByTestId('library-row');
  // A row's word, as its Select box names it.
  const term_of = async (row) => (await row.getByRole('checkbox').getAttribute('aria-label')).replace(/^Select /, '');
  const drawer = () => page.getByRole('dialog', { name: 'Details' });
  const tile = (value) => page.getByTestId(`tile-${value}`);

  it('shows 200 of 252 words, then the rest; a kind without words says "Nothing matches" while the tiles keep counting', async () => {
    await seed_words(250);
    await seed_words(2, { prefix: 'known', status: 'known' });
    await open_library();
    await page.getByRole('button', { name: 'Show more (52 left)' }).waitFor();
    assert.equal(await list_rows().count(), 200);
    // Newest first, with the context snippet's word in bold.
    assert.equal(await term_of(list_rows().first()), 'known2');
    assert.equal(await list_rows().nth(2).locator('mark').textContent(), 'word250');
    assert.deepEqual(await Promise.all(['all', 'learning', 'known', 'ignored'].map((v) => tile(v).textContent())), [
      '252',
      '250',
      '2',
      '0',
    ]);
    await screenshot(page, 'library-list');

    await page.getByRole('button', { name: 'Show more (52 left)' }).click();
    await eventually(async () => (await list_rows().count()) === 252, { what: 'all 252 rows' });
    assert.equal(await page.getByRole('button', { name: /Show more/ }).count(), 0);

    await page.getByRole('button', { name: 'Phrases' }).click();
    await page.getByText('Nothing matches').waitFor();
    await page.getByText('Try another search or filter.').waitFor();
    assert.equal(await tile('all').textContent(), '252');
    assert.equal(await tile('known').textContent(), '2');

    await page.getByRole('button', { name: 'All', exact: true }).click();
    await page.getByTestId('library-tiles').getByRole('button', { name: /Known/ }).click();
    await eventually(async () => (await list_rows().count()) === 2, { what: 'the two known words' });
    await page.getByLabel('Card view').click();
    await page.getByTestId('library-card').first().waitFor();
    assert.equal(await page.getByTestId('library-card').count(), 2);
    await screenshot(page, 'library-cards');
  });

  it('search finds capitals of every script by the exact spelling and in either case', async () => {
    for (const [term, meaning] of [
      ['Ärger', 'trouble'],
      ['Меч', 'sword'],
      ['Θάλασσα', 'sea'],
      ['Straße', 'street'],
    ]) {
      await insert_item({ term, meaning });
    }
    await open_library();
    await eventually(async () => (await list_rows().count()) === 4, { what: 'the four words' });
    const search = page.getByLabel('Search words, meanings, sentences…');
    for (const [query, found] of [
      ['Ärger', 'Ärger'],
      ['ärger', 'Ärger'],
      ['меч', 'Меч'],
      ['МЕЧ', 'Меч'],
      ['Θάλασσα', 'Θάλασσα'],
      ['θΆΛΑΣΣΑ', 'Θάλασσα'],
      ['STRASSE', 'Straße'],
      ['STRAẞE', 'Straße'],
    ]) {
      await search.fill(query);
      await eventually(
        async () => (await list_rows().count()) === 1 && (await term_of(list_rows().first())) === found,
        { what: `${found} for ${query}` },
      );
    }
    await screenshot(page, 'library-search-capitals');
    await search.fill('');

    // The palette finds what the library finds.
    await page.keyboard.press('Control+k');
    const palette = page.getByRole('dialog', { name: 'Command palette' });
    for (const query of ['STRAẞE', 'strasse']) {
      await palette.getByRole('combobox').fill(query);
      await palette.getByRole('option', { name: /Straße/ }).waitFor();
    }
    await page.keyboard.press('Escape');
    await palette.waitFor({ state: 'detached' });
  });

  it('loads a crop picture from the crops folder and never one from elsewhere', async () => {
    const { data } = JSON.parse((await app.ipc('app_paths')).body);
    await mkdir(path.join(data, 'crops'), { recursive: true });
    const inside = path.join(data, 'crops', 'sword.jpg');
    const outside = path.join(app.folders.root, 'sword.jpg');
    for (const file of [inside, outside]) execFileSync('/usr/bin/convert', ['-size', '64x40', 'xc:#7c3aed', file]);
    await insert_item({ id: 'in', term: '剣', crop_path: inside, created_at: 2 });
    await insert_item({ id: 'out', term: '盾', crop_path: outside, created_at: 1 });
    await insert_item({
      id: 'up',
      term: '弓',
      crop_path: path.join(data, 'crops', '..', '..', 'sword.jpg'),
      created_at: 0,
    });
    await open_library();
    await page.waitForFunction(() => {
      const img = document.querySelector('[data-item="in"] img');
      return img?.complete && img.naturalWidth > 0;
    });
    assert.equal(await page.locator('[data-item="out"] img').count(), 0);
    assert.equal(await page.locator('[data-item="up"] img').count(), 0);
  });

  it('an empty library says so and offers to add a word', async () => {
    await open_library();
    await page.getByText('Your library is empty').waitFor();
    await page.getByRole('button', { name: 'Add a word' }).waitFor();
  });

  it('"Known" on a selection changes only the rows still listed; "Delete" removes every selected word', async () => {
    await insert_item({ id: 'w1', term: '剣', created_at: 3 });
    await insert_item({ id: 'w2', term: '盾', created_at: 2 });
    await insert_item({ id: 'p1', term: 'よろしく お願い', kind: 'phrase', created_at: 1 });
    await open_library();
    const select_w1_p1 = async () => {
      await page.getByRole('button', { name: 'All', exact: true }).click();
      await eventually(async () => (await list_rows().count()) === 3, { what: 'three rows' });
      await page.getByRole('checkbox', { name: 'Select 剣' }).click();
      await page.getByRole('checkbox', { name: 'Select よろしく お願い' }).click();
      await page.getByText('2 selected').waitFor();
      await page.getByRole('button', { name: 'Words', exact: true }).click();
      await eventually(async () => (await list_rows().count()) === 2, { what: 'the words only' });
      // The hidden phrase stays selected.
      await page.getByText('2 selected').waitFor();
    };

    await select_w1_p1();
    await screenshot(page, 'library-selection');
    await page.getByRole('toolbar', { name: 'Selected words' }).getByRole('button', { name: 'Known' }).click();
    await page.getByText('2 selected').waitFor({ state: 'detached' });
    const statuses = async () =>
      Object.fromEntries((await rows('SELECT id, status FROM items ORDER BY id')).map((r) => [r.id, r.status]));
    assert.deepEqual(await statuses(), { p1: 'learning', w1: 'known', w2: 'learning' });

    await select_w1_p1();
    await page.getByRole('toolbar', { name: 'Selected words' }).getByRole('button', { name: 'Delete' }).click();
    await page.getByText('Delete 2 words?').waitFor();
    await page.getByRole('menuitem', { name: 'Yes, delete' }).click();
    await eventually(async () => (await rows('SELECT id FROM items')).length === 1, { what: 'two words deleted' });
    assert.deepEqual(await statuses(), { w2: 'learning' });
    await page.getByText('2 selected').waitFor({ state: 'detached' });
  });

  it('"Add word" explains the typed word as it streams and stores it under its dictionary form', async () => {
    const analysis = {
      lemma: '開ける',
      lemmaReading: 'あける',
      reading: 'あけた',
      pos: 'verb',
      gloss: 'to open',
      meanings: ['to open (a door, a box)'],
      forms: ['開けます', '開けた'],
    };
    const text = JSON.stringify(analysis);
    await control('task', {
      task: 'word',
      pieces: [{ text: text.slice(0, 40) }, { text: text.slice(40), delay: 150 }],
    });
    await open_library();
    await page.getByRole('button', { name: 'Add word' }).click();
    const dialog = page.getByRole('dialog', { name: 'Add a word' });
    await dialog.waitFor();
    await page.keyboard.type('開けた');
    await dialog.getByLabel('Sentence where you saw it (optional)').fill('宝箱を開けた！');
    await dialog.getByLabel('Sentence where you saw it (optional)').press('Enter');
    await dialog.getByText('to open', { exact: true }).waitFor();
    await screenshot(page, 'library-add-word');

    // Closing keeps what was typed and explained.
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    await page.getByRole('button', { name: 'Add word' }).click();
    assert.equal(await dialog.getByLabel('Word or phrase').inputValue(), '開けた');
    await dialog.getByText('to open', { exact: true }).waitFor();

    await dialog.getByRole('button', { name: 'Save to library' }).click();
    await page.getByText('Saved “開ける”').waitFor();
    await dialog.waitFor({ state: 'detached' });
    const [item] = await rows('SELECT * FROM items');
    assert.deepEqual(
      {
        term: item.term,
        kind: item.kind,
        reading: item.reading,
        pos: item.pos,
        meaning: item.meaning,
        forms: JSON.parse(item.forms),
        context: item.context,
        source: item.source,
        status: item.status,
        data: JSON.parse(item.data),
      },
      {
        term: '開ける',
        kind: 'word',
        reading: 'あける',
        pos: 'verb',
        meaning: 'to open',
        forms: ['開ける', '開けた', '開けます'],
        context: '宝箱を開けた！',
        source: 'Added by hand',
        status: 'learning',
        data: analysis,
      },
    );
    assert.equal((await rows('SELECT id FROM cards WHERE item_id = $1', [item.id])).length, 2);
    assert.deepEqual(await rows('SELECT * FROM decks'), []);
    // A save empties the dialog.
    await page.getByRole('button', { name: 'Add word' }).click();
    assert.equal(await dialog.getByLabel('Word or phrase').inputValue(), '');
    await page.keyboard.press('Escape');
  });

  it('the drawer opens from the keyboard, starts a new word on its cards and the watch list, and explains without overwriting', async () => {
    await seed_words(3);
    await insert_item({
      id: 'n1',
      term: '鍵',
      status: 'new',
      reading: 'かぎ',
      pos: 'noun',
      meaning: 'key (mine)',
      context: '古い鍵を拾った。',
      forms: JSON.stringify(['鍵']),
    });
    await control('task', {
      task: 'word',
      reply: JSON.stringify({ lemma: '鍵', reading: 'けん', pos: 'suffix', gloss: 'lock', forms: ['鍵', 'カギ'] }),
    });
    await open_library();
    await page.locator('[data-item="n1"]').focus();
    await page.keyboard.press('Enter');
    await drawer().waitFor();
    assert.equal(await drawer().getByRole('button', { name: 'Learning', pressed: true }).count(), 0);
    await drawer().getByText('Not in reviews').waitFor();
    await drawer().locator('mark').filter({ hasText: '鍵' }).waitFor();

    const watched = async () => JSON.parse((await app.ipc('watch_status')).body).terms;
    const before_terms = await watched();
    await drawer().getByRole('button', { name: 'Learning' }).click();
    await drawer().getByRole('button', { name: 'Learning', pressed: true }).waitFor();
    await eventually(
      async () => (await rows("SELECT * FROM cards WHERE item_id = 'n1' AND suspended = 0")).length === 2,
      {
        what: 'two active cards',
      },
    );
    await drawer().getByTestId('review-card-line').first().waitFor();
    await eventually(async () => (await watched()) > before_terms, { what: 'a longer watch list' });

    await drawer().getByRole('button', { name: 'Explain' }).click();
    await eventually(async () => (await rows("SELECT data FROM items WHERE id = 'n1'"))[0].data !== null, {
      what: 'the analysis stored',
    });
    const [stored] = await rows("SELECT meaning, reading, pos, forms FROM items WHERE id = 'n1'");
    assert.deepEqual(
      { ...stored, forms: JSON.parse(stored.forms) },
      { meaning: 'key (mine)', reading: 'かぎ', pos: 'noun', forms: ['鍵', 'カギ'] },
    );
    await drawer().getByText('lock', { exact: true }).waitFor();
    await screenshot(page, 'library-drawer');
    await drawer().getByTestId('review-tile').scrollIntoViewIfNeeded();
    await screenshot(page, 'library-drawer-end');

    await page.keyboard.press('Escape');
    await drawer().waitFor({ state: 'detached' });
    // The dialog hands the focus back a task after it is gone.
    await eventually(
      async () => (await page.evaluate(() => document.activeElement?.getAttribute('data-item'))) === 'n1',
      {
        what: 'the focus back on the row',
      },
    );
  });

  it('edits the meaning in place; Escape in the field leaves the drawer open', async () => {
    await insert_item({ id: 'e1', term: '盾', meaning: 'shield' });
    await open_library();
    await list_rows().first().click();
    await drawer().getByRole('button', { name: 'Edit meaning' }).click();
    await page.keyboard.type(' (old)');
    await page.keyboard.press('Escape');
    await drawer().getByRole('button', { name: 'Edit meaning' }).waitFor();
    await drawer().getByRole('button', { name: 'Edit meaning' }).click();
    await page.keyboard.press('End');
    await page.keyboard.type(', buckler  ');
    await page.keyboard.press('Enter');
    await eventually(
      async () => (await rows("SELECT meaning FROM items WHERE id = 'e1'"))[0].meaning === 'shield, buckler',
      {
        what: 'the new meaning stored',
      },
    );
    await page.keyboard.press('Escape');
    await drawer().waitFor({ state: 'detached' });
  });

  it('a word deleted from the overlay window leaves the drawer on its skeleton; a lost moment is said so; Delete asks first', async () => {
    await insert_item({ id: 'd1', term: '剣', context: '剣を抜いた。', capture_id: 'gone' });
    await insert_item({ id: 'd2', term: '弓' });
    await open_library();

    await page.locator('[data-item="d1"]').click();
    await drawer().getByRole('button', { name: 'Open moment' }).click();
    await page.getByText('That moment is no longer saved').waitFor();
    assert.ok(await drawer().isVisible());

    const overlay = await app.open_with_hook(PAGES.overlay);
    await overlay.evaluate(async () => {
      const { db } = window.__vorn_test__;
      await db.open_db();
      await db.db_execute("DELETE FROM items WHERE id = 'd1'");
      db.notify_db_changed('items');
    });
    await overlay.close();
    await drawer().getByTestId('drawer-skeleton').waitFor();
    await page.keyboard.press('Escape');
    await drawer().waitFor({ state: 'detached' });

    await page.locator('[data-item="d2"]').click();
    await drawer().getByRole('button', { name: 'Delete' }).click();
    await drawer().getByText('Delete this word and its review history?').waitFor();
    await drawer().getByRole('button', { name: 'Delete' }).click();
    await page.getByText('Word deleted').waitFor();
    await drawer().waitFor({ state: 'detached' });
    assert.deepEqual(await rows('SELECT id FROM items'), []);
  });
});
