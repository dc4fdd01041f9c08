// The desktop program when its X server goes away under it: it says so in its log and ends the way
// Quit ends it, with its files whole.
import assert from 'node:assert/strict';
import { readdir } from 'node:fs/promises';
import path from 'node:path';
import { describe, it } from 'node:test';
import { desktop_fixture, eventually } from './gtk_harness.mjs';

const desktop = await desktop_fixture({ needs: ['xprop'] });
const { server, app } = desktop;

describe('losing the X display', { skip: desktop.skip }, () => {
  desktop.hooks({ start: { settings: { targetLang: 'de' } } });

  it('logs it and ends with status 0, the settings saved and whole', { timeout: 90_000 }, async () => {
    const saved = await app.evaluate('main', () =>
      window.__VORN__.invoke('settings_set', { patch: { ui: { theme: 'dark' } } }),
    );
    assert.equal(saved.ui.theme, 'dark');

    await server.stop();
    const ended = await app.wait_for_exit(30_000);
    assert.deepEqual(ended, { code: 0, signal: null }, app.output.join(''));

    await eventually(async () => (await app.log()).includes('lost the X display'), { what: 'the log line' });
    assert.equal((await app.log()).match(/lost the X display/g).length, 1, 'said once');
    const settings = await app.settings();
    assert.equal(settings.targetLang, 'de');
    assert.equal(settings.ui.theme, 'dark');
    const config = path.dirname(app.folders.settings);
    assert.deepEqual(
      (await readdir(config)).filter((name) => name.endsWith('.tmp')),
      [],
    );
  });
});
