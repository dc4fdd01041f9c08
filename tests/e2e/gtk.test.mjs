// The desktop program itself: the gtk backend on Xvfb with openbox, checked from outside (xprop,
// xwininfo, xdotool, screenshots) and from inside its pages.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import http from 'node:http';
import { mkdir, readFile, readdir, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { describe, it } from 'node:test';
import { promisify } from 'node:util';
import { Desktop, XServer, desktop_fixture, eventually, sleep, until_passes } from './gtk_harness.mjs';
import { ipc_checks } from './shared_ipc_checks.mjs';
import { web_dist as harness_web_dist } from './harness.mjs';

const run_file = promisify(execFile);
const web_dist = harness_web_dist;

const desktop = await desktop_fixture({
  needs: ['xdotool', 'xprop', 'xwininfo', '/usr/bin/import', '/usr/bin/convert'],
});
const { server, app } = desktop;

async function files_below(folder) {
  const out = [];
  for (const entry of await readdir(folder, { withFileTypes: true })) {
    const full = path.join(folder, entry.name);
    if (entry.isDirectory()) out.push(...(await files_below(full)));
    else out.push(full);
  }
  return out;
}

function xid_of(label) {
  return app.window(label).then((w) => w.xid);
}

describe('the desktop program (gtk backend on X11)', { skip: desktop.skip }, () => {
  desktop.hooks();

  it('the main window shows the rendered first page on the dark background', async (t) => {
    await eventually(() => app.evaluate('main', () => document.body.innerText.includes('Get started')), {
      what: 'welcome shown',
    });
    const text = await app.evaluate('main', () => document.body.innerText);
    assert.match(text, /Every game is a lesson\./);
    assert.match(text, /Talvenix reads the text in any game/);

    const main = await xid_of('main');
    const geometry = await server.geometry(main);
    const file = path.join(tmpdir(), `talvenix-main-${process.pid}.png`);
    // The heading is drawn in light text around the middle of the window (once the view has painted).
    const light = async () => {
      await server.screenshot(file, main);
      const { stdout } = await run_file('/usr/bin/convert', [
        file,
        '-crop',
        `400x120+${Math.round(geometry.width / 2 - 200)}+${Math.round(geometry.height / 2 - 80)}`,
        '-colorspace',
        'gray',
        '-threshold',
        '60%',
        '-format',
        '%[fx:mean]',
        'info:',
      ]);
      return Number(stdout) > 0.005;
    };
    await eventually(light, { what: 'light text in the middle of the window' });
    t.diagnostic(`screenshot of main: ${file}`);
    const corner = await XServer.pixel(file, 12, 12);
    assert.ok(corner.every((c) => c < 48) && corner.some((c) => c > 0), `corner is ${corner}`);
  });

  it('serves the built pages and assets byte for byte, with their content types', async () => {
    const types = {
      '.html': 'text/html',
      '.js': 'text/javascript',
      '.css': 'text/css',
      '.woff2': 'application/font-woff',
      '.png': 'image/png',
    };
    const files = await files_below(web_dist);
    const requests = files.map((f) => '/' + path.relative(web_dist, f).split(path.sep).join('/'));
    requests.push('/', '/settings');
    const served = await app.evaluate(
      'main',
      async (paths) => {
        const out = {};
        for (const p of paths) {
          const response = await fetch(p);
          const digest = await crypto.subtle.digest('SHA-256', await response.arrayBuffer());
          out[p] = {
            status: response.status,
            type: response.headers.get('content-type'),
            sha: [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join(''),
          };
        }
        return out;
      },
      requests,
    );
    const index_sha = createHash('sha256')
      .update(await readFile(path.join(web_dist, 'index.html')))
      .digest('hex');
    for (const [i, file] of files.entries()) {
      const got = served[requests[i]];
      assert.equal(got.status, 200, requests[i]);
      assert.equal(
        got.sha,
        createHash('sha256')
          .update(await readFile(file))
          .digest('hex'),
        `${requests[i]} differs`,
      );
      const type = types[path.extname(file)];
      if (type) assert.equal(got.type, type, requests[i]);
    }
    for (const p of ['/', '/settings']) assert.equal(served[p].sha, index_sha, `${p} is not index.html`);
  });

  it('local files load through the asset protocol inside its scope only, with ranges', async () => {
    const captures = path.join(app.folders.data, 'gg.vorn.desktop', 'captures');
    await mkdir(captures, { recursive: true });
    const inside = path.join(captures, 'shot.bin');
    const bytes = Buffer.from([...Array(4096).keys()].map((i) => (i * 7) & 255));
    await writeFile(inside, bytes);
    const outside = path.join(app.folders.home, 'secret.txt');
    await writeFile(outside, 'not for pages');
    const answers = await app.evaluate(
      'main',
      async ([inside, outside, traversal]) => {
        const get = async (file, headers) => {
          const response = await fetch(window.__VORN__.file_url(file), { headers });
          const body = new Uint8Array(await response.arrayBuffer());
          return {
            status: response.status,
            range: response.headers.get('content-range'),
            size: body.length,
            first: body[0],
            last: body[body.length - 1],
          };
        };
        return [
          await get(inside),
          await get(inside, { range: 'bytes=100-199' }),
          await get(outside),
          await get(traversal),
        ];
      },
      [inside, outside, `${captures}/../../../home/secret.txt`],
    );
    assert.deepEqual(answers[0], { status: 200, range: null, size: 4096, first: 0, last: bytes[4095] });
    assert.deepEqual(answers[1], {
      status: 206,
      range: 'bytes 100-199/4096',
      size: 100,
      first: bytes[100],
      last: bytes[199],
    });
    assert.equal(answers[2].status, 403);
    assert.equal(answers[3].status, 403);
  });

  it('the bridge lives in top frames only, and the views never leave the app origin', async () => {
    const frames = await app.evaluate('main', async () => {
      const frame = document.createElement('iframe');
      frame.srcdoc = '<p>inner</p>';
      document.body.appendChild(frame);
      await new Promise((resolve) => (frame.onload = resolve));
      const result = {
        top: typeof window.__VORN__,
        inner: typeof frame.contentWindow.__VORN__,
        secure: window.isSecureContext,
      };
      frame.remove();
      return result;
    });
    assert.deepEqual(frames, { top: 'object', inner: 'undefined', secure: true });

    await app.evaluate('popup', () => {
      window.__before_navigation = true;
      location.href = 'https://example.org/';
      window.open('https://example.org/other', '_blank');
    });
    await sleep(500);
    assert.deepEqual(await app.evaluate('popup', () => [location.href, window.__before_navigation === true]), [
      'vorn://localhost/popup.html',
      true,
    ]);

    const refused = await app.evaluate('main', () =>
      window.__VORN__.invoke('plugin:opener|open_url', { url: 'file:///etc/passwd' }).then(
        () => 'opened',
        (e) => String(e),
      ),
    );
    assert.equal(refused, 'Not allowed to open url file:///etc/passwd');
  });

  it('a page reaches no other host: pictures, styles and requests elsewhere fail without being asked for', async () => {
    const asked = [];
    const elsewhere = http.createServer((request, response) => {
      asked.push(request.url);
      response.end('x');
    });
    await new Promise((resolve) => elsewhere.listen(0, '127.0.0.1', resolve));
    try {
      const base = `http://127.0.0.1:${elsewhere.address().port}`;
      const outcomes = await app.evaluate(
        'main',
        async (base) => {
          const loaded = (element) =>
            new Promise((resolve) => {
              element.onload = () => resolve('loaded');
              element.onerror = () => resolve('refused');
              document.body.append(element);
            });
          const img = Object.assign(document.createElement('img'), { src: `${base}/pixel.png` });
          const link = Object.assign(document.createElement('link'), { rel: 'stylesheet', href: `${base}/look.css` });
          const own = Object.assign(document.createElement('img'), { src: '/logo.png' });
          return Promise.all([
            loaded(img),
            loaded(link),
            fetch(`${base}/data`).then(
              () => 'loaded',
              () => 'refused',
            ),
            loaded(own),
          ]);
        },
        base,
      );
      assert.deepEqual(outcomes, ['refused', 'refused', 'refused', 'loaded']);
      assert.deepEqual(asked, []);
    } finally {
      elsewhere.close();
    }
    // The filter compiles while the program starts; no window's page loads before it is in.
    const log = await app.log();
    const compiled = log.indexOf('content filter compiled');
    const loads = [...log.matchAll(/(\w+) page committed/g)];
    assert.ok(compiled >= 0, 'the content filter was compiled');
    assert.ok(loads.length > 0, 'pages were loaded');
    for (const load of loads) assert.ok(load.index > compiled, `${load[1]} loaded before the content filter was in`);
  });

  it('Ctrl+Shift+E switches encounters, saves it and shows the popup without taking the focus', async () => {
    const main = await xid_of('main');
    await server.x('xdotool', ['windowactivate', '--sync', String(main)]);
    await eventually(async () => (await server.active_window()) === main, { what: 'main active' });
    await app.evaluate('popup', async () => {
      window.__toasts = [];
      await window.__VORN__.listen('popup://toast', (e) => window.__toasts.push(e.payload));
    });

    for (const expected of [true, false]) {
      await server.x('xdotool', ['key', 'ctrl+shift+e']);
      await eventually(async () => (await app.settings()).encounters?.enabled === expected, {
        what: `encounters ${expected} saved`,
      });
      await eventually(async () => (await server.map_state(await xid_of('popup'))) === 'IsViewable', {
        what: 'popup mapped',
      });
      assert.equal(await server.active_window(), main, 'the popup took the focus');
    }
    const toasts = await app.evaluate('popup', () => window.__toasts);
    assert.deepEqual(toasts, [
      { enabled: true, kind: 'encounters', terms: 0 },
      { enabled: false, kind: 'encounters', terms: 0 },
    ]);
    const popup = await server.geometry(await xid_of('popup'));
    assert.deepEqual([popup.width, popup.height], [420, 96]);
    const tray = await app.control({ op: 'tray', id: '' });
    assert.equal(tray.find((e) => e.id === 'encounters').checked, false);
    // The notice closes itself; hidden by hand, its timer would still close the popup the next test shows.
    await eventually(async () => (await server.map_state(await xid_of('popup'))) === 'IsUnMapped', {
      what: 'the notice gone by itself',
    });
  });

  it('overlay and popup are undecorated, keep-above, sticky and left out of the taskbar', async () => {
    for (const label of ['overlay', 'popup']) {
      await app.evaluate('main', (label) => window.__VORN__.invoke('plugin:window|show', { label }), label);
      const xid = await xid_of(label);
      await eventually(async () => (await server.map_state(xid)) === 'IsViewable', { what: `${label} mapped` });
      // The window manager sets the state and desktop a moment after the map.
      await until_passes(
        async () => {
          const props = await server.x('xprop', [
            '-id',
            String(xid),
            '_NET_WM_STATE',
            '_MOTIF_WM_HINTS',
            '_NET_WM_DESKTOP',
            'WM_NORMAL_HINTS',
          ]);
          assert.match(props, /_NET_WM_STATE\(ATOM\) = .*_NET_WM_STATE_ABOVE/, props);
          assert.match(props, /_NET_WM_STATE_SKIP_TASKBAR/, props);
          assert.match(props, /_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = 0x2, 0x0,/, props); // decorations: none
          assert.match(props, /_NET_WM_DESKTOP\(CARDINAL\) = 4294967295/, props); // every desktop
        },
        { what: `${label} kept above, off the taskbar, undecorated, on every desktop` },
      );
      const opacity = async () =>
        /_NET_WM_WINDOW_OPACITY\(CARDINAL\) = (\d+)/.exec(
          await server.x('xprop', ['-id', String(xid), '_NET_WM_WINDOW_OPACITY']),
        )?.[1];
      assert.equal(await opacity(), undefined, `${label} shown fully opaque`);
      await app.evaluate('main', (label) => window.__VORN__.invoke('plugin:window|hide', { label }), label);
      await eventually(async () => !(await app.window(label)).visible, { what: `${label} hidden` });
      // The popup goes; the overlay stays mapped at its size, moved off the screen's top-left corner as far
      // as the window manager lets it, so its page keeps drawing (nothing seen, no input: see the Lens checks),
      // and tells the window manager it is fully transparent (a capture's wait for it to go looks for that).
      const pushed_off = ({ x, y }) => x < 0 && y < 0;
      const hidden = async () =>
        label === 'popup'
          ? (await server.map_state(xid)) === 'IsUnMapped'
          : (await server.map_state(xid)) === 'IsViewable' &&
            pushed_off(await server.geometry(xid)) &&
            (await opacity()) === '0';
      await eventually(hidden, { what: `${label} out of sight` });
    }
    const main_props = await server.x('xprop', [
      '-id',
      String(await xid_of('main')),
      '_MOTIF_WM_HINTS',
      '_NET_WM_STATE',
    ]);
    assert.doesNotMatch(main_props, /_NET_WM_STATE_ABOVE|_NET_WM_STATE_SKIP_TASKBAR/);
  });

  it('with a compositing manager the overlay shows what lies beneath where its page paints nothing', async () => {
    const compositor = spawn('xcompmgr', [], { stdio: 'ignore', env: { ...process.env, DISPLAY: server.display } });
    try {
      await app.evaluate('main', async () => {
        await window.__VORN__.invoke('plugin:window|set_position', {
          label: 'overlay',
          position: { Physical: { x: 1000, y: 300 } },
        });
        await window.__VORN__.invoke('plugin:window|show', { label: 'overlay' });
      });
      const overlay = await xid_of('overlay');
      await eventually(async () => (await server.map_state(overlay)) === 'IsViewable', { what: 'overlay mapped' });
      // Right of `main`, inside the overlay: the same colour as the desktop beside it, not black, once
      // the compositor (started just now) has painted the overlay.
      const file = path.join(tmpdir(), `talvenix-overlay-${process.pid}.png`);
      const [inside, beside] = await eventually(
        async () => {
          await server.screenshot(file);
          const pixels = [await XServer.pixel(file, 1750, 850), await XServer.pixel(file, 1880, 1050)];
          return JSON.stringify(pixels[0]) === JSON.stringify(pixels[1]) && JSON.stringify(pixels[0]) !== '[0,0,0]'
            ? pixels
            : null;
        },
        { what: 'the desktop seen through the overlay' },
      );
      assert.deepEqual(inside, beside);
      assert.notDeepEqual(inside, [0, 0, 0]);
    } finally {
      await app.evaluate('main', () => window.__VORN__.invoke('plugin:window|hide', { label: 'overlay' }));
      compositor.kill('SIGTERM');
    }
  });

  it('the Lens hotkey runs the Lens open flow: the overlay opens or the main page hears why not', async () => {
    await app.evaluate('main', async () => {
      window.__app_errors = [];
      await window.__VORN__.listen('app://error', (e) => window.__app_errors.push(e.payload));
    });
    await server.x('xdotool', ['key', 'ctrl+shift+space']);
    const outcome = await eventually(async () => {
      const errors = await app.evaluate('main', () => window.__app_errors);
      if (errors.length) return { error: errors[0] };
      return (await app.window('overlay')).visible ? { opened: true } : null;
    });
    if (outcome.error) {
      assert.equal(typeof outcome.error, 'string');
      assert.ok(
        (await app.log()).includes(`WARN  vorn_lib] lens failed: ${outcome.error}`),
        'the failure was not logged',
      );
    } else {
      await app.evaluate('main', () => window.__VORN__.invoke('plugin:window|hide', { label: 'overlay' }));
    }
  });

  it('main cannot be made smaller than 980 x 640', async () => {
    const main = await xid_of('main');
    const hints = await server.x('xprop', ['-id', String(main), 'WM_NORMAL_HINTS']);
    assert.match(hints, /minimum size: 980 by 640/);
    await server.x('xdotool', ['windowsize', String(main), '500', '300']);
    await sleep(300);
    const size = await server.geometry(main);
    assert.ok(size.width >= 980 && size.height >= 640, `resized to ${size.width} x ${size.height}`);
  });

  it('text written through the shell clipboard reads back whole', async () => {
    const text = 'ゲーム 語彙 — clipboard';
    const read = await app.evaluate(
      'main',
      async (text) => {
        await window.__VORN__.invoke('plugin:clipboard-manager|write_text', { text });
        return window.__VORN__.invoke('plugin:clipboard-manager|read_text', {});
      },
      text,
    );
    assert.equal(read, text);
  });

  // The visible windows titled as the program's message boxes are (main among them).
  const titled_talvenix = async () =>
    (await server.x('xdotool', ['search', '--onlyvisible', '--name', '^Talvenix$']).catch(() => ''))
      .trim()
      .split('\n')
      .filter(Boolean);

  it('alert() shows a native message box and returns at once', async () => {
    const visible = titled_talvenix;
    const before = await visible();
    const started = Date.now();
    assert.equal(
      await app.evaluate('main', () => {
        window.alert('Saved to your deck');
        return 'returned';
      }),
      'returned',
    );
    assert.ok(Date.now() - started < 2_000);
    const box = await eventually(async () => (await visible()).find((id) => !before.includes(id)), {
      what: 'message box shown',
    });
    await server.x('xdotool', ['windowactivate', '--sync', box]);
    await server.x('xdotool', ['key', 'Return']);
    await eventually(async () => !(await visible()).includes(box), { what: 'message box closed' });
  });

  it('confirm() asks in a native question box and answers the button pressed', async () => {
    for (const [key, expected] of [
      ['alt+y', true],
      ['alt+n', false],
    ]) {
      const before = await titled_talvenix();
      await app.evaluate('main', () => {
        window.__confirmed = undefined;
        void window.confirm('Delete this deck?').then(
          (yes) => (window.__confirmed = yes),
          (error) => (window.__confirmed = `refused: ${error}`),
        );
        return true;
      });
      const box = await eventually(async () => (await titled_talvenix()).find((id) => !before.includes(id)), {
        what: 'question box shown',
      });
      await server.x('xdotool', ['windowactivate', '--sync', box]);
      await server.x('xdotool', ['key', key]);
      const answer = await eventually(
        async () => {
          const value = await app.evaluate('main', () => window.__confirmed ?? null);
          return value === null ? undefined : { value };
        },
        { what: 'confirm answered' },
      );
      assert.equal(answer.value, expected, key);
      await eventually(async () => !(await titled_talvenix()).includes(box), { what: 'question box closed' });
    }
  });

  it('the native save dialog answers the chosen path, which the page may then write once', async () => {
    const folder = path.join(app.folders.home, 'exports');
    await mkdir(folder, { recursive: true });
    const target = path.join(folder, 'deck.csv');
    const answer = app.evaluate(
      'main',
      (target) =>
        window.__VORN__.invoke('plugin:dialog|save', {
          options: { title: 'Export deck', defaultPath: target, filters: [{ name: 'CSV', extensions: ['csv'] }] },
        }),
      target,
    );
    const dialog = await eventually(
      async () =>
        (await server.x('xdotool', ['search', '--onlyvisible', '--name', '^Export deck$'])).trim().split('\n')[0],
      {
        timeout: 30_000,
        what: 'save dialog shown',
      },
    );
    await server.x('xdotool', ['windowactivate', '--sync', dialog]);
    await server.x('xdotool', ['key', 'Return']);
    assert.equal(await answer, target);

    const save = (file) =>
      app.evaluate(
        'main',
        (file) =>
          window.__VORN__.invoke('save_text_file', { path: file, contents: 'front;back\nja;en\n' }).then(
            () => 'saved',
            (e) => String(e),
          ),
        file,
      );
    assert.equal(await save(target), 'saved');
    assert.equal(await readFile(target, 'utf8'), 'front;back\nja;en\n');
    assert.match(await save(target), /not chosen in a save dialog/); // the grant is used up
    assert.match(await save(path.join(folder, 'other.csv')), /not chosen in a save dialog/);
  });

  describe('IPC and events through the pages', () => {
    ipc_checks(() => ({ main: app.page('main'), overlay: app.page('overlay'), popup: app.page('popup') }));
  });

  it('closing main hides it and the program lives on in the tray; a second launch exits 0 and brings it back', async (t) => {
    const tray = await server.own_xembed_tray();
    t.after(() => tray.kill());
    const main = await xid_of('main');
    await app.evaluate('main', () => (window.__marker = 'same page'));
    await server.x('xdotool', ['windowactivate', '--sync', String(main)]);
    await server.x('xdotool', ['key', 'alt+F4']);
    await eventually(async () => (await server.map_state(main)) === 'IsUnMapped', { what: 'main hidden' });
    assert.equal(app.child.exitCode, null, 'the program ended');
    assert.equal((await app.window('main')).visible, false);

    const launch_again = async () => {
      const second = app.launch({ VORN_TEST_CONTROL: '' });
      const exit = await new Promise((resolve) => second.once('exit', (code, signal) => resolve({ code, signal })));
      assert.deepEqual(exit, { code: 0, signal: null });
      await eventually(async () => (await server.map_state(main)) === 'IsViewable', { what: 'main shown again' });
      await eventually(async () => (await server.active_window()) === main, { what: 'main focused' });
    };
    await launch_again();
    // Minimised, too, it comes back restored.
    await app.evaluate('main', () => window.__VORN__.invoke('plugin:window|minimize', { label: 'main' }));
    await eventually(async () => (await server.map_state(main)) === 'IsUnMapped', { what: 'main minimised' });
    await launch_again();
    assert.equal(await app.evaluate('main', () => window.__marker), 'same page');
  });

  it('a combination another X client holds is reported with app://hotkey-error, and shown by pages that open later', async () => {
    // A second program with a runtime folder of its own: not a second launch, a second client. Its grabs
    // at start fail before its page listens; the first run's try step and the toast still tell.
    const other = new Desktop(server);
    try {
      await other.start({ settings: { onboardingStep: 5 } });
      const log = await other.log();
      assert.match(log, /WARN {2}vorn_lib\] could not register encounters hotkey CommandOrControl\+Shift\+E: /);
      const shown = (text) => other.evaluate('main', (t) => document.body.innerText.includes(t), text);
      await eventually(() => shown('Another app already uses CommandOrControl+Shift+Space.'), { what: 'the try step' });
      await eventually(() => shown('Hotkey CommandOrControl+Shift+E is taken by another app'), { what: 'the toast' });
      await other.evaluate('main', async () => {
        window.__hotkey_errors = [];
        await window.__VORN__.listen('app://hotkey-error', (e) => window.__hotkey_errors.push(e.payload));
      });
      await other.evaluate('main', () =>
        window.__VORN__.invoke('settings_set', {
          patch: { hotkeys: { encounters: ' CommandOrControl+Shift+E ', lens: '' } },
        }),
      );
      const errors = await eventually(async () => {
        const seen = await other.evaluate('main', () => window.__hotkey_errors);
        return seen.length ? seen : null;
      });
      assert.equal(errors.length, 1);
      assert.equal(errors[0].action, 'encounters');
      assert.equal(errors[0].combo, ' CommandOrControl+Shift+E ');
      assert.match(errors[0].error, /already registered/);
      // The Lens has no hotkey now: only the refused grab is left to tell.
      const failures = await other.evaluate('main', () => window.__VORN__.invoke('hotkey_failures', {}));
      assert.deepEqual(
        failures.map((f) => [f.action, f.combo]),
        [['encounters', ' CommandOrControl+Shift+E ']],
      );
    } finally {
      await other.stop();
    }
  });

  it('Quit in the tray ends the program with status 0, even while a file dialog waits for an answer', async () => {
    const tray = await app.control({ op: 'tray', id: '' });
    assert.deepEqual(
      tray.map((e) => e.text),
      ['Open Talvenix', 'Open Lens', '', 'Encounters', '', 'Quit Talvenix'],
    );
    // The dialog runs a loop of its own: the quit must end it rather than wait for the user.
    app
      .evaluate('main', () => window.__VORN__.invoke('plugin:dialog|save', { options: { title: 'Left open' } }))
      .catch(() => {});
    await eventually(
      async () => (await server.x('xdotool', ['search', '--onlyvisible', '--name', '^Left open$'])).trim() !== '',
      {
        timeout: 30_000,
        what: 'save dialog shown',
      },
    );
    await app.control({ op: 'tray', id: 'quit' });
    assert.deepEqual(await app.wait_for_exit(5_000), { code: 0, signal: null });
  });
});
