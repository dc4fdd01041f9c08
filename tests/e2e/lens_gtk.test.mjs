// The Lens in the real desktop program: a game-like window shows Japanese text, the hotkey opens the
// overlay over it, a click on a word opens its panel, and Escape gives the game its focus back.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { Desktop, XServer, eventually } from './gtk_harness.mjs';
import { double_control, service_double_env, start_double } from './harness.mjs';
import { GAME_SCENE, paint_root } from './x_screen.mjs';

const server = new XServer();
const app = new Desktop(server);
const double = await start_double();
const scratch = mkdtempSync(path.join(tmpdir(), 'talvenix-lens-gtk-'));
const shots = process.env.LENS_SHOTS ?? scratch;
let game;

const GLOSS = {
  translation: 'I opened the treasure chest!',
  tokens: [
    { t: '宝箱', r: 'たからばこ', l: '宝箱', g: 'treasure chest', p: 'noun' },
    { t: 'を', p: 'particle' },
    { t: '開けた', r: 'あけた', l: '開ける', g: 'opened', p: 'verb' },
    { t: '！' },
  ],
  sentences: [{ text: '宝箱を開けた！', translation: 'I opened the treasure chest!' }],
};

const control = (route, body) => double_control(double.ports, route, body);

/** Resolves once the overlay page has drawn two more frames: what it shows is on the screen. */
const painted = () =>
  app.evaluate('overlay', () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve(true)))));

/** The X window id of the game's window. */
async function game_window() {
  const found = await server.x('xdotool', ['search', '--onlyvisible', '--name', '^Star Quest$']);
  return Number(found.trim().split('\n')[0]);
}

describe('the Lens in the desktop program', () => {
  before(async () => {
    await server.start();
    // The game: a window of its own showing the scene, in front when the hotkey is pressed.
    const picture = paint_root(server.display, scratch, GAME_SCENE);
    game = spawn('/usr/bin/display', ['-title', 'Star Quest', '-geometry', '+0+0', picture], {
      stdio: 'ignore',
      env: { ...process.env, DISPLAY: server.display },
    });
    await app.start({ env: service_double_env(double.ports) });
    const signed_in = await app.evaluate('main', async () => {
      const code = await window.__VORN__.invoke('account_start', { email: 'player@example.com' });
      return (await window.__VORN__.invoke('account_verify', { email: 'player@example.com', code })).signedIn;
    });
    assert.equal(signed_in, true);
    await control('task', { task: 'gloss', reply: JSON.stringify(GLOSS) });
    await control('task', { task: 'word', reply: JSON.stringify({ lemma: '開ける', gloss: 'to open', meanings: ['to open'] }) });
    await eventually(() => app.evaluate('overlay', () => document.documentElement.dataset.lensListening === 'true'), {
      timeout: 60_000,
      what: 'the overlay page listening',
    });
  });

  after(async () => {
    game?.kill('SIGTERM');
    await app.stop();
    await server.stop();
    double.child.kill('SIGTERM');
    if (!process.env.LENS_SHOTS) rmSync(scratch, { recursive: true, force: true });
  });

  it('the hotkey over the game opens the Lens, a click opens a word, Escape gives the game its focus back', async () => {
    const xid = await eventually(game_window, { what: 'the game window' });
    await server.x('xdotool', ['windowactivate', '--sync', String(xid)]);
    assert.equal(await server.active_window(), xid);

    await server.x('xdotool', ['key', 'ctrl+shift+space']);
    await eventually(async () => (await app.window('overlay')).visible, { what: 'overlay shown' });
    // The first read loads the OCR engines: seconds on a quiet machine, far longer on a busy one.
    const word = await eventually(
      () =>
        app.evaluate('overlay', () => {
          const button = [...document.querySelectorAll('[data-word]')].find((b) => b.dataset.text.includes('開'));
          if (!button || !document.body.textContent.includes('たからばこ')) return null;
          const r = button.getBoundingClientRect();
          return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2), text: button.dataset.text };
        }),
      { timeout: 180_000, what: 'word buttons with readings' },
    );
    await painted();
    await server.screenshot(path.join(shots, 'lens-gtk-overlay.png'));

    // The overlay covers the screen from its top-left corner: page pixels are screen pixels.
    await server.x('xdotool', ['mousemove', '--sync', String(word.x), String(word.y), 'click', '1']);
    await eventually(() => app.evaluate('overlay', () => !!document.querySelector('[data-testid="word-panel"]')), {
      what: 'the word panel',
    });
    await eventually(() => app.evaluate('overlay', () => document.body.textContent.includes('to open')), {
      what: 'the word analysis',
    });
    // The panel springs in: it is on the screen once fully opaque.
    await eventually(
      () => app.evaluate('overlay', () => getComputedStyle(document.querySelector('[data-testid="word-popover"]')).opacity === '1'),
      { what: 'the panel shown' },
    );
    await painted();
    await server.screenshot(path.join(shots, 'lens-gtk-panel.png'));

    // The first Escape closes the panel, the second the Lens.
    await server.x('xdotool', ['key', 'Escape']);
    await eventually(() => app.evaluate('overlay', () => !document.querySelector('[data-testid="word-panel"]')), {
      what: 'the panel closed',
    });
    await server.x('xdotool', ['key', 'Escape']);
    await eventually(async () => !(await app.window('overlay')).visible, { what: 'overlay hidden' });
    await eventually(async () => (await server.active_window()) === xid, { what: 'the game active again' });
    const active = await server.x('xprop', ['-root', '_NET_ACTIVE_WINDOW']);
    assert.match(active, new RegExp(`0x0*${xid.toString(16)}\\b`), active);
  });
});
