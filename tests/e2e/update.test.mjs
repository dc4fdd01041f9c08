// Updating end to end with the http backend: a copy of the program checks the release double, refuses
// a tampered package and one signed by another key (its folder stays as it was), then downloads a
// verified 0.1.10, replaces itself on "Restart to update" and starts again with settings, sign-in and
// library kept. The package is the program itself with a marker appended (an ELF runs the same).
import assert from 'node:assert/strict';
import { readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import { after, before, describe, it } from 'node:test';
import { eventually } from './gtk_harness.mjs';
import {
  PAGES,
  double_control,
  invoke_in,
  program_path,
  service_double_env,
  start_double,
  use_talvenix,
} from './harness.mjs';
import { MARKER, make_release, manifest } from './release_fixture.mjs';

const READY_LINE = /^http backend listening on http:\/\/127\.0\.0\.1:(\d+) key=(\S+)$/;
const { work, at, bin, program, original, b64 } = make_release(program_path);

const double = await start_double();
const releases = `http://127.0.0.1:${double.ports.releases}`;
const app = use_talvenix(
  {
    ...service_double_env(double.ports),
    VORN_UPDATE_ENDPOINT: `${releases}/releases/latest.json`,
    VORN_UPDATE_PUBKEY: b64('ours.pub'),
  },
  { program },
);

function offer(version, signature_file, package_file) {
  return double_control(
    double.ports,
    'release',
    { manifest: manifest(releases, version, b64(signature_file)), package: at(package_file) },
    'releases',
  );
}

const ready_lines = () =>
  app
    .output()
    .split('\n')
    .filter((l) => READY_LINE.test(l));

/** `check`'s first truthy answer; a failure shows the program's output. */
const until = (check, what) =>
  eventually(check, { timeout: 60_000, what }).catch((error) => {
    throw new Error(`${error.message}\n${app.output().slice(-3000)}`);
  });

describe('updating the program', () => {
  let page;
  const about = () => page.locator('section#about');

  before(async () => {
    assert.equal((await app.ipc('settings_set', { patch: { onboarded: true, userName: 'Ana' } })).status, 200);
    page = await app.open(PAGES.main);
    await page.evaluate(() => (location.hash = '#/settings'));
    await about().getByRole('button', { name: 'Check for updates' }).waitFor({ timeout: 30_000 });
    const start = await invoke_in(page, 'account_start', { email: 'ana@example.org' });
    assert.equal(
      (await invoke_in(page, 'account_verify', { email: 'ana@example.org', code: start.value })).value?.signedIn,
      true,
    );
    await invoke_in(page, 'plugin:sql|load', { db: 'sqlite:vorn.db' });
    const now = Date.now();
    const added = await invoke_in(page, 'plugin:sql|execute', {
      db: 'sqlite:vorn.db',
      query: 'INSERT INTO items (id, lang, term, term_norm, created_at, updated_at) VALUES ($1, $2, $3, $3, $4, $4)',
      values: ['kept-item', 'ja', '旅', now],
    });
    assert.deepEqual(added.value?.[0], 1, JSON.stringify(added));
  });
  after(async () => {
    await page?.close().catch(() => {});
    double.child.kill('SIGTERM');
    rmSync(work, { recursive: true, force: true });
  });

  for (const [name, signature, package_file] of [
    ['a tampered package', 'ours.sig', 'tampered'],
    ['a package signed by another key', 'theirs.sig', 'package'],
  ]) {
    it(`${name} is refused and nothing changes beside the program`, async () => {
      await offer('0.1.10', signature, package_file);
      await double_control(double.ports, 'clear', {}, 'releases');
      await about().getByRole('button', { name: 'Check for updates' }).click();
      // Downloaded in full, then refused: the row falls back once the download has ended.
      await until(
        async () =>
          (await double_control(double.ports, 'requests', undefined, 'releases')).some(
            (r) => r.path === '/releases/package',
          ),
        'the package download',
      );
      await about().getByText('Talvenix checks for updates in the background').waitFor({ timeout: 60_000 });
      await page.getByText("Couldn't check for updates").first().waitFor();
      assert.deepEqual(readdirSync(bin), ['talvenix']);
      assert.ok(readFileSync(program).equals(original));
    });
  }

  it('an equal version is up to date', async () => {
    await offer('0.1.9', 'ours.sig', 'package');
    await about().getByRole('button', { name: 'Check for updates' }).click();
    await page.getByText('Talvenix is up to date').waitFor();
    await about().getByText('You have the latest version').waitFor();
  });

  it('0.1.10 downloads, and "Restart to update" replaces the program and starts it again', async () => {
    await offer('0.1.10', 'ours.sig', 'package');
    await about().getByRole('button', { name: 'Check for updates' }).click();
    await page.getByText('Talvenix 0.1.10 is ready').waitFor({ timeout: 60_000 });
    await about().getByText('0.1.10 is downloaded and installs on restart').waitFor();
    assert.ok(readFileSync(program).equals(original), 'nothing installs before the restart');

    const starts = ready_lines().length;
    await about().getByRole('button', { name: 'Restart to update' }).click();
    const line = await until(() => ready_lines()[starts], 'a new start line');
    assert.ok(readFileSync(program).subarray(-MARKER.length).equals(MARKER), 'the program file is the release');
    assert.equal(statSync(program).mode & 0o777, 0o755);
    assert.deepEqual(readdirSync(bin), ['talvenix']);

    // The same process, started anew: a new port and key.
    const [, port, key] = READY_LINE.exec(line);
    Object.assign(app, { port: Number(port), key, base: `http://127.0.0.1:${port}` });
    const again = await app.open(PAGES.main);
    const status = await until(async () => (await invoke_in(again, 'account_status', {})).value, 'the account status');
    assert.equal(status.signedIn, true);
    assert.equal((await invoke_in(again, 'settings_get', {})).value.userName, 'Ana');
    await invoke_in(again, 'plugin:sql|load', { db: 'sqlite:vorn.db' });
    const rows = await invoke_in(again, 'plugin:sql|select', {
      db: 'sqlite:vorn.db',
      query: "SELECT term FROM items WHERE id = 'kept-item'",
      values: [],
    });
    assert.deepEqual(rows.value, [{ term: '旅' }]);
    await again.close();
  });
});
