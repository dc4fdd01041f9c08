// The Decks page through the real program: the first-deck panel, a new deck from the dialog, the
// filter row's threshold, a card's progress and ready cards, and Anki packages handed to the importer
// from the address and from the file dialog.
import assert from 'node:assert/strict';
import { before, describe, it } from 'node:test';
import { PAGES, keep_screenshot, use_talvenix } from './harness.mjs';

const app = use_talvenix();
const NINE = ['violet', 'sky', 'emerald', 'amber', 'rose', 'fuchsia', 'orange', 'teal', 'indigo'];
// Set SCREENSHOTS to a folder to keep pictures of the page and the dialog.
const SCREENSHOTS = process.env.SCREENSHOTS;

const sql = (kind, query, values, window) => app.sql(kind, query, values, window);

async function add_deck(
  id,
  name,
  { kind = 'custom', color = 'sky', icon = '🎮', description = null, at = Date.now() } = {},
) {
  await sql(
    'execute',
    `INSERT INTO decks (id, name, description, color, icon, lang, kind, sort, created_at, updated_at)
     VALUES ($1, $2, $3, $4, $5, 'ja', $6, 0, $7, $7)`,
    [id, name, description, color, icon, kind, at],
  );
}

const screenshot = (page, name) => keep_screenshot(page, name);

async function shell_dialogs() {
  const state = await app.request('GET', '/__shell/state', { headers: { 'x-vorn-key': app.key } });
  return JSON.parse(state.body).dialogs;
}

