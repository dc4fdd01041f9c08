// The Lens in the real desktop program: a game-like window shows Japanese text, the hotkey opens the
// overlay over it, a click on a word opens its panel, and Escape gives the game its focus back. In the
// main window the sample scene opens the Lens there, with Ask, the sentence panel and its practice.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { describe, it } from 'node:test';
import { XServer, desktop_fixture, eventually } from './gtk_harness.mjs';
import { double_control, service_double_env, start_double } from './harness.mjs';
import { panel_view_of_word } from './lens_scene.mjs';
import { GAME_SCENE, paint_root } from './x_screen.mjs';

const desktop = await desktop_fixture();
const { server, app } = desktop;
const double = await start_double();
const scratch = mkdtempSync(path.join(tmpdir(), 'talvenix-lens-gtk-'));
const shots = process.env.LENS_SHOTS ?? scratch;
let game;
let game_xid = 0;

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

const ANSWER =
  'The elder **welcomes** you and warns of ruins in the northern forest.\n\n' +
  '- 旅の者 (*tabi no mono*): traveller\n- 遺跡 (*iseki*): ruins\n\nPick **引き受ける** to take the quest.';
const SENTENCE = {
  translation: 'They say there are old ruins in the northern forest.',
  literal: 'North forest in old ruins exist, they say.',
  tokens: [
    { t: '北', r: 'きた', g: 'north', p: 'noun' },
    { t: 'の', g: "'s", p: 'particle' },
    { t: '森', r: 'もり', g: 'forest', p: 'noun' },
    { t: 'に', g: 'in', p: 'particle' },
    { t: '古い', r: 'ふるい', g: 'old', p: 'adjective' },
    { t: '遺跡', r: 'いせき', g: 'ruins', p: 'noun' },
  ],
  grammar: [{ pattern: '〜という', name: 'Hearsay: "they say"', explain: 'Reports what people say.', level: 'N3' }],
  notes: "An old man's way of speaking.",
  idioms: [],
};

const control = (route, body) => double_control(double.ports, route, body);

/** Resolves once the overlay page has drawn two more frames: what it shows is on the screen. */
const painted = () =>
  app.evaluate(
    'overlay',
    () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve(true)))),
  );

/** Resolves once the main page has drawn two more frames. */
const main_painted = () =>
  app.evaluate(
    'main',
    () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve(true)))),
  );

/** Waits until `selector` in the main page is drawn fully opaque (its entry animation ended). */
const main_settled = (selector, what) =>
  eventually(
    () =>
      app.evaluate(
        'main',
        (selector) => {
          const found = document.querySelector(selector);
          return !!found && getComputedStyle(found).opacity === '1';
        },
        selector,
      ),
    { what },
  );

