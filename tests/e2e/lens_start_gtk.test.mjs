// The Lens right after the desktop program starts, before the overlay's page can draw or hear anything:
// the picture taken at the hotkey is on the screen at once, a second press still closes it, and quitting
// never waits for the text recognition still running.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { mkdir, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { describe, it } from 'node:test';
import { Desktop, XServer, desktop_fixture, eventually, make_folders } from './gtk_harness.mjs';
import { render_scene } from './x_screen.mjs';

const desktop = await desktop_fixture({ needs: ['xdotool', '/usr/bin/import', '/usr/bin/convert'] });
const { server } = desktop;
const scratch = mkdtempSync(path.join(tmpdir(), 'talvenix-lens-start-'));
const SETTINGS = { onboarded: true, targetLang: 'ja', nativeLang: 'en' };
const QUIT_LIMIT_MS = 5_000;

/** Whether a screenshot's pixel is mostly red or mostly green (dimmed or not), else null. */
async function hue(file, x = 960, y = 300) {
  const [r, g] = await XServer.pixel(file, x, y);
  return r > 2 * g ? 'red' : g > 2 * r ? 'green' : null;
}

/**
 * The colours a screenshot shows at points spread over the screen. Any one may be covered: the reading
 * sweep crosses the middle, and a Lens opened right after start-up may have taken the main window into its
 * picture (it shows itself over the game once its page has painted), but not the left edge.
 */
async function hues_of(file) {
  return [await hue(file, 960, 300), await hue(file, 960, 800), await hue(file, 100, 540)];
}

/** Whether the screen shows `colour` and not `other` at those points. */
async function shows(file, colour, other) {
  const hues = await hues_of(file);
  assert.ok(hues.includes(colour) && !hues.includes(other), `the screen showed ${hues.join(', ')}`);
}

/** Starts a program with the game `xid` in front, its hotkeys registered, its pages possibly still loading. */
async function launch_early(app, xid) {
  app.folders = await make_folders();
  await mkdir(path.dirname(app.folders.settings), { recursive: true });
  await writeFile(app.folders.settings, JSON.stringify(SETTINGS));
  app.child = app.launch();
  // Answered once setup has run (the hotkeys are registered then); the pages are still loading.
  await eventually(() => app.window('main'), { what: 'setup done' });
  if (xid) await server.x('xdotool', ['windowactivate', '--sync', String(xid)]);
}

/** The picture the shell shows beneath the open overlay's page, once it has reached the screen. */
const picture_on_screen = (app, what) =>
  eventually(
    async () => {
      const overlay = await app.window('overlay');
      return overlay.visible && overlay.backdrop?.onScreenAt ? overlay.backdrop : null;
    },
    { what },
  );

const press_lens_hotkey = () => server.x('xdotool', ['key', 'ctrl+shift+space']);

