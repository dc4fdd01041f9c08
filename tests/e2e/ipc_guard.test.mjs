import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { use_talvenix } from './harness.mjs';

const app = use_talvenix();

async function stored_settings() {
  const reply = await app.ipc('settings_get');
  assert.equal(reply.status, 200, `settings_get: ${reply.status} ${reply.body}`);
  return JSON.parse(reply.body);
}

describe('IPC requests the backend must refuse', () => {
  it('a well-formed request from the app origin is answered', async () => {
    const marker = { guard: { secret: 'visible-only-with-the-key' } };
    const set = await app.ipc('settings_set', { patch: marker }, { headers: { origin: app.base } });
    assert.equal(set.status, 200, `settings_set: ${set.status} ${set.body}`);
    assert.deepEqual((await stored_settings()).guard, marker.guard);
  });

  const refused = [
    ['without the key', () => ({ key: null })],
    ['with a wrong key', () => ({ key: `${app.key}x` })],
    ['with an empty key', () => ({ key: '' })],
    ['from a foreign origin', () => ({ headers: { origin: 'http://evil.example' } })],
    ['from a foreign origin on the same host name', () => ({ headers: { origin: 'http://127.0.0.1:1' } })],
    ['for a foreign host', () => ({ headers: { host: 'evil.example' } })],
    ['for localhost instead of 127.0.0.1', () => ({ headers: { host: `localhost:${app.port}` } })],
    ['for another port', () => ({ headers: { host: '127.0.0.1:1' } })],
  ];

  for (const [name, options] of refused) {
    it(`a request ${name} gets 401 or 403, no result and no effect`, async () => {
      const read = await app.ipc('settings_get', {}, options());
      assert.ok([401, 403].includes(read.status), `settings_get answered ${read.status}: ${read.body}`);
      assert.ok(!read.body.includes('visible-only-with-the-key'), `settings leaked: ${read.body}`);

      // The command must not run at all, not merely have its answer withheld.
      const write = await app.ipc('settings_set', { patch: { forged: name } }, options());
      assert.ok([401, 403].includes(write.status), `settings_set answered ${write.status}: ${write.body}`);
      assert.equal((await stored_settings()).forged, undefined);
    });
  }

  it('the window is the one whose page the request comes from, never one a header names', async () => {
    const claimed = await app.ipc(
      'plugin:updater|check',
      {},
      { window: 'popup', headers: { 'x-vorn-window': 'main' } },
    );
    assert.equal(claimed.status, 400);
    assert.equal(JSON.parse(claimed.body), 'Command plugin:updater|check not allowed by ACL');

    for (const referer of [null, 'http://evil.example/index.html', `${app.base}/not-a-window.html`]) {
      const unknown = await app.ipc('settings_set', { patch: { forged: referer } }, { headers: { referer } });
      assert.equal(unknown.status, 400, `referer ${referer}: ${unknown.status} ${unknown.body}`);
      assert.equal(JSON.parse(unknown.body), 'unknown window');
    }
    assert.equal((await stored_settings()).forged, undefined);
  });
});

describe('the test hooks of a run the tests do not drive', () => {
  const plain = use_talvenix({ VORN_TEST_CONTROL: '' });

  it('are absent: a page holding the key cannot answer its own file dialogs', async () => {
    const answers = (program) =>
      program.request('POST', '/__shell/dialog-answers', {
        headers: { 'x-vorn-key': program.key, 'content-type': 'application/json' },
        body: JSON.stringify(['/home/someone/.ssh/id_ed25519']),
      });
    assert.equal((await answers(app)).status, 200, 'a driven run has them');
    assert.equal((await answers(plain)).status, 404);
    const state = await plain.request('GET', '/__shell/state', { headers: { 'x-vorn-key': plain.key } });
    assert.equal(state.status, 404);
  });
});