describe('the Lens in the desktop program', () => {
  desktop.hooks({
    // The game: a window of its own showing the scene, in front when the hotkey is pressed.
    before_start: async () => {
      ({ child: game, xid: game_xid } = await server.open_picture_window(
        'Star Quest',
        paint_root(server.display, scratch, GAME_SCENE),
      ));
    },
    start: { env: service_double_env(double.ports), settings: { onboarded: true, targetLang: 'ja', nativeLang: 'en' } },
    after_start,
    before_stop: () => game?.kill('SIGTERM'),
    after_stop: () => {
      double.child.kill('SIGTERM');
      if (!process.env.LENS_SHOTS) rmSync(scratch, { recursive: true, force: true });
    },
  });

  async function after_start() {
    const signed_in = await app.evaluate('main', async () => {
      const code = await window.__VORN__.invoke('account_start', { email: 'player@example.com' });
      return (await window.__VORN__.invoke('account_verify', { email: 'player@example.com', code })).signedIn;
    });
    assert.equal(signed_in, true);
    await control('task', { task: 'gloss', reply: JSON.stringify(GLOSS) });
    await control('task', {
      task: 'word',
      reply: JSON.stringify({ lemma: '開ける', gloss: 'to open', meanings: ['to open'] }),
    });
    await control('task', {
      task: 'scene',
      pieces: ANSWER.match(/[\s\S]{1,16}/g).map((text) => ({ text, delay: 15 })),
    });
    await control('task', { task: 'sentence', reply: JSON.stringify(SENTENCE) });
    await control('task', {
      task: 'speaking',
      reply: JSON.stringify({ score: 72, verdict: 'Nearly there', issues: [], tip: 'Slow down.' }),
    });
    await eventually(() => app.evaluate('overlay', () => document.documentElement.dataset.lensListening === 'true'), {
      timeout: 60_000,
      what: 'the overlay page listening',
    });
  }

  it('the hotkey over the game opens the Lens, a click opens a word, Escape gives the game its focus back', async () => {
    const xid = game_xid;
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
          return {
            x: Math.round(r.left + r.width / 2),
            y: Math.round(r.top + r.height / 2),
            text: button.dataset.text,
          };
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
      () =>
        app.evaluate(
          'overlay',
          () => getComputedStyle(document.querySelector('[data-testid="word-popover"]')).opacity === '1',
        ),
      { what: 'the panel shown' },
    );
    await painted();
    await server.screenshot(path.join(shots, 'lens-gtk-panel.png'));
    // The panel leaves the clicked word and its reading in view; the bar names the game by its window.
    assert.deepEqual(await app.evaluate('overlay', panel_view_of_word, '開'), {
      reading: true,
      word_seen: true,
      reading_seen: true,
    });
    assert.equal(
      await app.evaluate('overlay', () => document.querySelector('[data-testid="lens-source"]').textContent),
      'Star Quest',
    );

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

  it('closed, the overlay shows nothing and takes no input or focus: the pointer finds the game, even at the corner where the overlay waits', async () => {
    // The game in front, as a player leaves it after closing the Lens; the overlay must not take it away.
    await server.x('xdotool', ['windowactivate', '--sync', String(game_xid)]);
    const overlay = (await app.window('overlay')).xid;
    // The window manager's frame around it takes clicks too, unless it is told otherwise.
    const frame = Number(
      /Parent window id: (0x[0-9a-f]+)/.exec(await server.x('xwininfo', ['-tree', '-id', String(overlay)]))?.[1],
    );
    const under = async (x, y) => {
      await server.x('xdotool', ['mousemove', '--sync', String(x), String(y)]);
      return Number(/WINDOW=(\d+)/.exec(await server.x('xdotool', ['getmouselocation', '--shell']))?.[1]);
    };
    // A click goes to the window under the pointer: at the corner where the closed overlay stays mapped,
    // and elsewhere on the screen, it is never the overlay.
    const game = await server.geometry(game_xid);
    const points = [
      [0, 0],
      [1, 1],
      [game.x + (game.width >> 1), game.y + (game.height >> 1)],
      [1900, 1060],
    ];
    for (const [x, y] of points)
      assert.ok(![overlay, frame].includes(await under(x, y)), `the overlay under the pointer at ${x},${y}`);
    assert.equal(await server.active_window(), game_xid);
    assert.equal((await app.window('overlay')).visible, false);

    // Whatever its page paints meanwhile stays out of sight, and so out of the next capture of the screen.
    const file = path.join(scratch, 'closed-overlay.png');
    await server.screenshot(file);
    const before = await Promise.all(points.map(([x, y]) => XServer.pixel(file, x, y)));
    await app.evaluate('overlay', () => {
      const cover = Object.assign(document.createElement('div'), { id: 'test-cover' });
      cover.style.cssText = 'position:fixed;inset:0;background:#ff00ff;z-index:9999';
      document.body.append(cover);
    });
    try {
      await painted();
      await server.screenshot(file);
      const after = await Promise.all(points.map(([x, y]) => XServer.pixel(file, x, y)));
      assert.deepEqual(after, before);
    } finally {
      await app.evaluate('overlay', () => document.getElementById('test-cover')?.remove());
      await painted();
    }
  });

  it("closed, the overlay keeps the screen's size: the next Lens is drawn at that size from its first frame", async () => {
    await app.evaluate('overlay', async () => {
      window.__size_at_open = null;
      await window.__VORN__.listen('lens://open', () => (window.__size_at_open = `${innerWidth}x${innerHeight}`));
    });
    await app.evaluate('main', () => window.__VORN__.invoke('lens_open', {}));
    await eventually(async () => (await app.window('overlay')).visible, { what: 'overlay shown' });
    const size = await eventually(() => app.evaluate('overlay', () => window.__size_at_open), { what: 'lens://open' });
    await server.x('xdotool', ['key', 'Escape']);
    await eventually(async () => !(await app.window('overlay')).visible, { what: 'overlay hidden' });
    assert.equal(size, '1920x1080');
  });

  // On a busy machine the main page's own first show asks for the focus seconds late, after the player
  // went back to the game and opened the Lens.
  it('a focus request of the main window while the Lens is open leaves the keys with the Lens: Escape closes it', async () => {
    await server.x('xdotool', ['windowactivate', '--sync', String(game_xid)]);
    await server.x('xdotool', ['key', 'ctrl+shift+space']);
    const overlay = await eventually(
      async () => {
        const shown = await app.window('overlay');
        return shown.visible && (await server.active_window()) === shown.xid && shown.xid;
      },
      { what: 'the Lens shown with the focus' },
    );
    await app.evaluate('main', () => window.__VORN__.invoke('plugin:window|set_focus', { label: 'main' }));
    assert.equal(await server.active_window(), overlay);
    await server.x('xdotool', ['key', 'Escape']);
    await eventually(async () => !(await app.window('overlay')).visible, { what: 'overlay hidden' });
    await eventually(async () => (await server.active_window()) === game_xid, { what: 'the game active again' });
  });

  it('in the main window the sample scene opens the Lens with Ask, the sentence panel and its practice', async () => {
    await app.evaluate('main', () => window.__VORN__.invoke('show_main', {}));
    const main = (await app.window('main')).xid;
    await server.x('xdotool', ['windowactivate', '--sync', String(main)]);
    await app.evaluate('main', () => {
      [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Try a sample scene').click();
    });
    await eventually(
      () => app.evaluate('main', () => !!document.querySelector('[data-testid="lens-embedded"] [data-word]')),
      {
        timeout: 180_000,
        what: 'the sample scene read in the main window',
      },
    );
    await main_settled('[data-testid="lens-picture"] img', 'the picture shown');
    await main_painted();
    await server.screenshot(path.join(shots, 'lens-gtk-embedded.png'), main);

    // Ask: the suggestions, then a streamed answer drawn as Markdown.
    await app.evaluate('main', () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'a', bubbles: true })));
    await main_settled('[data-testid="ask-panel"]', 'the Ask panel');
    await app.evaluate('main', () => {
      [...document.querySelectorAll('[data-testid="ask-panel"] button')]
        .find((b) => b.textContent === "What's happening in this scene?")
        .click();
    });
    await eventually(() => app.evaluate('main', () => !!document.querySelector('[data-role="assistant"] strong')), {
      what: 'the answer',
    });
    await main_painted();
    await server.screenshot(path.join(shots, 'lens-gtk-ask.png'), main);
    await app.evaluate('main', () => document.querySelector('[data-testid="ask-panel"] button[title="Close"]').click());

    // The sentence of a word, with its breakdown.
    await app.evaluate('main', () => {
      const word = [...document.querySelectorAll('[data-testid="lens-embedded"] [data-word]')].find((b) =>
        b.dataset.text.includes('森'),
      );
      word.dispatchEvent(new MouseEvent('click', { bubbles: true, button: 0 }));
    });
    await eventually(() => app.evaluate('main', () => !!document.querySelector('[data-testid="word-panel"]')), {
      what: 'the word panel',
    });
    await app.evaluate('main', () =>
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowUp', bubbles: true })),
    );
    await eventually(
      () =>
        app.evaluate(
          'main',
          (t) => document.querySelector('[data-testid="sentence-panel"]')?.textContent.includes(t),
          SENTENCE.translation,
        ),
      { what: 'the sentence panel with its translation' },
    );
    await main_settled('[data-testid="sentence-panel"]', 'the sentence panel');
    await main_painted();
    await server.screenshot(path.join(shots, 'lens-gtk-sentence.png'), main);

    // The practice either records and is scored, or says why the microphone cannot be used here.
    await app.evaluate('main', () =>
      document.querySelector('[data-testid="sentence-panel"] button[title="Shadowing practice"]').click(),
    );
    await app.evaluate('main', () => {
      [...document.querySelectorAll('[data-testid="practice"] button')]
        .find((b) => b.textContent.includes('Read it aloud'))
        .click();
    });
    const outcome = await eventually(
      () =>
        app.evaluate('main', () => {
          const practice = document.querySelector('[data-testid="practice"]');
          if (practice.querySelector('[data-testid="level-meter"]')) {
            [...practice.querySelectorAll('button')].find((b) => b.textContent.includes('Stop')).click();
            return null;
          }
          if (practice.textContent.includes('Listening back')) return null;
          const said = [...practice.querySelectorAll('p, div')]
            .map((e) => e.textContent)
            .find((t) => /^(Microphone unavailable: |Nothing was recorded|Heard: )/.test(t));
          return said ?? null;
        }),
      { timeout: 60_000, what: 'the practice to end' },
    );
    console.log(`gtk practice: ${outcome}`);
    assert.match(outcome, /^(Microphone unavailable: .+|Nothing was recorded — try again\.|Heard: .*)$/);
    await main_painted();
    await server.screenshot(path.join(shots, 'lens-gtk-practice.png'), main);
  });

  it('signed out, the Lens asks to sign in where a meaning would be, and its banner and key tips leave the text readable', async () => {
    await app.evaluate('main', () => window.__VORN__.invoke('account_logout', {}));
    // As on a learner's first openings, when the key tips show too.
    await app.evaluate('overlay', () => localStorage.removeItem('vorn.lensTips'));
    // A new line: its translation is not kept from before, so it goes to the AI and is refused.
    const scene = {
      shade: '#2b2238',
      boxes: [{ x: 160, y: 700, w: 1600, h: 300, fill: '#120d1c' }],
      // The last line lies across the middle where the banner would sit.
      texts: [
        { text: '森の奥へ進め', x: 260, y: 820, size: 72, font: 'Noto-Sans-CJK-JP' },
        { text: '気をつけて行くのじゃぞ、旅の者よ', x: 260, y: 960, size: 72, font: 'Noto-Sans-CJK-JP' },
      ],
    };
    const { child, xid } = await server.open_picture_window('Forest Path', paint_root(server.display, scratch, scene));
    try {
      await server.x('xdotool', ['windowactivate', '--sync', String(xid)]);
      // The window is mapped before its picture is drawn: the dialogue box's colour shows when it is.
      const probe = path.join(scratch, 'forest-probe.png');
      await eventually(
        async () => (await XServer.pixel(await server.screenshot(probe), 200, 980)).join() === '18,13,28',
        {
          what: 'the new game screen drawn',
        },
      );
      await server.x('xdotool', ['key', 'ctrl+shift+space']);
      await eventually(async () => (await app.window('overlay')).visible, { what: 'overlay shown' });
      await eventually(() => app.evaluate('overlay', () => !!document.querySelector('[data-testid="lens-signin"]')), {
        timeout: 180_000,
        what: 'the sign-in banner',
      });
      await eventually(
        () =>
          app.evaluate('overlay', () => {
            const tips = document.querySelector('[data-testid="lens-tips"]');
            return !!tips && getComputedStyle(tips).opacity === '1';
          }),
        { what: 'the key tips in place' },
      );
      const covered = await app.evaluate('overlay', () =>
        ['lens-signin', 'lens-tips'].flatMap((strip) => {
          const s = document.querySelector(`[data-testid="${strip}"]`).getBoundingClientRect();
          return [...document.querySelectorAll('[data-block]')]
            .map((f) => f.getBoundingClientRect())
            .filter((f) => !(s.bottom <= f.top || s.top >= f.bottom || s.right <= f.left || s.left >= f.right))
            .map(() => strip);
        }),
      );
      assert.deepEqual(covered, [], 'text blocks under the banner or the tips');
      // The shell shows the frozen Lens's picture beneath the page.
      await eventually(async () => !!(await app.window('overlay')).backdrop?.onScreenAt, { what: 'the picture shown' });
      assert.equal(
        await app.evaluate('overlay', () => document.querySelector('[data-testid="lens-source"]').textContent),
        'Forest Path',
      );
      await painted();
      await server.screenshot(path.join(shots, 'lens-gtk-signin.png'));

      const word = await app.evaluate('overlay', () => {
        const r = document.querySelector('[data-word]').getBoundingClientRect();
        return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };
      });
      await server.x('xdotool', ['mousemove', '--sync', String(word.x), String(word.y), 'click', '1']);
      await eventually(
        () =>
          app.evaluate(
            'overlay',
            () => !!document.querySelector('[data-testid="word-panel"] [data-testid="lens-signin-note"]'),
          ),
        {
          what: 'the word panel asking to sign in',
        },
      );
      assert.deepEqual(
        await app.evaluate('overlay', () => {
          const panel = document.querySelector('[data-testid="word-panel"]');
          return {
            retry: panel.textContent.includes('Retry'),
            loading: !!panel.querySelector('.animate-pulse, [role="alert"]'),
          };
        }),
        { retry: false, loading: false },
      );
      await eventually(
        () =>
          app.evaluate(
            'overlay',
            () => getComputedStyle(document.querySelector('[data-testid="word-popover"]')).opacity === '1',
          ),
        { what: 'the panel shown' },
      );
      await painted();
      await server.screenshot(path.join(shots, 'lens-gtk-signin-word.png'));

      // The panel's "Sign in": the Lens closes and the main window comes forward with the keyboard and its
      // sign-in dialog, and keeps them once the Lens's page has finished closing (it gives no focus back).
      const button = await app.evaluate('overlay', () => {
        const r = document.querySelector('[data-testid="lens-signin-note"] button').getBoundingClientRect();
        return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };
      });
      await server.x('xdotool', ['mousemove', '--sync', String(button.x), String(button.y), 'click', '1']);
      await eventually(async () => !(await app.window('overlay')).visible, { what: 'overlay hidden' });
      const main = (await app.window('main')).xid;
      await eventually(async () => (await server.active_window()) === main, { what: 'main active' });
      // Its page hands the window back a couple of frames after it empties.
      await eventually(() => app.evaluate('overlay', () => !document.querySelector('[data-word]')), {
        what: "the Lens's page emptied",
      });
      await painted();
      await painted();
      await main_settled('[role="dialog"]', 'the sign-in dialog shown');
      assert.equal(await server.active_window(), main);
      // The keyboard is in the sign-in dialog, over whatever the main window had open.
      assert.match(
        await app.evaluate('main', () => document.activeElement?.closest('[role="dialog"]')?.textContent ?? ''),
        /Sign in to Talvenix/,
      );
      assert.equal(await app.evaluate('main', () => document.hasFocus()), true);
      await main_painted();
      await server.screenshot(path.join(shots, 'lens-gtk-signin-main.png'));
      await server.x('xdotool', ['key', 'Escape']);
    } finally {
      child.kill('SIGTERM');
    }
  });
});
