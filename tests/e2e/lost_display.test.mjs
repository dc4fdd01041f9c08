// The desktop program when its X server goes away under it: it says so in its log and ends the way
// Quit ends it, with its files whole.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { access, readdir } from 'node:fs/promises';
import path from 'node:path';
import { after, describe, it } from 'node:test';
import { promisify } from 'node:util';
import { Desktop, XServer, eventually, program_path } from './gtk_harness.mjs';

const run_file = promisify(execFile);

async function missing_tools() {
  const missing = [];
  for (const tool of ['Xvfb', 'openbox', 'xprop']) {
    await run_file('sh', ['-c', `command -v ${tool}`]).catch(() => missing.push(tool));
  }
  await access(program_path).catch(() => missing.push(program_path));
  return missing;
}

const missing = await missing_tools();

describe('losing the X display', { skip: missing.length ? `missing: ${missing.join(', ')}` : false }, () => {
  const server = new XServer();
  const app = new Desktop(server);

  after(async () => {
    await app.stop();
    await server.stop();
  });

  it('logs it and ends with status 0, the settings saved and whole', { timeout: 90_000 }, async () => {
    await server.start();
    await app.start({ settings: { targetLang: 'de' } });
    const saved = await app.evaluate('main', () => window.__VORN__.invoke('settings_set', { patch: { ui: { theme: 'dark' } } }));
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
    assert.deepEqual((await readdir(config)).filter((name) => name.endsWith('.tmp')), []);
  });
});
