// The desktop program's start: the Lens and Encounter windows come after the main page (or at once when
// something needs them first), and the programs it starts for the user get the user's environment.
import assert from 'node:assert/strict';
import { chmod, mkdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { describe, it } from 'node:test';
import { Desktop, desktop_fixture, eventually, make_folders } from './gtk_harness.mjs';

const desktop = await desktop_fixture();
const { server } = desktop;

/** Line number of the first log line matching `pattern`, or -1. */
function line_of(log, pattern) {
  return log.split('\n').findIndex((line) => pattern.test(line));
}

/** NUL-separated `name=value` pairs (a process's environment) as an object. */
function environment(text) {
  const out = {};
  for (const pair of text.split('\0').filter(Boolean)) {
    const at = pair.indexOf('=');
    out[pair.slice(0, at)] = pair.slice(at + 1);
  }
  return out;
}

describe('the desktop program starting', { skip: desktop.skip }, () => {
  // Each test runs its own program on the one server.
  desktop.hooks({ start: false, timeout: 30_000 });

  it('makes the Lens and Encounter windows after setup, once the main page has spoken or 4 s have passed', async () => {
    const app = new Desktop(server);
    try {
      await app.start();
      const log = await eventually(
        async () => {
          const text = await app.log();
          return /popup window created/.test(text) && /overlay window created/.test(text) ? text : null;
        },
        { what: 'overlay and popup made' },
      );
      const started = line_of(log, /Talvenix .* started/);
      const spoke = line_of(log, /main page's first request/);
      for (const label of ['overlay', 'popup']) {
        const made = line_of(log, new RegExp(`${label} window created`));
        const at = Number(new RegExp(`${label} window created (\\d+) ms`).exec(log)[1]);
        assert.ok(made > started, `${label} was made during setup`);
        // A loaded machine may take longer than the delayed show to get the main page's script going.
        assert.ok(
          (spoke >= 0 && made > spoke) || at >= 4000,
          `${label} was made ${at} ms after start, before the main page spoke`,
        );
      }
    } finally {
      await app.stop();
    }
  });

  it('a hotkey pressed before the main page has loaded still finds its window', async () => {
    for (const [action, label] of [
      ['lens', 'overlay'],
      ['encounters', 'popup'],
    ]) {
      const app = new Desktop(server);
      app.folders = await make_folders();
      app.child = app.launch();
      try {
        // Answered once setup has run; the main page is still loading then.
        await eventually(() => app.window('main'), { what: 'setup done' });
        await app.control({ op: 'hotkey', action });
        await eventually(async () => (await app.window(label)).visible, { what: `${label} shown` });
        const log = await app.log();
        assert.doesNotMatch(log, /lens failed/);
        const made = line_of(log, new RegExp(`${label} window created`));
        const loaded = line_of(log, /main page loaded/);
        assert.ok(
          made >= 0 && (loaded < 0 || made < loaded),
          `${label} was not made early (line ${made}, main loaded at ${loaded})`,
        );
      } finally {
        await app.stop();
      }
    }
  });

  it('the programs it opens get the environment it was started with, not what it set for itself', async () => {
    // The user's own thread limit, or none: the program's reading threads are its own business.
    for (const user_limit of [undefined, '3']) {
      const app = new Desktop(server);
      app.folders = await make_folders();
      const bin = path.join(app.folders.root, 'bin');
      await mkdir(bin);
      // Stand-ins for the desktop's settings program and the web browser: each writes down its environment.
      const probe = async (name) => {
        const file = path.join(bin, name);
        const out = path.join(app.folders.root, `${name}.env`);
        await writeFile(file, `#!/bin/sh\ncat /proc/$$/environ > "${out}.part" && mv "${out}.part" "${out}"\n`);
        await chmod(file, 0o755);
        return { file, out };
      };
      const settings = await probe('gnome-control-center');
      const browser = await probe('browser');
      const applications = path.join(app.folders.data, 'applications');
      await mkdir(applications, { recursive: true });
      await writeFile(
        path.join(applications, 'talvenix-probe.desktop'),
        `[Desktop Entry]\nType=Application\nName=Probe\nExec=${browser.file} %u\nMimeType=x-scheme-handler/https;\n`,
      );
      await writeFile(
        path.join(app.folders.config, 'mimeapps.list'),
        '[Default Applications]\nx-scheme-handler/https=talvenix-probe.desktop\n',
      );

      const launched = {
        PATH: `${bin}:${process.env.PATH}`,
        OMP_THREAD_LIMIT: user_limit,
        TALVENIX_PROBE: 'from the user',
      };
      const expected = Object.fromEntries(Object.entries(app.env(launched)).filter(([, v]) => v !== undefined));
      try {
        await app.start({ folders: app.folders, env: launched });
        await app.evaluate('main', async () => {
          await window.__VORN__.invoke('open_privacy', { kind: 'privacy' });
          await window.__VORN__.invoke('plugin:opener|open_url', { url: 'https://example.org/' });
        });
        const seen_by = async ({ out }) =>
          environment(await eventually(() => readFile(out, 'utf8').catch(() => null), { what: `${out} written` }));
        assert.deepEqual(await seen_by(settings), expected, `settings program, user limit ${user_limit}`);
        // The desktop's launcher adds its own notes on what it started.
        const { GIO_LAUNCHED_DESKTOP_FILE, GIO_LAUNCHED_DESKTOP_FILE_PID, ...opened } = await seen_by(browser);
        assert.deepEqual(opened, expected, `browser, user limit ${user_limit}`);
      } finally {
        await app.stop();
      }
    }
  });
});
