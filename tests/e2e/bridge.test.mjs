import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { PAGES, invoke_in, use_talvenix } from './harness.mjs';

const app = use_talvenix();

describe('the bridge between pages and the program', () => {
  let main;
  let overlay;
  let popup;

  before(async () => {
    main = await app.open(PAGES.main);
    overlay = await app.open(PAGES.overlay);
    popup = await app.open(PAGES.popup);
  });

  after(async () => {
    for (const page of [main, overlay, popup]) await page?.close();
  });

  it('an event emitted by the overlay reaches a listener in the main page', async () => {
    await main.evaluate(async () => {
      window.__seen = [];
      await window.__VORN__.listen('db://changed', (e) => window.__seen.push(e));
    });
    await overlay.evaluate(() =>
      window.__VORN__.emit('db://changed', { tables: ['items'], source: 'overlay' }),
    );
    await main.waitForFunction(() => window.__seen.length > 0, null, { timeout: 30_000 });
    const [event] = await main.evaluate(() => window.__seen);
    assert.equal(event.event, 'db://changed');
    assert.deepEqual(event.payload, { tables: ['items'], source: 'overlay' });
    assert.equal(typeof event.id, 'number');
  });

  it('an event listener that was removed hears nothing more', async () => {
    await main.evaluate(async () => {
      window.__late = [];
      const id = await window.__VORN__.listen('e2e://probe', (e) => window.__late.push(e.payload));
      await window.__VORN__.unlisten('e2e://probe', id);
      window.__kept = [];
      await window.__VORN__.listen('e2e://probe', (e) => window.__kept.push(e.payload));
    });
    await overlay.evaluate(() => window.__VORN__.emit('e2e://probe', 1));
    await main.waitForFunction(() => window.__kept.length > 0, null, { timeout: 30_000 });
    assert.deepEqual(await main.evaluate(() => window.__late), []);
  });

  for (const [label, page] of [
    ['overlay', () => overlay],
    ['popup', () => popup],
  ]) {
    it(`the updater check is refused to the ${label} window by the ACL`, async () => {
      const result = await invoke_in(page(), 'plugin:updater|check', {});
      assert.deepEqual(result, { error: 'Command plugin:updater|check not allowed by ACL' });
    });
  }

  it('settings written through one page are read back by every page', async () => {
    const patch = { e2e: { roundTrip: 'ok', count: 3, list: ['a', 'b'] } };
    const written = await invoke_in(main, 'settings_set', { patch });
    assert.ok(written.value, `settings_set failed: ${JSON.stringify(written)}`);
    assert.deepEqual(written.value.e2e, patch.e2e);

    for (const page of [main, overlay]) {
      const read = await invoke_in(page, 'settings_get', {});
      assert.ok(read.value, `settings_get failed: ${JSON.stringify(read)}`);
      assert.deepEqual(read.value.e2e, patch.e2e);
    }
  });
});
