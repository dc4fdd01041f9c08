// The encounter watcher in the desktop program: a focused "game" window shows English text on Xvfb
// with openbox, and the popup must appear beside the watched word without taking the focus.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { describe, it } from 'node:test';
import { desktop_fixture, eventually, sleep } from './gtk_harness.mjs';

const desktop = await desktop_fixture({
  needs: ['xdotool', 'xprop', 'xwininfo', '/usr/bin/convert', '/usr/bin/display'],
});
const { server, app } = desktop;
let scratch = '';
let game = null; // the `display` process showing the game's picture
let game_xid = 0;

const invoke = (label, command, args) =>
  app.evaluate(label, ([command, args]) => window.__VORN__.invoke(command, args), [command, args]);
const scans = async () => (await invoke('main', 'watch_status', {})).scans;
const popup_xid = async () => (await app.window('popup')).xid;
const popup_mapped = async () => (await server.map_state(await popup_xid())) === 'IsViewable';

/** Opens a window at (0, 0) showing a 1600 x 800 picture with the text, and gives it the focus. */
async function show_game(lines) {
  const file = path.join(scratch, 'game.png');
  const args = ['-size', '1600x800', 'xc:#1e2a44', '-fill', 'white', '-font', 'DejaVu-Sans', '-pointsize', '56'];
  lines.forEach((text, i) => args.push('-annotate', `+200+${300 + i * 110}`, text));
  spawnSync('/usr/bin/convert', [...args, file]);
  ({ child: game, xid: game_xid } = await server.open_picture_window('Harbour Game', file));
  await server.x('xdotool', ['windowactivate', '--sync', String(game_xid)]);
  await eventually(async () => (await server.active_window()) === game_xid, { what: 'game active' });
}

describe('the encounter watcher on the desktop', { skip: desktop.skip }, () => {
  desktop.hooks({
    before_start: async () => {
      scratch = await mkdtemp(path.join(tmpdir(), 'talvenix-watch-gtk-'));
    },
    start: { settings: { targetLang: 'en', encounters: { enabled: true, intervalMs: 800 } } },
    after_start: async () => {
      // The popup page quizzes the watched word, so it must exist: a missing one closes the popup at once.
      await app.evaluate('main', async () => {
        const run = (query) =>
          window.__VORN__.invoke('plugin:sql|execute', { db: 'sqlite:vorn.db', query, values: [] });
        await window.__VORN__.invoke('plugin:sql|load', { db: 'sqlite:vorn.db' });
        await run(`INSERT INTO items (id, lang, term, term_norm, meaning, status, created_at, updated_at)
                   VALUES ('lamp', 'en', 'lantern', 'lantern', 'a portable lamp', 'learning', 0, 0)`);
      });
      await show_game(['The keeper lit the lantern', 'and waited for the ship']);
    },
    before_stop: () => game?.kill('SIGTERM'),
    after_stop: () => rm(scratch, { recursive: true, force: true }),
  });

  it('a watched word brings the popup beside it, above the game, without taking the focus', async () => {
    await invoke('main', 'watch_set_terms', { terms: [{ itemId: 'lamp', forms: ['lantern'] }] });
    const start = Date.now();
    // How fast is for the benchmark (printed below); here it only has to come. The first read also
    // loads the OCR engines: seconds on a quiet machine, over half a minute on a busy one.
    await eventually(popup_mapped, { timeout: 180_000, every: 50, what: 'popup mapped' }).catch(async (e) => {
      throw new Error(`${e.message}\n${JSON.stringify(await invoke('main', 'watch_status', {}))}\n${await app.log()}`);
    });
    console.log(
      `popup mapped ${Date.now() - start} ms after the watch list arrived`,
      JSON.stringify(await invoke('main', 'watch_status', {})),
    );
    assert.equal(await server.active_window(), game_xid, 'the popup took the focus');

    const box = await server.geometry(await popup_xid());
    assert.deepEqual([box.width, box.height], [392, 300]);
    // Below the first line (drawn near y 250..310 inside the game window), inside the screen's margins.
    assert.ok(box.y >= 300 && box.y <= 420, JSON.stringify(box));
    assert.ok(box.x >= 14 && box.x + box.width <= 1920 - 14, JSON.stringify(box));
    const state = await server.x('xprop', ['-id', String(await popup_xid()), '_NET_WM_STATE']);
    assert.match(state, /_NET_WM_STATE_ABOVE/);
    const title = await server.x('xprop', ['-id', String(await popup_xid()), 'WM_NAME']);
    assert.match(title, /Talvenix Encounter/);
  });

  it('after popup_close one scan follows, the cooldown keeps the word away, and a still screen costs no scans', async () => {
    const before = await scans();
    await invoke('popup', 'popup_close', { reactivate: false });
    await eventually(async () => !(await popup_mapped()), { what: 'popup hidden' });
    await eventually(async () => (await scans()) === before + 1, { what: 'one more scan' });
    await sleep(2_500);
    assert.equal(await scans(), before + 1);
    assert.equal(await popup_mapped(), false);
    assert.equal(await server.active_window(), game_xid);
  });

  it('after a click into the popup, closing it with reactivate gives the game the focus back', async () => {
    // The preview remembers the window in front: the game.
    await invoke('main', 'encounter_preview', { itemId: 'lamp', form: 'lantern' });
    await eventually(popup_mapped, { what: 'preview mapped' });
    const box = await server.geometry(await popup_xid());
    await server.x('xdotool', ['mousemove', '--sync', String(box.x + 100), String(box.y + 100), 'click', '1']);
    await eventually(async () => (await server.active_window()) === (await popup_xid()), {
      what: 'popup focused by the click',
    });
    await invoke('popup', 'popup_close', { reactivate: true });
    await eventually(async () => (await server.active_window()) === game_xid, { what: 'the game has the focus again' });
  });

  it('takes a watch list the page wrote as JSON text itself, as the library sends a long one', async () => {
    const reply = await app.evaluate(
      'main',
      (terms) =>
        window.__VORN__.invoke('watch_set_terms', new TextEncoder().encode(JSON.stringify({ terms })), { json: true }),
      [
        { itemId: 'a', forms: ['猫 "quoted" \\ back'] },
        { itemId: 'lamp', forms: ['lantern'] },
      ],
    );
    assert.equal(reply.terms, 2);
  });
});
