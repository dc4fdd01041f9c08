// Sign-in, sign-out and the service base address through the real program and its three pages, with
// the loopback double standing in for the maker's service.
import assert from 'node:assert/strict';
import { readFile, readdir } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { PAGES, http_request, invoke_in, repo_root, start_double, use_talvenix } from './harness.mjs';

const double = await start_double();
const service = `http://127.0.0.1:${double.ports.service}`;
const app = use_talvenix({ VORN_API_BASE: service });

async function control(route, body) {
  const reply = await http_request(double.ports.service, body === undefined ? 'GET' : 'POST', `/__control/${route}`, {
    headers: { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return JSON.parse(reply.body);
}

/** Installs a recorder of `account://changed` in a page. */
function record_changes(page) {
  return page.evaluate(async () => {
    window.__changes = [];
    await window.__VORN__.listen('account://changed', (e) => window.__changes.push(e.payload));
  });
}
const changes_of = (page) => page.evaluate(() => window.__changes);

describe('the account through the program', () => {
  const pages = {};
  const secrets = new Set();
  // Every token the service issued that a request carried back (the double records requests only).
  async function collect_tokens() {
    for (const request of await control('requests')) {
      for (const match of `${request.text} ${request.headers.authorization ?? ''}`.matchAll(/\b(?:at|rt)-[0-9a-f]+/g))
        secrets.add(match[0]);
    }
  }

  before(async () => {
    for (const [label, name] of Object.entries(PAGES)) {
      pages[label] = await app.open(name);
      await record_changes(pages[label]);
    }
  });

  after(async () => {
    for (const page of Object.values(pages)) await page?.close();
    double.child.kill('SIGTERM');
  });

  it('a sign-in from main reaches every window with the compact status', async () => {
    const start = await invoke_in(pages.main, 'account_start', { email: ' Someone@Example.se ' });
    assert.equal(typeof start.value, 'string', JSON.stringify(start));
    secrets.add(start.value);
    const verified = await invoke_in(pages.main, 'account_verify', { email: 'Someone@Example.se', code: start.value });
    const expected = { signedIn: true, email: 'someone@example.se', apiBase: service };
    assert.deepEqual(verified, { value: expected });

    for (const [label, page] of Object.entries(pages)) {
      await page.waitForFunction(() => window.__changes.some((c) => c.signedIn), null, { timeout: 30_000 });
      const seen = (await changes_of(page)).find((c) => c.signedIn);
      assert.deepEqual(seen, expected, label);
      assert.deepEqual(Object.keys(seen), ['signedIn', 'email', 'apiBase'], label);
    }
    const me = await invoke_in(pages.overlay, 'account_me', {});
    assert.equal(me.value?.user?.email, 'someone@example.se', JSON.stringify(me));
  });

  it('a base address that is neither https nor loopback sends nothing', async () => {
    await collect_tokens();
    await control('clear', {});
    const unsafe = `http://0.0.0.0:${double.ports.service}`;
    const set = await app.ipc('settings_set', { patch: { account: { apiBase: unsafe } } });
    assert.equal(set.status, 200, set.body);
    const me = await invoke_in(pages.main, 'account_me', {});
    assert.deepEqual(me, {
      error: "VORN:offline:Can't reach Talvenix's servers. Check your connection and try again.",
    });
    assert.deepEqual(await control('requests'), []);
    // A blank setting hands the choice back to VORN_API_BASE.
    const reset = await app.ipc('settings_set', { patch: { account: { apiBase: '' } } });
    assert.equal(reset.status, 200, reset.body);
    assert.deepEqual(await invoke_in(pages.main, 'account_status', {}), {
      value: { signedIn: true, email: 'someone@example.se', apiBase: service },
    });
  });

  it('a sign-out from the overlay reaches every window signed out', async () => {
    await collect_tokens();
    const logout = await invoke_in(pages.overlay, 'account_logout', {});
    assert.deepEqual(logout, { value: null });
    const sent = (await control('requests')).filter((r) => r.path === '/auth/logout');
    assert.equal(sent.length, 1);
    assert.equal(sent[0].headers.authorization, undefined);
    for (const match of sent[0].text.matchAll(/\brt-[0-9a-f]+/g)) secrets.add(match[0]);

    for (const [label, page] of Object.entries(pages)) {
      await page.waitForFunction(() => window.__changes.some((c) => !c.signedIn), null, { timeout: 30_000 });
      const seen = (await changes_of(page)).find((c) => !c.signedIn);
      assert.deepEqual(seen, { signedIn: false, email: 'someone@example.se', apiBase: service }, label);
    }
    const refused = await invoke_in(pages.popup, 'account_me', {});
    assert.deepEqual(refused, { error: "VORN:signed_out:Sign in to use Talvenix's AI features." });
  });

  it('no token or sign-in code reaches the log, stdout or stderr', async () => {
    // The code, the access token of account_me and the refresh token of the sign-out at least.
    assert.ok(secrets.size >= 3, [...secrets].join(' '));
    let written = app.output();
    const logs = path.join(app.folders.state, 'Talvenix', 'logs');
    const names = await readdir(logs).catch(() => []);
    assert.ok(names.length > 0, `no log file in ${logs}`);
    for (const name of names) written += await readFile(path.join(logs, name), 'utf8');
    for (const secret of secrets) assert.ok(!written.includes(secret), `${secret} was written out`);
  });
});
