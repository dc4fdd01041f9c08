// The settings page and an update in the real desktop program under Xvfb: a copy of the program finds a
// signed 0.1.10 at the release double, "Restart to update" replaces it, and the main window comes back
// from the program started anew. Set SCREENSHOTS to a folder to keep pictures of both.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { readFileSync, rmSync } from 'node:fs';
import path from 'node:path';
import { describe, it } from 'node:test';
import { double_control, start_double } from './harness.mjs';
import { Desktop, desktop_fixture, eventually, program_path } from './gtk_harness.mjs';
import { MARKER, click_button, make_release, manifest, shows_text } from './release_fixture.mjs';

const SCREENSHOTS = process.env.SCREENSHOTS;
const release = make_release(program_path);

// The desktop harness runs the build's program; this one runs the copy that the update replaces.
class ReleaseCopy extends Desktop {
  launch(env = {}) {
    return spawn(release.program, [], {
      cwd: this.folders.home,
      env: this.env(env),
      stdio: ['ignore', 'pipe', 'pipe'],
    });
  }
}

const desktop = await desktop_fixture({ Program: ReleaseCopy });
const { server, app } = desktop;
const double = await start_double();
const releases = `http://127.0.0.1:${double.ports.releases}`;

const click_text = (text) => click_button(app, text);
const has_text = (text) => shows_text(app, text);

// Kept once the view has painted something light (text).
async function shoot(name) {
  if (!SCREENSHOTS) return;
  const file = path.join(SCREENSHOTS, `${name}.png`);
  await eventually(
    async () => {
      await server.screenshot(file, (await app.window('main')).xid);
      const mean = execFileSync('/usr/bin/convert', [
        file,
        '-colorspace',
        'gray',
        '-threshold',
        '60%',
        '-format',
        '%[fx:mean]',
        'info:',
      ]);
      return Number(String(mean)) > 0.01;
    },
    { what: `${name} painted`, every: 500 },
  );
}

describe('updating the desktop program', () => {
  desktop.hooks({
    start: {
      settings: { onboarded: true },
      env: { VORN_UPDATE_ENDPOINT: `${releases}/releases/latest.json`, VORN_UPDATE_PUBKEY: release.b64('ours.pub') },
    },
    after_stop: () => {
      double.child.kill('SIGTERM');
      rmSync(release.work, { recursive: true, force: true });
    },
  });

  it('shows the settings page, installs a signed release on restart and comes back', { timeout: 300_000 }, async () => {
    await app.evaluate('main', () => (location.hash = '#/settings'));
    await eventually(() => has_text('Check for updates'), { what: 'the About row' });
    await shoot('gtk-settings');

    await double_control(
      double.ports,
      'release',
      { manifest: manifest(releases, '0.1.10', release.b64('ours.sig')), package: release.at('package') },
      'releases',
    );
    assert.equal(await click_text('Check for updates'), true);
    await eventually(() => has_text('Restart to update'), { timeout: 120_000, what: 'the release downloaded' });
    const pid = app.child.pid;
    const first_origin = await app.evaluate('main', () => performance.timeOrigin);

    const clicked_at = Date.now();
    // The program execs while answering: the control connection may close without a reply.
    await click_text('Restart to update').catch(() => {});
    const origin = await eventually(
      async () => {
        const o = await app.evaluate('main', () =>
          typeof window.__VORN__?.listen === 'function' ? performance.timeOrigin : 0,
        );
        return o && o !== first_origin ? o : 0;
      },
      { timeout: 120_000, what: 'the main page of the program started anew' },
    );
    const first_script = await app.evaluate(
      'main',
      () => performance.getEntriesByType('navigation')[0]?.responseEnd ?? 0,
    );
    console.log(
      `restart to the new main page's first script: about ${Math.round(origin + first_script - clicked_at)} ms`,
    );
    assert.equal(app.child.pid, pid, 'the same process, started anew');
    assert.ok(readFileSync(release.program).subarray(-MARKER.length).equals(MARKER), 'the program file is the release');
    await eventually(async () => (await app.window('main')).visible, { what: 'the main window shown again' });
    await app.evaluate('main', () => (location.hash = '#/settings'));
    await eventually(() => has_text('Check for updates'), { what: 'the settings page again' });
    await shoot('gtk-after-update');
  });
});
