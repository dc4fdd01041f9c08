// IPC and event checks that hold for every backend: they only use the pages' bridge, so they run the
// same against the loopback backend in Chromium and the desktop program in WebKitGTK.
//
//   ipc_checks(() => ({ main, overlay, popup }));   // each has evaluate(fn, arg) -> Promise
import assert from 'node:assert/strict';
import { it } from 'node:test';
import { until_passes } from './gtk_harness.mjs';

const wait_in = (page, fn, arg, timeout = 5_000) =>
  until_passes(async () => assert.ok(await page.evaluate(fn, arg), `not seen: ${fn}`), { timeout });

function invoke_in(page, command, args, headers) {
  return page.evaluate(
    ([command, args, headers]) => {
      const body = args && args.__bytes ? new Uint8Array(args.__bytes) : args;
      return window.__VORN__.invoke(command, body, { headers }).then(
        (value) => ({ value }),
        (error) => ({ error: error instanceof Error ? `Error: ${error.message}` : error }),
      );
    },
    [command, args, headers],
  );
}

export function ipc_checks(pages) {
  it('an event emitted by the overlay reaches a listener in the main page', async () => {
    const { main, overlay } = pages();
    await main.evaluate(async () => {
      window.__seen = [];
      await window.__VORN__.listen('db://changed', (e) => window.__seen.push(e));
    });
    await overlay.evaluate(() => window.__VORN__.emit('db://changed', { tables: ['items'], source: 'overlay' }));
    await wait_in(main, () => window.__seen.length > 0);
    const [event] = await main.evaluate(() => window.__seen);
    assert.equal(event.event, 'db://changed');
    assert.deepEqual(event.payload, { tables: ['items'], source: 'overlay' });
    assert.equal(typeof event.id, 'number');
  });

  // Pages send one another `db://changed`; each check tags its own so the pages' own writes do not count.
  it('an event sent to one window reaches only that window, in the order sent', async () => {
    const { main, popup } = pages();
    for (const page of [main, popup])
      await page.evaluate(async () => {
        window.__only = [];
        await window.__VORN__.listen('db://changed', (e) => {
          if (e.payload?.tables?.[0] === 'e2e-only') window.__only.push(e.payload.seq);
          if (e.payload?.tables?.[0] === 'e2e-after') window.__after = true;
        });
      });
    await main.evaluate(async () => {
      for (let seq = 0; seq < 20; seq++)
        await window.__VORN__.emit_to('popup', 'db://changed', { tables: ['e2e-only'], source: 'main', seq });
    });
    await wait_in(popup, () => window.__only.length === 20);
    assert.deepEqual(await popup.evaluate(() => window.__only), [...Array(20).keys()]);
    // Events reach a page in the order sent: once main hears this one, any of the twenty sent to it would have come.
    await popup.evaluate(() =>
      window.__VORN__.emit_to('main', 'db://changed', { tables: ['e2e-after'], source: 'popup' }),
    );
    await wait_in(main, () => window.__after === true);
    assert.deepEqual(await main.evaluate(() => window.__only), []);
  });

  it('an event listener that was removed hears nothing more', async () => {
    const { main, overlay } = pages();
    await main.evaluate(async () => {
      const probe = (list) => (e) => e.payload?.tables?.[0] === 'e2e-probe' && list.push(e.payload.seq);
      window.__late = [];
      const id = await window.__VORN__.listen('db://changed', probe(window.__late));
      await window.__VORN__.unlisten('db://changed', id);
      window.__kept = [];
      await window.__VORN__.listen('db://changed', probe(window.__kept));
    });
    await overlay.evaluate(() =>
      window.__VORN__.emit('db://changed', { tables: ['e2e-probe'], source: 'overlay', seq: 1 }),
    );
    await wait_in(main, () => window.__kept.length > 0);
    assert.deepEqual(await main.evaluate(() => window.__late), []);
  });

  it("a page's emit of the program's events, or of undeclared ones, is refused and reaches no one", async () => {
    const { main, overlay } = pages();
    const forged = [
      ['overlay', 'lens://ocr', 'Event lens://ocr not allowed from the main window'],
      [null, 'lens://request-close', 'Event lens://request-close not allowed from the main window'],
      ['overlay', 'settings://changed', 'Event settings://changed not allowed from the main window'],
      ['overlay', 'e2e://only', 'Event e2e://only is not one the pages may send'],
    ];
    await overlay.evaluate(
      async (events) => {
        window.__heard = [];
        for (const event of [...events, 'db://changed'])
          await window.__VORN__.listen(event, (e) => {
            if (e.event !== 'db://changed' || e.payload?.tables?.[0] === 'e2e-after-forged')
              window.__heard.push(e.event);
          });
      },
      forged.map(([, event]) => event),
    );
    const answers = await main.evaluate(async (forged) => {
      const out = [];
      for (const [target, event] of forged) {
        const bridge = window.__VORN__;
        const sent = target ? bridge.emit_to(target, event, { id: 'forged' }) : bridge.emit(event, { id: 'forged' });
        out.push(
          await sent.then(
            () => 'sent',
            (error) => String(error?.message ?? error),
          ),
        );
      }
      await window.__VORN__.emit_to('overlay', 'db://changed', { tables: ['e2e-after-forged'], source: 'main' });
      return out;
    }, forged);
    assert.deepEqual(
      answers,
      forged.map(([, , error]) => error),
    );
    // The tagged event was sent last: once the overlay hears it, a forged one would have come before it.
    await wait_in(overlay, () => window.__heard.includes('db://changed'));
    assert.deepEqual(await overlay.evaluate(() => window.__heard), ['db://changed']);
  });

  for (const label of ['overlay', 'popup']) {
    it(`the updater check is refused to the ${label} window by the ACL`, async () => {
      const result = await invoke_in(pages()[label], 'plugin:updater|check', {});
      assert.deepEqual(result, { error: 'Command plugin:updater|check not allowed by ACL' });
    });
  }

  it('a page cannot speak for another window by naming it in a header', async () => {
    const { popup } = pages();
    const claimed = await invoke_in(popup, 'plugin:updater|check', { __bytes: [] }, { 'x-vorn-window': 'main' });
    assert.deepEqual(claimed, { error: 'Command plugin:updater|check not allowed by ACL' });
  });

  it('settings written through one page are read back by every page', async () => {
    const { main, overlay } = pages();
    const patch = { e2e: { roundTrip: 'ok', count: 3, list: ['a', 'b'], text: 'ü 日本 "quoted" </script>' } };
    const written = await invoke_in(main, 'settings_set', { patch });
    assert.ok(written.value, `settings_set failed: ${JSON.stringify(written)}`);
    assert.deepEqual(written.value.e2e, patch.e2e);
    for (const page of [main, overlay]) {
      const read = await invoke_in(page, 'settings_get', {});
      assert.deepEqual(read.value?.e2e, patch.e2e, JSON.stringify(read));
    }
  });

  it('a raw body reaches a raw-body command as bytes, a JSON body does not', async () => {
    const { main } = pages();
    const as_json = await invoke_in(main, 'ai_transcribe', { audio: [1, 2, 3] });
    assert.match(String(as_json.error), /expected raw/);
    const as_bytes = await invoke_in(
      main,
      'ai_transcribe',
      { __bytes: [0x1a, 0x45, 0xdf, 0xa3] },
      { 'x-mime': 'audio/webm' },
    );
    assert.notEqual(as_bytes.error, as_json.error, JSON.stringify(as_bytes));
  });

  it('a request from the page without the right key is refused and does not run', async () => {
    const { main } = pages();
    const statuses = await main.evaluate(async () => {
      const out = [];
      for (const key of ['', 'wrong-key']) {
        const response = await fetch('/__ipc/settings_set', {
          method: 'POST',
          headers: {
            'content-type': 'application/json',
            'x-vorn-key': key,
            'x-vorn-window': 'main',
            'x-vorn-page': 'forged',
          },
          body: JSON.stringify({ patch: { forged: true } }),
        });
        out.push(response.status);
      }
      return out;
    });
    for (const status of statuses) assert.ok([401, 403].includes(status), `answered ${status}`);
    const read = await invoke_in(main, 'settings_get', {});
    assert.equal(read.value?.forged, undefined);
  });
}
