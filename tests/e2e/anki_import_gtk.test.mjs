// Importing an Anki package in the desktop program (gtk backend on Xvfb with openbox): "Import Anki"
// opens the native file dialog, and the package chosen there is read from its path and imported.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { describe, it } from 'node:test';
import { desktop_fixture, eventually } from './gtk_harness.mjs';
import { repo_root } from './harness.mjs';

const desktop = await desktop_fixture({ needs: ['xdotool', '/usr/bin/import', '/usr/bin/convert'] });
const { server, app } = desktop;
const WRITER = path.join(repo_root, 'tests/fixtures/anki-writer/write.js');
const run_file = promisify(execFile);

const text_of_main = () => app.evaluate('main', () => document.body.innerText);
const click_button = (text) => app.click_button('main', text);

/** Whether the file dialog `xid`'s Open button, in its bottom-right corner, shows dark (enabled) text. */
async function open_button_enabled(xid) {
  const picture = path.join(folder, 'dialog.png');
  await server.screenshot(picture, xid);
  const crop = ['-gravity', 'SouthEast', '-crop', '90x40+8+6', '+repage', '-colorspace', 'gray'];
  const { stdout } = await run_file('/usr/bin/convert', [picture, ...crop, '-format', '%[fx:minima]', 'info:']);
  return Number(stdout) < 0.4;
}

let folder;

describe('importing an Anki package in the desktop program', { skip: desktop.skip }, () => {
  desktop.hooks({
    before_start: async () => {
      folder = await mkdtemp(path.join(os.tmpdir(), 'talvenix-anki-gtk-'));
    },
    start: { settings: { onboarded: true, targetLang: 'ja' } },
    after_stop: () => rm(folder, { recursive: true, force: true }),
  });

  it('"Import Anki" asks the native file dialog and reads the package at the chosen path', async () => {
    const file = path.join(folder, 'Desk_Deck.apkg');
    await run_file(process.execPath, [WRITER, file], { timeout: 120_000 });
    await app.evaluate('main', () => (location.hash = '#/decks'));
    await eventually(() => click_button('Import Anki'), { timeout: 15_000, what: 'the Import Anki button' });

    const dialog = await eventually(
      async () =>
        (await server.x('xdotool', ['search', '--onlyvisible', '--name', '^Import an Anki deck$']))
          .trim()
          .split('\n')[0],
      { timeout: 30_000, what: 'the open dialog shown' },
    );
    await server.x('xdotool', ['windowactivate', '--sync', dialog]);
    // The dialog's location field takes a typed path.
    await server.x('xdotool', ['key', '--clearmodifiers', 'ctrl+l']);
    await server.x('xdotool', ['type', '--delay', '10', file]);
    // The dialog checks the typed path before it takes Return: its Open button turns from grey to dark.
    await eventually(() => open_button_enabled(dialog), { timeout: 30_000, what: 'the Open button enabled' });
    await server.x('xdotool', ['key', 'Return']);
    await eventually(async () => (await text_of_main()).includes('3 notes · 1 deck · 1 note type'), {
      timeout: 30_000,
      what: 'the package read',
    });
    assert.match(await text_of_main(), /Desk_Deck\.apkg/);
    assert.ok(await click_button('Import 3 notes'));
    await eventually(async () => (await text_of_main()).includes('Imported 2 words from Anki'), {
      timeout: 30_000,
      what: 'the import done',
    });
    const terms = await app.evaluate('main', () =>
      window.__VORN__.invoke('plugin:sql|select', {
        db: 'sqlite:vorn.db',
        query: 'SELECT term FROM items ORDER BY term',
        values: [],
      }),
    );
    assert.deepEqual(
      terms.map((row) => row.term),
      ['犬', '猫 "quoted" \\ back'],
    );
  });
});
