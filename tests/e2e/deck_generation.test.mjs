// Generating a deck with AI through the real program, signed in to the loopback double of the maker's
// service whose `deck` task streams its words one by one: a reviewed result saved as a deck (a known
// word stays known), Stop keeping what was written and closing the request, and a save that fails
// midway retried into the same deck.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { eventually as until_true, until_passes as eventually } from './gtk_harness.mjs';
import { keep_screenshot, sign_in_from, use_talvenix_with_double } from './harness.mjs';

// Set SCREENSHOTS to a folder to keep pictures of the dialog's three steps.
const SCREENSHOTS = process.env.SCREENSHOTS;

const { double, app, control, sql } = await use_talvenix_with_double();

const screenshot = (page, name) => keep_screenshot(page, name);

const word = (term, meaning, more = {}) => ({
  term,
  ...(meaning === undefined ? {} : { meaning }),
  pos: 'noun',
  ...more,
});

const TAVERN = {
  name: 'En la taberna',
  emoji: '🍺',
  description: 'Words you hear at an inn.',
  items: [
    word('posada', 'inn', { example: 'La posada está llena.', exampleTr: 'The inn is full.' }),
    word('Cerveza', 'beer'),
    word('habitación', 'room'),
    word('Posada', 'lodging'),
    word('moneda', 'coin'),
    word('rumor', undefined),
    word('misión', 'quest'),
    word('dueño de la posada', 'innkeeper'),
    word('cama', 'bed'),
    word('precio', 'price'),
  ],
};

/** The reply as the model streams it: the head, then one piece per word after `delay` ms, then the end. */
function streamed(reply, delay) {
  const { items, ...head } = reply;
  const open = JSON.stringify(head).slice(0, -1) + ',"items":[';
  return [
    { text: open },
    ...items.map((item, i) => ({ text: (i > 0 ? ',' : '') + JSON.stringify(item), delay })),
    { text: ']}' },
  ];
}

