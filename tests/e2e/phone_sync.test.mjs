// Phone sync through the real program and the settings page, against the loopback double of the maker's
// service: switching on uploads the library, the phone's changes come down, edits in another window go
// up a few seconds later (also while a page closed meanwhile was applying the same word), failures show
// in the status row, switching off deletes the server copy now or at the next sign-in, and another
// account turns sync off.
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { eventually } from './gtk_harness.mjs';
import { PAGES, invoke_in, sign_in_from, use_talvenix_with_double } from './harness.mjs';

// Set SCREENSHOTS to a folder to keep pictures of the panel in each state.
const SCREENSHOTS = process.env.SCREENSHOTS;
const ANA = 'ana@example.org';
const BO = 'bo@example.org';
// Waits for the program's own timers (a run 10 s after an edit, 2 s after a sign-in) on a busy machine.
const SLOW = { timeout: 60_000, every: 200 };

const { double, app, control, sql } = await use_talvenix_with_double();

const rows = (query, values) => sql('select', query, values);

/** The double's records of a user as "kind:id" (deleted ones as "kind:id:deleted"), sorted. */
async function held(email) {
  const { records } = await control('sync/state', { email });
  return records.map((r) => `${r.kind}:${r.id}${r.deleted ? ':deleted' : ''}`).sort();
}

const requests_to = async (method, route) =>
  (await control('requests')).filter((r) => r.method === method && r.path === route);

async function shot(page, name) {
  if (!SCREENSHOTS) return;
  await mkdir(SCREENSHOTS, { recursive: true });
  await page.locator('#sync').scrollIntoViewIfNeeded();
  await page.screenshot({ path: path.join(SCREENSHOTS, `${name}.png`) });
}

// Three words, one card each, a review of two of them.
async function seed_library() {
  const now = Date.now();
  for (const [i, term] of ['猫', '犬', '鳥'].entries()) {
    await sql(
      'execute',
      `INSERT INTO items (id, lang, term, term_norm, meaning, created_at, updated_at) VALUES ($1, 'ja', $2, $2, $3, $4, $4)`,
      [`w${i}`, term, `meaning ${i}`, now - 10_000 + i],
    );
    await sql('execute', 'INSERT INTO cards (id, item_id, due) VALUES ($1, $2, $3)', [`c${i}`, `w${i}`, now]);
  }
  for (const i of [0, 1]) {
    await sql('execute', 'INSERT INTO reviews (id, card_id, item_id, rating, reviewed_at) VALUES ($1, $2, $3, 3, $4)', [
      `r${i}`,
      `c${i}`,
      `w${i}`,
      now - 5_000,
    ]);
  }
}
const LIBRARY = ['card:c0', 'card:c1', 'card:c2', 'item:w0', 'item:w1', 'item:w2', 'review:r0', 'review:r1'];