describe('the decks page', () => {
  let page;
  const cards = () => page.getByTestId('deck-card');
  const filters = () => page.getByTestId('deck-filters');
  const go = async (hash) => {
    await page.evaluate((hash) => (location.hash = hash), hash);
  };
  /** Leaves the page and comes back, so it reads what the test wrote behind its back. */
  const revisit = async () => {
    await go('#/');
    await page.getByRole('heading', { name: 'Decks', exact: true }).waitFor({ state: 'detached' });
    await go('#/decks');
    await page.getByRole('heading', { name: 'Decks', exact: true }).waitFor();
  };
  const hash_is = (hash) => page.waitForFunction((hash) => location.hash === hash, hash);

  before(async () => {
    await sql('load');
    const set = await app.ipc('settings_set', { patch: { onboarded: true, targetLang: 'ja', srs: { newPerDay: 1 } } });
    assert.equal(set.status, 200, set.body);
    page = await app.open(PAGES.main);
    await page.setViewportSize({ width: 1360, height: 860 });
    await go('#/decks');
    await page.getByRole('heading', { name: 'Decks', exact: true }).waitFor({ timeout: 15_000 });
  });

  it('starts with the first-deck panel; a new deck is custom, never slate, and opens its page', async () => {
    await page.getByText('Build your first deck').waitFor();
    for (const choice of ['Generate with AI', 'Start from scratch', 'Import from Anki']) {
      for (const button of await page.getByRole('button', { name: new RegExp(`^${choice}`) }).all()) {
        assert.equal(await button.isEnabled(), true, choice);
      }
    }
    await screenshot(page, 'decks-empty');

    await page.getByRole('button', { name: /^Start from scratch/ }).click();
    const dialog = page.getByRole('dialog', { name: 'New deck' });
    await dialog.waitFor();
    assert.equal(await dialog.getByRole('button', { name: 'Create deck' }).isDisabled(), true);
    await page.keyboard.type('  Weapons & spells  ');
    await dialog.getByRole('radio', { name: '⚔️' }).click();
    await dialog.getByRole('textbox', { name: /Description/ }).fill('Everything the blacksmith sells');
    await dialog.getByText('Weapons & spells', { exact: true }).waitFor();
    await screenshot(page, 'deck-dialog');
    await page.keyboard.press('Control+Enter');

    await page.waitForFunction(() => /^#\/decks\/[0-9a-f-]{36}$/.test(location.hash));
    await page.getByText('Created “Weapons & spells”').waitFor();
    const id = await page.evaluate(() => location.hash.slice('#/decks/'.length));
    const [deck] = await sql('select', 'SELECT * FROM decks');
    assert.deepEqual(
      {
        id: deck.id,
        name: deck.name,
        description: deck.description,
        icon: deck.icon,
        lang: deck.lang,
        kind: deck.kind,
      },
      {
        id,
        name: 'Weapons & spells',
        description: 'Everything the blacksmith sells',
        icon: '⚔️',
        lang: 'ja',
        kind: 'custom',
      },
    );
    assert.ok(NINE.includes(deck.color), `drawn colour ${deck.color}`);
  });

  it('shows no filter row for six decks of one kind, and the search and count for seven', async () => {
    for (let i = 1; i <= 5; i++) await add_deck(`deck-${i}`, `Deck ${i}`, { color: NINE[i] });
    await revisit();
    await cards().nth(5).waitFor();
    assert.equal(await cards().count(), 6);
    await page.getByText('Group words for focused study').waitFor();
    assert.equal(await filters().count(), 0);

    await add_deck('deck-6', 'Potions', { description: 'Brews and elixirs' });
    await revisit();
    await filters().waitFor();
    assert.equal(await page.getByTestId('deck-total').textContent(), '7 decks');
    // One kind only: no kind control.
    assert.equal(await filters().getByRole('button', { name: 'All', exact: true }).count(), 0);
    await page.getByRole('textbox', { name: 'Find a deck' }).fill('ELIXIR');
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="deck-card"]').length === 1);
    await cards().getByText('Potions').waitFor();
    assert.equal(await page.getByText('Group words for focused study').count(), 0);
    await page.getByRole('textbox', { name: 'Find a deck' }).fill('nothing like it');
    await page.getByText('No decks match').waitFor();
    await page.getByRole('textbox', { name: 'Find a deck' }).fill('');
  });

  it('shows a deck of 3 words with 1 known at 33 % with 2 cards ready, and studies it', async () => {
    // newPerDay is 1: the deck's two new cards add one to its one due review card.
    const now = Date.now();
    await add_deck('tower', 'Mage tower', { kind: 'anki', color: 'indigo', icon: '🧙', at: now + 1000 });
    const words = [
      ['known', 'known', [[2, now + 86_400_000]]],
      ['due', 'learning', [[2, now - 60_000]]],
      [
        'fresh',
        'learning',
        [
          [0, now - 60_000],
          [0, now - 60_000],
        ],
      ],
    ];
    for (const [id, status, cards_of] of words) {
      await sql(
        'execute',
        `INSERT INTO items (id, lang, term, term_norm, status, created_at, updated_at) VALUES ($1, 'ja', $1, $1, $2, 0, 0)`,
        [id, status],
      );
      await sql('execute', `INSERT INTO deck_items (deck_id, item_id, added_at) VALUES ('tower', $1, 0)`, [id]);
      for (const [n, [state, due]] of cards_of.entries()) {
        await sql('execute', `INSERT INTO cards (id, item_id, template, due, state) VALUES ($1, $2, $3, $4, $5)`, [
          `${id}-${n}`,
          id,
          n ? 'production' : 'recognition',
          due,
          state,
        ]);
      }
    }
    await revisit();
    const tower = cards().filter({ hasText: 'Mage tower' });
    await tower.waitFor();
    assert.equal(await tower.getByTestId('deck-percent').textContent(), '33%');
    await tower.getByText('2 due', { exact: true }).waitFor();
    await tower.getByText('3 words · 2 learning · 1 known').waitFor();
    // Two kinds now: the kind control counts them.
    await filters().getByRole('button', { name: 'Custom 7', exact: true }).waitFor();
    await filters().getByRole('button', { name: 'Anki 1', exact: true }).click();
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="deck-card"]').length === 1);
    await filters().getByRole('button', { name: 'All', exact: true }).click();
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="deck-card"]').length === 8);
    await page.waitForTimeout(800); // the cards' entrance and bars settle for the screenshot only
    await screenshot(page, 'decks');

    await tower.getByRole('button', { name: 'Study Mage tower' }).click();
    await hash_is('#/review?deck=tower');
    await go('#/decks');
    await cards().filter({ hasText: 'Mage tower' }).getByRole('button', { name: 'Mage tower', exact: true }).click();
    await hash_is('#/decks/tower');
  });

  it('takes a package from the address once, replacing the entry, and keeps a running import', async () => {
    await go('#/decks');
    await page.getByRole('heading', { name: 'Decks', exact: true }).waitFor();
    const before_length = await page.evaluate(() => history.length);
    await go(`#/decks?import=${encodeURIComponent('/home/kai/Core 2k.apkg')}`);
    const dialog = page.getByRole('dialog', { name: 'Import from Anki' });
    await dialog.getByText('Core 2k.apkg', { exact: true }).waitFor();
    await hash_is('#/decks');
    assert.equal(await page.evaluate(() => history.length), before_length + 1);

    await go(`#/decks?import=${encodeURIComponent('/home/kai/Other.apkg')}`);
    await page.getByText('Finish the current import first').waitFor();
    await hash_is('#/decks');
    await dialog.getByText('Core 2k.apkg', { exact: true }).waitFor();
    await dialog.getByRole('button', { name: 'Close' }).first().click();
    await dialog.waitFor({ state: 'detached' });
  });

  // In a browser the desktop program's file dialog answers nothing: the browser's own picker is used.
  it('"Import Anki" asks the browser for one Anki package and hands the chosen one over', async () => {
    const [chooser] = await Promise.all([
      page.waitForEvent('filechooser'),
      page.getByRole('button', { name: 'Import Anki' }).click(),
    ]);
    assert.equal(chooser.isMultiple(), false);
    assert.equal(await chooser.element().getAttribute('accept'), '.apkg,.colpkg');
    await chooser.setFiles({ name: 'Kanji.colpkg', mimeType: 'application/octet-stream', buffer: Buffer.from('PK') });
    const dialog = page.getByRole('dialog', { name: 'Import from Anki' });
    await dialog.getByText('Kanji.colpkg', { exact: true }).waitFor();
    assert.deepEqual(
      (await shell_dialogs()).filter((d) => d.kind === 'open'),
      [],
    );
    await dialog.getByRole('button', { name: 'Close' }).first().click();
    await dialog.waitFor({ state: 'detached' });
  });
});
