// Closing the main window in the desktop program. Where no tray shows the icon (openbox alone has none) the
// program could not be reached again once hidden: closing quits it, asking the first time. With an XEmbed
// system tray it lives on there. The log names the tray that shows the icon.
// Set SCREENSHOTS to a folder to keep a picture of the question.
import assert from 'node:assert/strict';
import path from 'node:path';
import { describe, it } from 'node:test';
import { desktop_fixture, eventually, make_folders } from './gtk_harness.mjs';

const desktop = await desktop_fixture({ needs: ['xdotool', 'xwininfo', 'python3'] });
const { server, app } = desktop;

/** The id of the shown window titled exactly `title`, or 0. */
async function shown_window(title) {
  const found = (await server.x('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`]).catch(() => '')).trim();
  return found ? Number(found.split('\n')[0]) : 0;
}

async function close_main() {
  const main = (await app.window('main')).xid;
  await server.x('xdotool', ['windowactivate', '--sync', String(main)]);
  await server.x('xdotool', ['key', 'alt+F4']);
  return main;
}

describe('closing the main window', { skip: desktop.skip }, () => {
  desktop.hooks({ start: false });

  it('with no tray, the first close asks and quits when the user agrees; later closes quit at once', async () => {
    const folders = await make_folders();
    await app.start({ folders });
    await eventually(async () => /no tray shows the icon/.test(await app.log()), { what: 'the log saying no tray' });

    // The question first: the user keeps the window this time.
    const main = await close_main();
    const question = await eventually(() => shown_window('Quit Talvenix\\?'), { what: 'the question shown' });
    if (process.env.SCREENSHOTS) await server.screenshot(path.join(process.env.SCREENSHOTS, 'quit-question.png'));
    await server.x('xdotool', ['windowactivate', '--sync', String(question), 'key', 'Escape']);
    await eventually(async () => !(await shown_window('Quit Talvenix\\?')), { what: 'the question answered' });
    assert.equal(await server.map_state(main), 'IsViewable');
    assert.equal(app.child.exitCode, null, 'the program ended');

    await close_main();
    const again = await eventually(() => shown_window('Quit Talvenix\\?'), { what: 'the question shown again' });
    await server.x('xdotool', ['windowactivate', '--sync', String(again), 'key', 'alt+y']);
    assert.deepEqual(await app.wait_for_exit(30_000), { code: 0, signal: null });
    assert.equal((await app.settings()).tray?.closeQuitsTold, true);

    // Told once: the next run quits on the first close.
    await app.start({ folders });
    await close_main();
    assert.deepEqual(await app.wait_for_exit(30_000), { code: 0, signal: null });
    await app.stop();
  });

  it('with an XEmbed system tray, closing hides the window and the program lives on', async () => {
    const tray = await server.own_xembed_tray();
    try {
      await app.start();
      await eventually(async () => /tray icon shown by the XEmbed system tray/.test(await app.log()), {
        what: 'the log naming the tray',
      });
      assert.doesNotMatch(await app.log(), /no status-notifier host|no tray shows the icon/);
      const main = await close_main();
      await eventually(async () => (await server.map_state(main)) === 'IsUnMapped', { what: 'main hidden' });
      assert.equal(await shown_window('Quit Talvenix\\?'), 0);
      assert.equal(app.child.exitCode, null, 'the program ended');
    } finally {
      await app.stop();
      tray.kill();
    }
  });
});