describe('generating a deck with AI', () => {
  let page;
  const dialog = () => page.getByRole('dialog', { name: 'Generate a deck with AI' });
  const rows = () => dialog().getByTestId('generated-row');
  const deck_requests = async () =>
    (await control('requests')).filter(
      (r) => r.path === '/v1/chat/completions' && r.headers['x-talvenix-task'] === 'deck',
    );

  const open_dialog = async (theme, count) => {
    await page.evaluate(() => (location.hash = '#/decks'));
    await page.getByRole('button', { name: 'Generate with AI', exact: true }).click();
    await dialog().getByRole('textbox', { name: 'Theme' }).fill(theme);
    await dialog()
      .getByRole('button', { name: String(count), exact: true })
      .click();
  };

  before(async () => {
    await control('reset', {});
    page = await app.open_onboarded({ targetLang: 'es', nativeLang: 'en', level: 'A2' }, { width: 1280, height: 860 });
    await sign_in_from(page);
    // The page opens its database after it has loaded; statements of ours before that are refused.
    await until_true(
      async () =>
        (await app.ipc('plugin:sql|select', { db: 'sqlite:vorn.db', query: 'SELECT 1', values: [] })).status === 200,
      {
        what: "the main page's database open",
      },
    );
    const now = Date.now();
    await sql(
      'execute',
      `INSERT INTO items (id, lang, kind, term, term_norm, meaning, status, created_at, updated_at)
       VALUES ('known-beer', 'es', 'word', 'cerveza', 'cerveza', 'beer (my own note)', 'known', $1, $1)`,
      [now],
    );
  });

  after(async () => {
    await page?.close();
    double.child.kill('SIGTERM');
  });

  it('streams ten words, reviews the eight usable ones and saves them as a generated deck', async () => {
    await control('task', { task: 'deck', pieces: streamed(TAVERN, 120), times: 1 });
    await open_dialog('At the tavern', 10);
    await dialog()
      .getByText('Describe a theme — Talvenix writes Spanish words for your level (A2), with examples.')
      .waitFor();
    await dialog()
      .getByRole('button', { name: /^Generate/ })
      .getByText('Ctrl ↵')
      .waitFor();
    await screenshot(page, 'generate-form');

    await dialog().getByRole('textbox', { name: 'Theme' }).press('Control+Enter');
    await dialog()
      .getByText(/^Writing words · \d+\/10$/)
      .waitFor();
    await dialog().getByText('En la taberna').waitFor();
    await rows().nth(3).waitFor();

    await dialog().getByText('· hover a row to drop it').waitFor({ timeout: 30_000 });
    assert.equal(await dialog().getByTestId('generation-status').locator('b').innerText(), '8 words');
    // The dropped rows collapse away.
    await eventually(async () =>
      assert.deepEqual(await rows().locator('.font-semibold').allInnerTexts(), [
        'posada',
        'Cerveza',
        'habitación',
        'moneda',
        'misión',
        'dueño de la posada',
        'cama',
        'precio',
      ]),
    );
    assert.equal(await dialog().getByRole('textbox', { name: 'Deck name' }).inputValue(), 'En la taberna');
    await screenshot(page, 'generate-review');

    const [request] = await deck_requests();
    const sent = JSON.parse(request.text);
    assert.ok(sent.messages.at(-1).content.includes('Theme: «At the tavern»'), sent.messages.at(-1).content);
    assert.ok(sent.messages.at(-1).content.includes('exactly 10 distinct items'));
    assert.equal(sent.max_tokens, 1600);

    await dialog().getByRole('button', { name: 'Create deck · 8' }).click();
    await page.waitForFunction(() => /^#\/decks\/[^/]+$/.test(location.hash));
    await dialog().waitFor({ state: 'detached' });
    await page.getByText('Created “En la taberna”').waitFor();
    await page.getByText('8 words are ready to study.').waitFor();

    const decks = await sql('select', 'SELECT id, name, description, icon, lang, kind FROM decks');
    assert.equal(decks.length, 1);
    assert.deepEqual(
      { ...decks[0], id: undefined },
      {
        id: undefined,
        name: 'En la taberna',
        description: 'Words you hear at an inn.',
        icon: '🍺',
        lang: 'es',
        kind: 'generated',
      },
    );
    assert.equal(await page.evaluate(() => decodeURIComponent(location.hash)), `#/decks/${decks[0].id}`);
    const members = await sql(
      'select',
      `SELECT i.term, i.kind, i.meaning, i.status, i.context FROM deck_items d JOIN items i ON i.id = d.item_id
       WHERE d.deck_id = $1 ORDER BY d.rowid`,
      [decks[0].id],
    );
    assert.equal(members.length, 8);
    assert.deepEqual(members[0], {
      term: 'posada',
      kind: 'word',
      meaning: 'inn',
      status: 'learning',
      context: 'La posada está llena.',
    });
    assert.deepEqual(members[1], {
      term: 'cerveza',
      kind: 'word',
      meaning: 'beer (my own note)',
      status: 'known',
      context: null,
    });
    assert.deepEqual(members[5], {
      term: 'dueño de la posada',
      kind: 'word',
      meaning: 'innkeeper',
      status: 'learning',
      context: null,
    });
    // Generated words belong to no game deck and are studied like any saved word.
    const cards = await sql(
      'select',
      "SELECT COUNT(DISTINCT c.item_id) AS n FROM cards c JOIN items i ON i.id = c.item_id WHERE i.source = 'Generated' AND i.status = 'learning'",
    );
    assert.equal(cards[0].n, 7);
  });

  it('Stop after three words keeps them for review and closes the request', async () => {
    await control('clear', {});
    // Three words come quickly, the fourth not before the test is over.
    const pieces = streamed(
      { ...TAVERN, items: Array.from({ length: 20 }, (_, i) => word(`palabra${i}`, `word ${i}`)) },
      100,
    );
    pieces[4].delay = 120_000;
    await control('task', { task: 'deck', pieces, times: 1 });
    await open_dialog('Twenty words', 20);
    await dialog()
      .getByRole('button', { name: /^Generate/ })
      .click();
    await rows().nth(2).waitFor();
    await dialog().getByText('Writing words · 3/20').waitFor();
    await screenshot(page, 'generate-writing');
    await dialog().getByRole('button', { name: 'Stop' }).click();

    await dialog().getByText('· hover a row to drop it').waitFor();
    assert.deepEqual(await rows().locator('.font-semibold').allInnerTexts(), ['palabra0', 'palabra1', 'palabra2']);
    // The Stop button went away: the keyboard is on the next step, not lost on the dialog.
    await eventually(async () =>
      assert.match(await page.evaluate(() => document.activeElement?.textContent ?? ''), /^Create deck · 3/),
    );
    assert.equal(await dialog().getByRole('alert').count(), 0);
    await eventually(async () => {
      const [request] = await deck_requests();
      assert.equal(request.hungUp, true);
    });

    // Closing with the list under review leaves no deck behind.
    await dialog().getByRole('button', { name: 'Close' }).click();
    await dialog().waitFor({ state: 'detached' });
    assert.equal((await sql('select', "SELECT COUNT(*) AS n FROM decks WHERE name = 'En la taberna'"))[0].n, 1);
  });

  it('a save that fails midway goes back to review; Create again fills the same deck', async () => {
    const reply = {
      name: 'Armería',
      emoji: '⚔️',
      items: ['espada', 'escudo', 'arco', 'lanza', 'hacha'].map((t) => word(t, `a ${t}`)),
    };
    await control('task', { task: 'deck', pieces: streamed(reply, 20), times: 1 });
    await open_dialog('Weapons', 10);
    await dialog()
      .getByRole('button', { name: /^Generate/ })
      .click();
    await dialog().getByText('· hover a row to drop it').waitFor({ timeout: 30_000 });

    // The third word's deck link fails once with the database's own error.
    let links = 0;
    const is_execute = (url) => decodeURIComponent(new URL(url).pathname).endsWith('plugin:sql|execute');
    await page.route(is_execute, async (route) => {
      const body = route.request().postData() ?? '';
      if (body.includes('INSERT OR IGNORE INTO deck_items') && ++links === 3) {
        const args = JSON.parse(body);
        return route.continue({ postData: JSON.stringify({ ...args, query: 'INSERT INTO no_such_table VALUES (1)' }) });
      }
      return route.continue();
    });
    await dialog().getByRole('button', { name: 'Create deck · 5' }).click();
    await page.getByText("Couldn't save the deck").waitFor();
    await dialog().getByRole('button', { name: 'Create deck · 5' }).waitFor();
    await page.unroute(is_execute);

    await dialog().getByRole('button', { name: 'Create deck · 5' }).click();
    await page.getByText('Created “Armería”').waitFor();
    const decks = await sql('select', "SELECT id FROM decks WHERE name = 'Armería'");
    assert.equal(decks.length, 1);
    const members = await sql('select', 'SELECT COUNT(*) AS n FROM deck_items WHERE deck_id = $1', [decks[0].id]);
    assert.equal(members[0].n, 5);
    assert.deepEqual(
      app.errors_of(page).filter((e) => !e.includes('plugin%3Asql%7Cexecute')),
      [],
    );
  });
});
