// The library database as the pages use it across windows: a write announced in one window makes
// the views of another re-read, and a settings change reaches every window's mirror. The pages load
// their test hook (`window.__vorn_test__`: their own database layer and settings mirror) because the
// harness flag is set before their scripts run.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { until_passes } from './gtk_harness.mjs';
import { PAGES, use_talvenix } from './harness.mjs';

const app = use_talvenix();

const open_with_hook = (page_name) => app.open_with_hook(page_name);

describe('the library database across windows', () => {
  let main;
  let overlay;
  let popup;

  before(async () => {
    [main, overlay, popup] = await Promise.all([
      open_with_hook(PAGES.main),
      open_with_hook(PAGES.overlay),
      open_with_hook(PAGES.popup),
    ]);
  });

  after(async () => {
    for (const page of [main, overlay, popup]) {
      if (page) assert.deepEqual(app.errors_of(page), [], `errors in ${page.url()}`);
      await page?.close();
    }
  });

  it('a write announced in the overlay makes a main-window view re-read 80 ms after the event', async (t) => {
    await main.evaluate(() => {
      const { db } = window.__vorn_test__;
      const log = (window.__log = { events: [], reads: [], states: [] });
      // The page hears another window's change once and calls its subscribers in order: the first
      // listener marks the event's arrival, the view's re-read is timed from there. It also starts a
      // timer of the same 80 ms beside the view's: on a busy machine both fire late, alike.
      const heard = (tags) => {
        if (!log.events.length) setTimeout(() => (log.beside = performance.now()), 80);
        log.events.push({ at: performance.now(), tags });
      };
      db.on_db_changed(heard);
      window.__view = db.live_query(
        () => {
          log.reads.push(performance.now());
          return db.db_select('SELECT term FROM items ORDER BY term');
        },
        { tables: ['items'], on_state: (s) => log.states.push(s) },
      );
      db.on_db_changed(heard);
    });
    await main.waitForFunction(() => window.__log.states.length === 1, null, { timeout: 30_000 });
    assert.deepEqual(await main.evaluate(() => window.__log.states[0]), { data: [], loading: false, error: undefined });

    await overlay.evaluate(async () => {
      const { db, bridge } = window.__vorn_test__;
      const seen = (window.__seen = { subscriber: [], raw: [] });
      db.on_db_changed((tags) => seen.subscriber.push(tags));
      // A plain listener beside it shows that the overlay's own event did come back to it.
      await window.__VORN__.listen(bridge.NativeEvents.dbChanged, (e) => seen.raw.push(e.payload));
      const now = Date.now();
      await db.db_execute(
        'INSERT INTO items (id, lang, term, term_norm, created_at, updated_at) VALUES ($1, $2, $3, $3, $4, $4)',
        [db.new_id(), 'ja', '猫', now],
      );
      db.notify_db_changed('items');
    });

    await main.waitForFunction(() => window.__log.states.length === 2, null, { timeout: 30_000 });
    const log = await main.evaluate(() => window.__log);
    assert.deepEqual(log.states[1], { data: [{ term: '猫' }], loading: false, error: undefined });
    assert.deepEqual(
      log.events.map((e) => e.tags),
      [['items'], ['items']],
    );
    assert.equal(log.reads.length, 2);
    const delay = log.reads[1] - Math.min(...log.events.map((e) => e.at));
    // Not before the 80 ms, and with the timer beside it rather than at a later one of its own.
    const after_beside = log.reads[1] - log.beside;
    assert.ok(
      delay >= 75 && after_beside < 50,
      `re-read ${delay.toFixed(1)} ms after the event, ${after_beside.toFixed(1)} ms after the timer beside it`,
    );
    t.diagnostic(
      `re-read ${delay.toFixed(1)} ms after the event, ${after_beside.toFixed(1)} ms after the timer beside it`,
    );

    await overlay.waitForFunction(() => window.__seen.raw.length === 1, null, { timeout: 30_000 });
    assert.deepEqual(await overlay.evaluate(() => window.__seen), {
      subscriber: [['items']],
      raw: [{ tables: ['items'], source: 'overlay' }],
    });
    await main.evaluate(() => window.__view.dispose());
  });

  it('a burst of writes in the popup gives one re-read in the main window', async () => {
    await main.evaluate(() => {
      const { db } = window.__vorn_test__;
      const log = (window.__burst = { reads: 0, states: [] });
      window.__view = db.live_query(
        () => {
          log.reads += 1;
          return db.db_select_one('SELECT COUNT(*) AS n FROM reviews');
        },
        { tables: ['reviews'], on_state: (s) => log.states.push(s) },
      );
    });
    await main.waitForFunction(() => window.__burst.states.length === 1, null, { timeout: 30_000 });

    await popup.evaluate(async () => {
      const { db } = window.__vorn_test__;
      for (let i = 0; i < 3; i++) {
        await db.db_execute('INSERT INTO reviews (id, item_id, rating, reviewed_at) VALUES ($1, $2, 3, $3)', [
          db.new_id(),
          'item',
          Date.now(),
        ]);
      }
      // Three notices in a row (round trips under load would space the writes themselves too far apart).
      for (let i = 0; i < 3; i++) db.notify_db_changed('reviews');
      // A change of other data is not this view's business.
      db.notify_db_changed('decks');
    });

    await main.waitForFunction(() => window.__burst.states.at(-1)?.data?.n === 3, null, { timeout: 30_000 });
    await main.waitForTimeout(300);
    assert.equal(await main.evaluate(() => window.__burst.reads), 2);
    await main.evaluate(() => window.__view.dispose());
  });

  it('a React view on use_live_query follows another window’s writes', async () => {
    await main.evaluate(() => {
      window.__probe = window.__vorn_test__.mount_live_probe('SELECT name FROM decks ORDER BY name', ['decks']);
    });
    const probe = main.getByTestId('live-probe').locator('output');
    await probe.and(main.locator('[data-loading="false"]')).waitFor({ timeout: 30_000 });
    assert.equal(await probe.textContent(), '[]');
    await main.waitForTimeout(200);
    const reads_before = await main.evaluate(() => window.__probe.reads);

    await overlay.evaluate(async () => {
      const { db } = window.__vorn_test__;
      await db.db_execute('INSERT INTO decks (id, name, created_at, updated_at) VALUES ($1, $2, 0, 0)', [
        db.new_id(),
        'Cats',
      ]);
      db.notify_db_changed('decks');
    });
    await main.waitForFunction(
      () => document.querySelector('[data-testid="live-probe"] output')?.textContent?.includes('Cats'),
      null,
      {
        timeout: 30_000,
      },
    );
    assert.equal(await probe.textContent(), '[{"name":"Cats"}]');
    assert.equal(await probe.getAttribute('data-loading'), 'false');
    await main.waitForTimeout(200);
    assert.equal(await main.evaluate(() => window.__probe.reads), reads_before + 1);
    await main.evaluate(() => window.__probe.unmount());
  });

  it('several statements in one execute are all or nothing, and hold no lock after a failure', async () => {
    const error = await main.evaluate(async () => {
      const { db } = window.__vorn_test__;
      try {
        await db.db_execute(
          `INSERT INTO decks (id, name, created_at, updated_at) VALUES ('half', 'Half', 0, 0);
           INSERT INTO kv (key, value) VALUES ('half', '1');
           INSERT INTO nowhere VALUES (1)`,
        );
        return null;
      } catch (e) {
        return String(e);
      }
    });
    assert.match(error, /no such table: nowhere/);
    // The browser logs the refused request; that one was meant to fail.
    const errors = app.errors_of(main);
    const refused = () => errors.findIndex((e) => e.includes('400 (Bad Request)') && e.includes('sql%7Cexecute'));
    await until_passes(() => assert.ok(refused() >= 0, errors.join('\n')), { timeout: 5_000 });
    errors.splice(refused(), 1);
    // Seen from another window, nothing happened; and that window can write at once (a transaction
    // left open in the main window would keep it waiting for the busy timeout, then fail).
    const seen = await overlay.evaluate(async () => {
      const { db } = window.__vorn_test__;
      const started = performance.now();
      await db.db_execute("INSERT OR REPLACE INTO kv (key, value) VALUES ('after', '1')");
      const waited = performance.now() - started;
      const rows = await db.db_select(
        "SELECT (SELECT COUNT(*) FROM decks WHERE id = 'half') AS decks, (SELECT COUNT(*) FROM kv WHERE key = 'half') AS kv",
      );
      return { waited, rows };
    });
    assert.deepEqual(seen.rows, [{ decks: 0, kv: 0 }]);
    assert.ok(seen.waited < 3_000, `the overlay's write waited ${seen.waited} ms`);
  });

  it('two windows grading the same card at once leave two review rows and a card built on both', async () => {
    const card_id = await main.evaluate(async () => {
      const { db } = window.__vorn_test__;
      const item = db.new_id();
      const card = db.new_id();
      await db.db_execute(
        `INSERT INTO items (id, lang, term, term_norm, created_at, updated_at) VALUES ($1, 'ja', '犬', '犬', 0, 0);
         INSERT INTO cards (id, item_id, due, state) VALUES ($2, $1, 0, 0)`,
        [item, card],
      );
      return card;
    });
    // Both windows read the card before either answers, as a review session and the popup would.
    const read = (id) => window.__vorn_test__.srs.get_card(id);
    const [main_row, popup_row] = await Promise.all([main.evaluate(read, card_id), popup.evaluate(read, card_id)]);
    const grade = ([row, mode]) => window.__vorn_test__.srs.review_card(row, 3, { mode });
    const [by_main, by_popup] = await Promise.all([
      main.evaluate(grade, [main_row, 'srs']),
      popup.evaluate(grade, [popup_row, 'encounter']),
    ]);
    assert.deepEqual([by_main.reps, by_popup.reps].sort(), [1, 2]);

    const { card, reviews, activity } = await main.evaluate(async (id) => {
      const { db } = window.__vorn_test__;
      return {
        card: await db.db_select_one('SELECT reps, state FROM cards WHERE id = $1', [id]),
        reviews: await db.db_select('SELECT mode, state FROM reviews WHERE card_id = $1 ORDER BY state', [id]),
        activity: await db.db_select_one('SELECT reviews, xp FROM activity'),
      };
    }, card_id);
    assert.equal(card.reps, 2, 'the second grade was built on the first');
    assert.equal(reviews.length, 2);
    // The first logged the New card, the second the card as the first left it.
    assert.equal(reviews[0].state, 0);
    assert.notEqual(reviews[1].state, 0);
    assert.deepEqual(reviews.map((r) => r.mode).sort(), ['encounter', 'srs']);
    assert.deepEqual(activity, { reviews: 2, xp: 3 + 2 });
  });

  it('a settings change in one window reaches the mirrors of the others', async () => {
    for (const page of [main, overlay, popup]) await page.evaluate(() => window.__vorn_test__.settings.load());

    await main.evaluate(() => window.__vorn_test__.settings.update({ lens: { dim: 0.2 }, level: 'B2' }));
    for (const page of [overlay, popup]) {
      await page.waitForFunction(() => window.__vorn_test__.settings.now().lens.dim === 0.2, null, {
        timeout: 30_000,
      });
      const s = await page.evaluate(() => window.__vorn_test__.settings.now());
      assert.equal(s.level, 'B2');
      // The rest of the group keeps its defaults.
      assert.equal(s.lens.prefetch, true);
      assert.equal(s.lens.showTranslations, false);
    }

    await popup.evaluate(() => window.__vorn_test__.settings.update({ hotkeys: { lens: 'Alt+Shift+L' } }));
    await main.waitForFunction(() => window.__vorn_test__.settings.now().hotkeys.lens === 'Alt+Shift+L', null, {
      timeout: 30_000,
    });
    const s = await main.evaluate(() => window.__vorn_test__.settings.now());
    assert.equal(s.hotkeys.encounters, 'CommandOrControl+Shift+E');
    assert.equal(s.lens.dim, 0.2);
  });
});
