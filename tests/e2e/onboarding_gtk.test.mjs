// The first run in the desktop program (gtk backend on Xvfb with openbox): the wizard's strip and the
// sidebar's header move the window, and the welcome step, the right-to-left about step and the feedback
// dialog as they are painted (screenshots go to SCREENSHOTS=dir when given).
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { describe, it } from 'node:test';
import { desktop_fixture, eventually } from './gtk_harness.mjs';

const desktop = await desktop_fixture({ needs: ['xdotool', 'xwininfo', '/usr/bin/import'] });
const { server, app } = desktop;
const shots = process.env.SCREENSHOTS;

const main_xid = () => app.window('main').then((w) => w.xid);
const text_of_main = () => app.evaluate('main', () => document.body.innerText);
const click_text = (text) => app.click_button('main', text);
const update_settings = (patch) =>
  app.evaluate('main', (p) => window.__VORN__.invoke('settings_set', { patch: p }), patch);

async function shoot(name) {
  if (!shots) return;
  await mkdir(shots, { recursive: true });
  // Two frames: what the page changed last is on screen before the picture is taken.
  await app.evaluate(
    'main',
    () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true)))),
  );
  await server.screenshot(path.join(shots, `${name}.png`), await main_xid());
}

/** Presses the primary button in the strip, moves the pointer by (dx, dy) and lets go. */
async function drag_strip(selector, dx, dy) {
  const xid = await main_xid();
  const before = await server.geometry(xid);
  const spot = await app.evaluate(
    'main',
    (sel) => {
      const r = document.querySelector(sel)?.getBoundingClientRect();
      return r ? { x: Math.round(r.left + 8), y: Math.round(r.top + 6) } : null;
    },
    selector,
  );
  assert.ok(spot, `no strip ${selector}`);
  const from = { x: before.x + spot.x, y: before.y + spot.y };
  const move_to = (x, y) => server.x('xdotool', ['mousemove', '--sync', String(x), String(y)]);
  const offset = async () => {
    const now = await server.geometry(xid);
    return { x: now.x - before.x, y: now.y - before.y };
  };
  await move_to(from.x, from.y);
  await server.x('xdotool', ['mousedown', '1']);
  try {
    // The window follows the pointer from wherever it was when the shell took the press over: nudge the
    // pointer by a pixel until the window starts following, then move it the whole way.
    let nudged = false;
    await eventually(
      async () => {
        nudged = !nudged;
        await move_to(from.x + (nudged ? 1 : 0), from.y + (nudged ? 1 : 0));
        const o = await offset();
        return o.x !== 0 || o.y !== 0;
      },
      { what: 'the window following the pointer' },
    );
    await move_to(from.x + dx, from.y + dy);
    await eventually(
      async () => {
        const o = await offset();
        return Math.abs(o.x - dx) <= 1 && Math.abs(o.y - dy) <= 1;
      },
      { what: `the window moved by ${dx},${dy}` },
    );
  } finally {
    await server.x('xdotool', ['mouseup', '1']);
  }
}

describe('the first run in the desktop program', { skip: desktop.skip }, () => {
  desktop.hooks();

  it('greets on the welcome step, and its strip moves the window', async () => {
    await eventually(async () => (await text_of_main()).includes('Get started'), { what: 'welcome shown' });
    await shoot('gtk-welcome');
    await drag_strip('[data-drag-strip]', 140, 40);
    await drag_strip('[data-drag-strip]', -60, -40);
  });

  it('turns the about step right to left for Arabic', async () => {
    assert.ok(await click_text('Get started'));
    await eventually(async () => (await text_of_main()).includes('What are you learning?'), { what: 'language step' });
    // The step's own buttons come with it at the end of the fade, a moment after its text.
    await eventually(() => click_text('Continue'), { what: 'Continue' });
    await eventually(async () => (await text_of_main()).includes('A bit about you'), { what: 'about step' });
    await update_settings({ nativeLang: 'ar', targetLang: 'ja' });
    await eventually(() => app.evaluate('main', () => document.querySelector('[dir="rtl"][lang="ar"]') !== null), {
      what: 'the wizard right to left',
    });
    await shoot('gtk-about-rtl');
  });

  it('opens the feedback dialog from the shell, whose sidebar header moves the window too', async () => {
    await update_settings({ nativeLang: 'en', onboarded: true, onboardingStep: 0 });
    await eventually(async () => (await text_of_main()).includes('Send feedback'), { what: 'the shell' });
    await drag_strip('aside [data-drag-strip]', 80, 50);
    await app.evaluate('main', () => {
      const item = [...document.querySelectorAll('aside button, aside a')].find((b) =>
        b.textContent.includes('Send feedback'),
      );
      item.click();
      return true;
    });
    await eventually(() => app.evaluate('main', () => document.querySelector('[role="dialog"] textarea') !== null), {
      what: 'the feedback dialog',
    });
    await shoot('gtk-feedback');
  });
});