describe('phone sync', () => {
  let page;
  const toggle = () => page.getByRole('switch', { name: 'Sync words with your phone' });
  const sync_now = () => page.getByRole('button', { name: 'Sync now' });
  const status = (text) => page.locator('#sync').getByText(text, { exact: true });

  async function sign_in(email) {
    await sign_in_from(page, email);
  }
  const sign_out = async () => assert.deepEqual(await invoke_in(page, 'account_logout', {}), { value: null });
  const switched = (on) =>
    page
      .locator(`[role="switch"][aria-label="Sync words with your phone"][aria-checked="${on}"]`)
      .waitFor({ timeout: 30_000 });
  const toast = (title, description) =>
    page
      .locator('[data-sonner-toast]')
      .filter({ hasText: title })
      .filter({ hasText: description })
      .last()
      .waitFor({ timeout: 30_000 });

  before(async () => {
    const set = await app.ipc('settings_set', { patch: { onboarded: true } });
    assert.equal(set.status, 200, set.body);
    page = await app.open_with_hook(PAGES.main);
    await page.evaluate(() => window.__vorn_test__.db.open_db());
    await seed_library();
    await page.evaluate(() => (window.location.hash = '#/settings'));
    await toggle().waitFor({ timeout: 30_000 });
  });
  after(() => double.child.kill('SIGTERM'));

  it('signed out and off, the switch waits for a sign-in', async () => {
    await page
      .locator('#sync')
      .getByText('Sign in above first. Saved words, cards and reviews', { exact: false })
      .waitFor();
    assert.equal(await toggle().isDisabled(), true);
    assert.equal(await sync_now().count(), 0);
    await shot(page, 'sync-off-signed-out');
  });

  it('switched on, the double holds every word, card and review', async () => {
    await sign_in(ANA);
    await page.waitForFunction(
      () => !document.querySelector('[role="switch"][aria-label="Sync words with your phone"]').disabled,
    );
    assert.equal(await page.locator('#sync').getByText('Sign in above first.', { exact: false }).count(), 0);
    await toggle().click();
    await switched(true);
    await eventually(async () => JSON.stringify(await held(ANA)) === JSON.stringify(LIBRARY), {
      ...SLOW,
      what: 'the library on the double',
    });
    await status('Last synced just now.').waitFor({ timeout: 30_000 });
    const [sent] = await rows("SELECT value FROM kv WHERE key = 'sync_state'");
    assert.match(JSON.parse(sent.value).cursor, /^c:\d+$/);
    await shot(page, 'sync-on-synced');
  });

  it('the phone\'s changes arrive after "Sync now"', async () => {
    const now = Date.now();
    await control('sync/inject', {
      email: ANA,
      changes: [
        { kind: 'item', id: 'p1', updated_at: now, deleted: false, data: { lang: 'ja', term: '魚', meaning: 'fish' } },
        { kind: 'card', id: 'pc1', updated_at: now, deleted: false, data: { item_id: 'p1', due: now } },
        { kind: 'item', id: 'w2', updated_at: now, deleted: true, data: null },
      ],
    });
    await sync_now().focus();
    await page.keyboard.press('Enter');
    await eventually(async () => (await rows("SELECT id FROM cards WHERE item_id = 'p1'")).length === 1, {
      ...SLOW,
      what: "the phone's card here",
    });
    const words = await rows('SELECT id, term FROM items ORDER BY id');
    assert.deepEqual(
      words.map((w) => w.id),
      ['p1', 'w0', 'w1'],
      'the deleted word is gone',
    );
    assert.equal(words[0].term, '魚');
    assert.deepEqual(await rows("SELECT id FROM cards WHERE item_id = 'w2'"), [], 'its card went with it');
  });

  it('a word written in the overlay reaches the double about 10 s later', async () => {
    const overlay = await app.open_with_hook(PAGES.overlay);
    const written = Date.now();
    await overlay.evaluate(async () => {
      const { db } = window.__vorn_test__;
      const now = Date.now();
      await db.db_execute(
        `INSERT INTO items (id, lang, term, term_norm, meaning, created_at, updated_at) VALUES ('ov1', 'ja', '木', '木', 'tree', $1, $1)`,
        [now],
      );
      db.notify_db_changed('items');
    });
    await eventually(async () => (await held(ANA)).includes('item:ov1'), {
      ...SLOW,
      what: 'the overlay word on the double',
    });
    console.log(`the overlay's word reached the double after ${Date.now() - written} ms`);
    await overlay.close();
  });

  it('an edit in one main page while another applies the same word and is closed goes up and stays', async () => {
    // Only the other page may take the phone's word: a run this page's scheduler planned after an earlier
    // edit would otherwise fetch it first and leave the other page nothing to apply. This page's exchanges
    // wait until the other page is gone, and one already under way ends first.
    const is_exchange = (url) => url.pathname === '/__ipc/account_sync';
    const waiting = [];
    let turn = false;
    const wait_turn = (route) => (turn ? route.continue() : void waiting.push(route));
    await page.route(is_exchange, wait_turn);
    // The other page's write of the phone's word is held, and the page goes before it is sent: it closes
    // in the middle of applying, its rows still marked.
    let held = null;
    let closing = false;
    let applying;
    try {
      await eventually(async () => waiting.length > 0 || !(await sync_now().isDisabled()), {
        ...SLOW,
        what: "this page's run over or waiting",
      });
      applying = await app.open(PAGES.main, {
        route: '/settings',
        prepare: async (p) => {
          await p.addInitScript(() => (window.__VORN_HARNESS__ = true));
          await p.route(
            (url) => url.pathname.startsWith('/__ipc/plugin'),
            (route) => {
              if (closing) return route.abort();
              const { query, values } = JSON.parse(route.request().postData() ?? '{}');
              if (!held && String(query).startsWith('INSERT INTO items') && values?.includes('w0')) held = route;
              else return route.continue();
            },
          );
        },
      });
      // Its own start-up run is over, so the one "Sync now" starts is the one that meets the phone's word.
      await applying
        .locator('#sync')
        .getByText('Last synced just now.', { exact: true })
        .waitFor({ timeout: SLOW.timeout });
      await control('sync/inject', {
        email: ANA,
        changes: [
          {
            kind: 'item',
            id: 'w0',
            updated_at: Date.now(),
            deleted: false,
            data: { lang: 'ja', term: '猫', meaning: 'from the phone' },
          },
        ],
      });
      await applying.getByRole('button', { name: 'Sync now' }).click();
      await eventually(() => held !== null, { ...SLOW, what: "the other page's write of the word" });

      await page.evaluate(async () => {
        const { db } = window.__vorn_test__;
        await db.db_execute("UPDATE items SET meaning = 'edited here', updated_at = $1 WHERE id = 'w0'", [Date.now()]);
        db.notify_db_changed('items');
      });
    } finally {
      // Also after a failure: the later tests expect one main page and this page's exchanges going out.
      closing = true;
      await held?.abort();
      await applying?.close();
      turn = true;
      for (const route of waiting.splice(0)) await route.continue();
      await page.unroute(is_exchange, wait_turn);
    }

    const on_double = async () => {
      const { records } = await control('sync/state', { email: ANA });
      return records.find((r) => r.kind === 'item' && r.id === 'w0')?.data?.meaning;
    };
    await sync_now().click();
    await eventually(async () => (await on_double()) === 'edited here', { ...SLOW, what: 'the edit on the double' });
    // A later run brings nothing back over it.
    const exchanges = (await requests_to('POST', '/v1/sync')).length;
    await sync_now().click();
    await eventually(async () => (await requests_to('POST', '/v1/sync')).length > exchanges, {
      ...SLOW,
      what: 'another exchange',
    });
    await eventually(async () => !(await sync_now().isDisabled()), { ...SLOW, what: 'the run over' });
    assert.deepEqual(await rows("SELECT meaning FROM items WHERE id = 'w0'"), [{ meaning: 'edited here' }]);
    assert.equal(await on_double(), 'edited here');
  });

  it('a failing exchange shows why in the status row until a run succeeds', async () => {
    // Every exchange fails until the script is dropped: a run the scheduler starts meanwhile (one asked
    // for by the test before) fails as well instead of taking the only failure.
    await control('script', {
      method: 'POST',
      path: '/v1/sync',
      delay: 1_500,
      status: 500,
      body: { detail: 'Sync store down' },
      times: 0,
    });
    await sync_now().click();
    await status('Syncing…').waitFor({ timeout: 30_000 });
    assert.equal(await sync_now().isDisabled(), true);
    await shot(page, 'sync-running');
    await status("Couldn't sync: Sync store down").waitFor({ timeout: 30_000 });
    await shot(page, 'sync-failed');
    await control('unscript', { method: 'POST', path: '/v1/sync' });
    await sync_now().click();
    await status('Last synced just now.').waitFor({ timeout: 30_000 });
  });

  it('switching off deletes the server copy and says so', async () => {
    await control('clear', {});
    await toggle().focus();
    await page.keyboard.press('Space');
    await switched(false);
    await toast('Sync is off', "The copy on Talvenix's server was deleted. Your words stay on this computer.");
    assert.equal((await requests_to('DELETE', '/v1/sync')).length, 1);
    assert.deepEqual(await held(ANA), []);
    assert.deepEqual(await rows("SELECT key FROM kv WHERE key IN ('sync_on', 'sync_state', 'sync_wipe')"), []);
    assert.deepEqual(await rows('SELECT kind FROM sync_outbox'), []);
    assert.equal(await sync_now().count(), 0);
    await shot(page, 'sync-off-deleted');
  });

  it('a refused deletion is pending, and carried out after the next sign-in', async () => {
    await toggle().click();
    await switched(true);
    await eventually(async () => (await held(ANA)).length > 0, { ...SLOW, what: 'the library on the double again' });
    await status('Last synced just now.').waitFor({ timeout: 30_000 });

    await control('script', { method: 'DELETE', path: '/v1/sync', status: 503, body: { detail: 'Try later' } });
    await toggle().click();
    await switched(false);
    await toast('Sync is off', 'Talvenix will delete the copy on its server as soon as it can reach it.');
    assert.notDeepEqual(await held(ANA), []);
    assert.equal((await rows("SELECT key FROM kv WHERE key = 'sync_wipe'")).length, 1);

    await sign_out();
    await control('clear', {});
    await sign_in(ANA);
    await eventually(async () => (await requests_to('DELETE', '/v1/sync')).length === 1, {
      ...SLOW,
      what: 'the deletion after the sign-in',
    });
    assert.deepEqual(await held(ANA), []);
    await eventually(async () => (await rows("SELECT key FROM kv WHERE key = 'sync_wipe'")).length === 0, {
      what: 'the wipe marker gone',
    });
    await switched(false);
  });

  it('another account turns sync off and sends it nothing', async () => {
    await toggle().click();
    await switched(true);
    await eventually(async () => (await held(ANA)).length > 0, { ...SLOW, what: "ana's library on the double" });
    await sign_out();
    await status('Paused until you sign in again.').waitFor({ timeout: 30_000 });
    assert.equal(await sync_now().isDisabled(), true);
    assert.equal(await toggle().isDisabled(), false);
    await shot(page, 'sync-paused');

    await control('clear', {});
    await sign_in(BO);
    await switched(false);
    assert.deepEqual(await held(BO), []);
    assert.equal((await requests_to('POST', '/v1/sync')).length, 0);
    assert.deepEqual(await rows("SELECT key FROM kv WHERE key IN ('sync_on', 'sync_state')"), []);
    assert.notDeepEqual(await held(ANA), [], "ana's copy stays hers");
    // The refusals this file scripted (and a sign-out during a run) are the only failed calls.
    const unexpected = app
      .errors_of(page)
      .filter((e) => !/status of (400|500|503) .*\/__ipc\/account_sync(_delete)?\)$/.test(e));
    assert.deepEqual(unexpected, []);
  });
});