describe('the Lens right after start-up in the desktop program', { skip: desktop.skip }, () => {
  desktop.hooks({
    start: false,
    after_stop: () => rmSync(scratch, { recursive: true, force: true }),
  });

  it('shows the picture taken at the hotkey while its page is still loading, and the next Lens its own', async () => {
    const red = render_scene(scratch, { shade: '#c02818' });
    const green = render_scene(scratch, { shade: '#18a028' });
    const first = await server.open_picture_window('Red Game', red);
    const app = new Desktop(server);
    let second;
    try {
      await launch_early(app, first.xid);
      await press_lens_hotkey();
      const shown = await picture_on_screen(app, 'the captured picture on the screen');
      // The game moves on under the Lens: the screen keeps showing what was captured.
      second = await server.open_picture_window('Green Game', green);
      await eventually(
        async () => (await hue(await server.screenshot(path.join(scratch, 'game.png'), second.xid))) === 'green',
        { what: 'the new game drawn' },
      );
      await shows(await server.screenshot(path.join(scratch, 'first.png')), 'red', 'green');

      await press_lens_hotkey();
      await eventually(async () => !(await app.window('overlay')).visible, { what: 'the first Lens closed' });
      await server.x('xdotool', ['windowactivate', '--sync', String(second.xid)]);
      await press_lens_hotkey();
      const next = await picture_on_screen(app, 'the second picture on the screen');
      assert.notEqual(next.id, shown.id);
      await shows(await server.screenshot(path.join(scratch, 'second.png')), 'green', 'red');
    } finally {
      first.child.kill('SIGTERM');
      second?.child.kill('SIGTERM');
      await app.stop();
    }
  });

  it('shows the screen as it is at the hotkey, not as the capture made at start-up saw it', async () => {
    const before = await server.open_picture_window('Green Game', render_scene(scratch, { shade: '#18a028' }));
    const app = new Desktop(server);
    let after;
    try {
      await launch_early(app, before.xid);
      // The first Lens captures into the memory that capture used: every pixel of it must be new.
      await eventually(async () => /capture warm-up done/.test(await app.log()), { what: 'the start-up capture' });
      after = await server.open_picture_window('Red Game', render_scene(scratch, { shade: '#c02818' }));
      await eventually(
        async () => (await hue(await server.screenshot(path.join(scratch, 'game.png'), after.xid))) === 'red',
        { what: 'the new game drawn' },
      );
      await server.x('xdotool', ['windowactivate', '--sync', String(after.xid)]);
      await press_lens_hotkey();
      await picture_on_screen(app, 'the captured picture on the screen');
      await shows(await server.screenshot(path.join(scratch, 'first.png')), 'red', 'green');
    } finally {
      before.child.kill('SIGTERM');
      after?.child.kill('SIGTERM');
      await app.stop();
    }
  });

  it('a Lens opened as its page comes up keeps its picture on the screen once the page draws, the live screen once unfrozen, and its picture again once frozen again', async () => {
    const game = await server.open_picture_window('Red Game', render_scene(scratch, { shade: '#c02818' }));
    const app = new Desktop(server);
    const red = async (name) => (await hues_of(await server.screenshot(path.join(scratch, name)))).includes('red');
    try {
      await launch_early(app, game.xid);
      // The page's first frames are still to come when it opens the Lens.
      await eventually(async () => /overlay page committed/.test(await app.log()), {
        what: 'the overlay page loading',
      });
      await press_lens_hotkey();
      const { id } = await picture_on_screen(app, 'the captured picture on the screen');
      // The game goes: whatever of the Lens is not drawn would show the empty screen instead.
      await server.x('xdotool', ['windowunmap', '--sync', String(game.xid)]);
      await eventually(() => app.evaluate('overlay', () => !!document.querySelector('[data-testid="lens-overlay"]')), {
        timeout: 120_000,
        what: 'the page drawing the Lens',
      });
      await app.evaluate(
        'overlay',
        () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve(true)))),
      );
      // The shell's copy stays beneath the page, which draws no picture of its own over it.
      assert.equal((await app.window('overlay')).backdrop?.id, id);
      await shows(await server.screenshot(path.join(scratch, 'page-up.png')), 'red', 'green');
      await server.x('xdotool', ['key', 'f']);
      await eventually(async () => !(await app.window('overlay')).backdrop, { what: "the shell's copy let go" });
      await eventually(async () => !(await red('live.png')), { what: 'the live screen through the Lens' });
      await server.x('xdotool', ['key', 'f']);
      await eventually(() => red('frozen-again.png'), { what: "the page's own picture" });
    } finally {
      game.child.kill('SIGTERM');
      await app.stop();
    }
  });

  it('a Lens opened and closed before its page listens stays closed once the page has loaded', async () => {
    const app = new Desktop(server);
    try {
      await launch_early(app);
      await app.control({ op: 'hotkey', action: 'lens' });
      await eventually(async () => (await app.window('overlay')).visible, { what: 'the Lens open' });
      await app.control({ op: 'hotkey', action: 'lens' });
      await eventually(async () => !(await app.window('overlay')).visible, { what: 'the Lens closed' });
      await eventually(() => app.evaluate('overlay', () => document.documentElement.dataset.lensWarmed === 'true'), {
        timeout: 120_000,
        what: 'the overlay page loaded and done with what it missed',
      });
      assert.equal((await app.window('overlay')).visible, false);
    } finally {
      await app.stop();
    }
  });

  it('quits at once while the OCR warm-up or a read of a dense screen still runs', async () => {
    const line = '昔々ある所に古い塔の番人が住んでいて毎晩北の空を見上げては遠い国から来る旅人の話を';
    const dense = render_scene(scratch, {
      texts: Array.from({ length: 60 }, (_, i) => ({
        text: line.slice(i % 20, (i % 20) + 24),
        x: 30 + (i % 2) * 950,
        y: 40 + Math.floor(i / 2) * 34,
        size: 30,
        font: 'Noto-Sans-CJK-JP',
      })),
    });
    const game = await server.open_picture_window('Tower', dense);
    try {
      for (const [what, busy, done] of [
        ['the warm-up', async () => {}, /OCR warm-up for/],
        ['a read', () => press_lens_hotkey(), /lens OCR: \d+ lines/],
      ]) {
        const app = new Desktop(server);
        await launch_early(app, game.xid);
        try {
          await busy();
          await eventually(async () => /overlay window created/.test(await app.log()), { what: `${what} started` });
          if (what === 'a read')
            await eventually(async () => (await app.window('overlay')).visible, { what: 'the Lens open' });
          await app.control({ op: 'tray', id: 'quit' }).catch(() => {});
          const ended = await app.wait_for_exit(QUIT_LIMIT_MS);
          assert.ok(ended, `the program still ran ${QUIT_LIMIT_MS} ms after Quit during ${what}`);
          assert.deepEqual(ended, { code: 0, signal: null }, what);
          assert.doesNotMatch(await app.log(), done, `${what} was over before Quit: nothing was tried`);
        } finally {
          await app.stop();
        }
      }
    } finally {
      game.child.kill('SIGTERM');
    }
  });
});
