// The Lens over a game-like screen, shared by the Lens's end-to-end files: a private X server shows the
// scene, the program runs on its loopback backend with the service double as the maker's service, and
// the overlay page records which sessions opened, each lens_close and each moment written.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after } from 'node:test';
import { eventually } from './gtk_harness.mjs';
import { double_control, service_double_env, start_double, use_talvenix } from './harness.mjs';
import { GAME_SCENE, paint_root, start_xvfb } from './x_screen.mjs';

/**
 * Runs in the page: what the open word panel leaves in view of the word whose text holds `text`, and of the
 * reading drawn over that word. Hand it to the page's evaluate.
 */
export function panel_view_of_word(text) {
  const button = [...document.querySelectorAll('[data-word]')].find((b) => b.dataset.text.includes(text));
  const next = button?.nextElementSibling;
  const reading = next?.classList.contains('lens-reading') ? next.getBoundingClientRect() : null;
  const panel = document.querySelector('[data-testid="word-popover"]').getBoundingClientRect();
  const apart = (a, b) => a.bottom <= b.top || a.top >= b.bottom || a.right <= b.left || a.left >= b.right;
  return {
    reading: reading?.width > 0,
    word_seen: apart(button.getBoundingClientRect(), panel),
    reading_seen: !!reading && apart(reading, panel),
  };
}

/** What the service double answers for the Japanese line of the game scene. */
export const SCENE_GLOSS = {
  translation: 'I opened the treasure chest!',
  tokens: [
    { t: '宝箱', r: 'たからばこ', l: '宝箱', g: 'treasure chest', p: 'noun' },
    { t: 'を', g: '(object marker)', p: 'particle' },
    { t: '開けた', r: 'あけた', l: '開ける', g: 'opened', p: 'verb' },
    { t: '！', p: 'punctuation' },
  ],
  sentences: [{ text: '宝箱を開けた！', translation: 'I opened the treasure chest!' }],
};

/** One second of a 440 Hz tone, 16-bit mono PCM: what the fake microphone plays. */
export function tone_wav() {
  const rate = 16_000;
  const samples = rate;
  const wav = Buffer.alloc(44 + samples * 2);
  wav.write('RIFF', 0);
  wav.writeUInt32LE(36 + samples * 2, 4);
  wav.write('WAVEfmt ', 8);
  wav.writeUInt32LE(16, 16);
  wav.writeUInt16LE(1, 20);
  wav.writeUInt16LE(1, 22);
  wav.writeUInt32LE(rate, 24);
  wav.writeUInt32LE(rate * 2, 28);
  wav.writeUInt16LE(2, 32);
  wav.writeUInt16LE(16, 34);
  wav.write('data', 36);
  wav.writeUInt32LE(samples * 2, 40);
  for (let i = 0; i < samples; i++)
    wav.writeInt16LE(Math.round(12_000 * Math.sin((2 * Math.PI * 440 * i) / rate)), 44 + i * 2);
  return wav;
}

/**
 * Starts the screen, the double and the program for the calling file; all stop after its tests.
 * `scene` is what the screen shows (null: no X server, for pages that never capture the screen);
 * `microphone` gives Chromium a fake microphone playing a tone.
 */
export async function use_lens_scene({ scene = GAME_SCENE, microphone = false } = {}) {
  const xvfb = scene ? start_xvfb() : null;
  const display = xvfb ? await xvfb.display : null;
  const scratch = mkdtempSync(path.join(tmpdir(), 'talvenix-lens-'));
  const double = await start_double();
  after(() => {
    xvfb?.server.kill('SIGTERM');
    double.child.kill('SIGTERM');
    rmSync(scratch, { recursive: true, force: true });
  });
  if (scene) paint_root(display, scratch, scene);

  const browser_args = [];
  if (microphone) {
    const wav = path.join(scratch, 'tone.wav');
    writeFileSync(wav, tone_wav());
    browser_args.push(
      '--use-fake-ui-for-media-stream',
      '--use-fake-device-for-media-stream',
      `--use-file-for-fake-audio-capture=${wav}`,
      '--autoplay-policy=no-user-gesture-required',
    );
  }
  const app = use_talvenix(
    { ...(display ? { DISPLAY: display } : {}), ...service_double_env(double.ports) },
    { browser_args },
  );
  const control = (route, body) => double_control(double.ports, route, body);

  async function ipc(command, args = {}, window = 'main') {
    const reply = await app.ipc(command, args, { window });
    assert.equal(reply.status, 200, `${command}: ${reply.body}`);
    return reply.body ? JSON.parse(reply.body) : null;
  }

  async function sign_in(email) {
    const start = await ipc('account_start', { email });
    const verified = await ipc('account_verify', { email, code: start });
    assert.equal(verified.signedIn, true);
  }

  /** Opens the overlay page and starts recording the Lens's own commands and events. */
  async function open_overlay() {
    const page = await app.open_with_hook('overlay.html');
    await page.waitForFunction(() => document.documentElement.dataset.lensListening === 'true', null, {
      timeout: 30_000,
    });
    await page.evaluate(async () => {
      const calls = (window.__lens_calls = { opened: [], closes: 0, shows: 0, moments: 0, markers: 0 });
      // The bridge is frozen; the page looks it up on every call, so a copy with a counting invoke stands in.
      const bridge = window.__VORN__;
      window.__VORN__ = Object.freeze({
        ...bridge,
        invoke: (cmd, args, options) => {
          if (cmd === 'lens_close') calls.closes += 1;
          if (cmd === 'show_main') calls.shows += 1;
          if (cmd === 'plugin:sql|execute' && /INSERT (OR IGNORE )?INTO captures/.test(args?.query ?? ''))
            calls.moments += 1;
          return bridge.invoke(cmd, args, options);
        },
      });
      await bridge.listen('lens://open', (e) => calls.opened.push(e.payload.capture.id));
      await bridge.listen('db://changed', (e) => e.payload?.tables?.[0] === 'lens-test-marker' && (calls.markers += 1));
    });
    return page;
  }

  /** Opens the Lens and waits until its picture and word buttons are drawn. */
  async function open_lens(page) {
    const before = await page.evaluate(() => window.__lens_calls.opened.length);
    await ipc('lens_open');
    await page.waitForFunction((n) => window.__lens_calls.opened.length > n, before, { timeout: 60_000 });
    await page.waitForFunction(
      () => {
        const img = document.querySelector('[data-testid="lens-picture"] img');
        return img && img.complete && img.naturalWidth > 0 && getComputedStyle(img).opacity === '1';
      },
      null,
      { timeout: 60_000 },
    );
    // The first read loads the OCR engines: seconds on a quiet machine, far longer on a busy one.
    await page.waitForSelector('[data-word]', { timeout: 180_000 });
  }

  /** Waits until the page has handed the window back. */
  async function closed(page) {
    await eventually(async () => (await ipc('plugin:window|is_visible', {}, 'overlay')) === false, {
      what: 'overlay hidden',
    });
    await page.waitForFunction(() => !document.querySelector('[data-testid="lens-overlay"]'));
  }

  /** Sends the overlay a marker after what the program sent it so far; `__lens_calls.markers` counts them. */
  const mark = () => app.emit('db://changed', { tables: ['lens-test-marker'], source: 'test' }, 'overlay');

  /** Shows another scene on the screen, for the next capture. */
  const paint = (next) => paint_root(display, scratch, next);

  return { app, scratch, control, ipc, sign_in, open_overlay, open_lens, closed, mark, paint };
}
