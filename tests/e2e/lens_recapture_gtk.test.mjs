// The Lens closed and opened again at once, in the desktop program under a compositing
// manager: the second capture must show the screen as it is without us, never the first Lens still dimming
// it on the screen while the compositing manager has not yet repainted.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { describe, it } from 'node:test';
import { XServer, desktop_fixture, eventually } from './gtk_harness.mjs';
import { render_scene } from './x_screen.mjs';

const desktop = await desktop_fixture();
const { server, app } = desktop;
const scratch = mkdtempSync(path.join(tmpdir(), 'talvenix-lens-recapture-'));

// Flat bright areas: the Lens's dim (and its top bar) darkens them far beyond what the JPEG changes.
const SCENE = {
  shade: '#d8c070',
  boxes: [
    { x: 600, y: 300, w: 720, h: 480, fill: '#60b0f0' },
    { x: 80, y: 860, w: 400, h: 160, fill: '#f0f0f0' },
  ],
};
// Spread over the screen, away from the areas' edges (the window manager's title bar shifts the scene).
const POINTS = [
  [960, 120],
  [40, 200],
  [960, 540],
  [1880, 60],
  [280, 940],
  [1860, 1040],
];
const TOLERANCE = 24;

const near = (a, b) => a.every((v, i) => Math.abs(v - b[i]) <= TOLERANCE);
const pixels = (file) => Promise.all(POINTS.map(([x, y]) => XServer.pixel(file, x, y)));

let game;
let scene;
let scene_file;

/** The session the Lens shows now, once its JPEG is written. */
const written_session = (not_id) =>
  eventually(
    () =>
      app.evaluate(
        'overlay',
        async (not_id) => {
          const s = await window.__VORN__.invoke('lens_session', {});
          return s && s.capture.id !== not_id && s.capture.imagePath
            ? { id: s.capture.id, jpeg: s.capture.imagePath }
            : null;
        },
        not_id,
      ),
    { what: 'the capture saved' },
  );

describe('a capture right after the Lens closes', () => {
  desktop.hooks({
    before_start: async () => {
      scene_file = render_scene(scratch, SCENE);
      scene = await pixels(scene_file);
    },
    start: { settings: { onboarded: true, targetLang: 'ja', nativeLang: 'en' } },
    after_start,
    before_stop: async () => {
      game?.kill('SIGTERM');
      for (const line of (await app.log()).split('\n')) if (/closed Lens/.test(line)) console.log(`  ${line}`);
    },
    after_stop: () => rmSync(scratch, { recursive: true, force: true }),
  });

  async function after_start() {
    await eventually(() => app.evaluate('overlay', () => document.documentElement.dataset.lensListening === 'true'), {
      timeout: 60_000,
      what: 'the overlay page listening',
    });
    // The game over the whole screen, in front, and the main window out of the way.
    let xid;
    ({ child: game, xid } = await server.open_picture_window('Scene', scene_file));
    await app.evaluate('main', () => window.__VORN__.invoke('plugin:window|hide', {}));
    await server.x('xdotool', ['windowactivate', '--sync', String(xid)]);
    const screen = path.join(scratch, 'game.png');
    await eventually(
      async () => {
        await server.screenshot(screen);
        return (await pixels(screen)).every((p, i) => near(p, scene[i]));
      },
      { what: 'the game alone on the screen' },
    );
  }

  it('shows the screen without the Lens that Escape just closed', async () => {
    await app.evaluate('main', () => window.__VORN__.invoke('lens_open', {}));
    let shown = await written_session(null);
    const first = await pixels(shown.jpeg);
    assert.ok(
      first.every((p, i) => near(p, scene[i])),
      `the first capture is the scene: ${JSON.stringify({ first, scene })}`,
    );

    for (let round = 1; round <= 5; round++) {
      // The Lens dims the whole screen: its picture is on the screen, not only in its page.
      const screen = path.join(scratch, `lens-${round}.png`);
      await eventually(
        async () => {
          await server.screenshot(screen);
          return (await pixels(screen)).every((p, i) => !near(p, scene[i]));
        },
        { what: `the Lens of round ${round} on the screen` },
      );
      // The close that Escape ends in, and a new open right behind it: both requests leave together, and
      // the close runs first, on the event loop, where the open's first look at the overlay waits its turn.
      await app.evaluate('overlay', async () => {
        const closed = window.__VORN__.invoke('lens_close', { reactivate: true });
        const opened = window.__VORN__.invoke('lens_open', {});
        await closed;
        await opened;
      });
      shown = await written_session(shown.id);
      const again = await pixels(shown.jpeg);
      assert.ok(
        again.every((p, i) => near(p, scene[i])),
        `round ${round}: the capture shows the closed Lens: ${JSON.stringify({ again, scene, points: POINTS })}`,
      );
    }
  });
});
