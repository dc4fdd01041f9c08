// The Encounter popup in the real desktop program: a quiz over a focused game window that leaves the
// game its focus until the player clicks into the card, then, after an answer, hands the focus back.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { describe, it } from 'node:test';
import { XServer, desktop_fixture, eventually } from './gtk_harness.mjs';
import { GAME_SCENE, paint_root } from './x_screen.mjs';

const desktop = await desktop_fixture();
const { server, app } = desktop;
const scratch = mkdtempSync(path.join(tmpdir(), 'talvenix-encounter-gtk-'));
// Set SCREENSHOTS to a folder to keep the pictures.
const shots = process.env.SCREENSHOTS ?? scratch;
let game;
let game_xid = 0;

const popup_xid = async () => (await app.window('popup')).xid;
const popup_mapped = async () => (await server.map_state(await popup_xid())) === 'IsViewable';

describe('the Encounter popup on the desktop', () => {
  desktop.hooks({
    before_start: async () => {
      ({ child: game, xid: game_xid } = await server.open_picture_window(
        'Star Quest',
        paint_root(server.display, scratch, GAME_SCENE),
      ));
    },
    start: { settings: { targetLang: 'en' } },
    after_start,
    before_stop: () => game?.kill('SIGTERM'),
    after_stop: () => {
      if (!process.env.SCREENSHOTS) rmSync(scratch, { recursive: true, force: true });
    },
  });

  async function after_start() {
    await app.evaluate('main', async () => {
      const run = (query) => window.__VORN__.invoke('plugin:sql|execute', { db: 'sqlite:vorn.db', query, values: [] });
      await window.__VORN__.invoke('plugin:sql|load', { db: 'sqlite:vorn.db' });
      const words = [
        ['chest', 'treasure chest', 'learning'],
        ['door', 'door', 'new'],
        ['key', 'key', 'new'],
        ['sword', 'sword', 'new'],
      ];
      for (const [id, meaning, status] of words) {
        await run(`INSERT INTO items (id, lang, term, term_norm, meaning, status, created_at, updated_at)
                   VALUES ('${id}', 'en', '${id}', '${id}', '${meaning}', '${status}', 0, 0)`);
      }
    });
    // The main window shows itself at start; the player has put it away and is playing.
    const main_xid = (await app.window('main')).xid;
    await eventually(async () => (await server.active_window()) === main_xid, { what: 'main window active' });
    await server.x('xdotool', ['windowminimize', '--sync', String(main_xid)]);
    await server.x('xdotool', ['windowactivate', '--sync', String(game_xid)]);
    await eventually(async () => (await server.active_window()) === game_xid, { what: 'game active' });
  }

  it('shows the quiz over the game without the focus; a click and an answer close it and give the focus back', async () => {
    // A preview sent before the popup page listens would be lost.
    await eventually(() => app.evaluate('popup', () => document.documentElement.dataset.popupListening === 'true'), {
      timeout: 120_000,
      what: 'the popup page listening',
    });
    await app.evaluate('main', () => window.__VORN__.invoke('encounter_preview', { itemId: 'chest', form: 'chest' }));
    await eventually(popup_mapped, { what: 'popup mapped' });
    await eventually(
      () => app.evaluate('popup', () => document.querySelectorAll('[data-testid="encounter-quiz"] button').length >= 5),
      {
        what: 'the quiz with its choices',
      },
    ).catch(async (e) => {
      throw new Error(
        `${e.message}\n${await app.evaluate('popup', () => document.body.innerHTML.slice(0, 2000))}\n${await app.log()}`,
      );
    });
    // The card has finished its entrance once two more frames are drawn.
    await app.evaluate(
      'popup',
      () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve(true)))),
    );
    assert.equal(
      await server.active_window(),
      game_xid,
      `the focus moved: popup ${await popup_xid()}, main ${(await app.window('main')).xid}, game ${game_xid}`,
    );
    await server.screenshot(path.join(shots, 'encounter-gtk-screen.png'));
    const box = await server.geometry(await popup_xid());
    // Outside the card's rounded corner the game shows through, as it does just beside the window.
    const screen = path.join(shots, 'encounter-gtk-screen.png');
    const corner = await XServer.pixel(screen, box.x + 2, box.y + 2);
    const beside = await XServer.pixel(screen, box.x - 4, box.y + 2);
    assert.ok(
      corner.every((c, i) => Math.abs(c - beside[i]) <= 24),
      `corner ${corner}, beside ${beside}`,
    );

    // As a player would: click the right choice.
    const target = await app.evaluate('popup', () => {
      const button = [...document.querySelectorAll('[data-testid="encounter-quiz"] button')].find((b) =>
        b.textContent.endsWith('treasure chest'),
      );
      const r = button.getBoundingClientRect();
      return { x: Math.round(r.x + r.width / 2), y: Math.round(r.y + r.height / 2) };
    });
    await server.x('xdotool', [
      'mousemove',
      '--sync',
      String(box.x + target.x),
      String(box.y + target.y),
      'click',
      '1',
    ]);
    await eventually(() => app.evaluate('popup', () => document.body.textContent.includes('Correct!')), {
      what: 'the outcome',
    }).catch(async (e) => {
      throw new Error(
        `${e.message}; clicked at ${JSON.stringify(target)} in ${JSON.stringify(box)}, active ${await server.active_window()}`,
      );
    });
    await server.screenshot(path.join(shots, 'encounter-gtk-answered.png'));
    await eventually(async () => !(await popup_mapped()), { what: 'popup hidden' });
    await eventually(async () => (await server.active_window()) === game_xid, { what: 'the game has the focus again' });
    const written = await app.evaluate('main', () =>
      window.__VORN__.invoke('plugin:sql|select', {
        db: 'sqlite:vorn.db',
        query: 'SELECT kind, correct, answer FROM encounters',
        values: [],
      }),
    );
    assert.deepEqual(written, [{ kind: 'mc', correct: 1, answer: 'treasure chest' }]);
  });

  it('a typed quiz puts the caret in its field without taking the focus from the game', async () => {
    await app.evaluate('main', async () => {
      await window.__VORN__.invoke('plugin:sql|execute', {
        db: 'sqlite:vorn.db',
        query: "UPDATE items SET enc_stage = 1 WHERE id = 'chest'",
        values: [],
      });
      await window.__VORN__.invoke('encounter_preview', { itemId: 'chest', form: 'chest' });
    });
    await eventually(popup_mapped, { what: 'popup mapped' });
    await eventually(() => app.evaluate('popup', () => document.activeElement?.tagName === 'INPUT'), {
      what: 'the field focused',
    });
    assert.equal(await server.active_window(), game_xid, 'the typed quiz took the focus');
    await app.evaluate('popup', () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })));
    await eventually(async () => !(await popup_mapped()), { what: 'popup hidden' });
  });
});
