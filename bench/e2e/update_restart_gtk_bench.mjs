// "Restart to update" in the desktop program (gtk backend) on Xvfb, until the main page of the program
// started anew runs its first script. Run by hand after a build (needs tests/e2e's npm packages,
// minisign and Xvfb):
//   TALVENIX_BIN=$PWD/build/native/talvenix node bench/e2e/update_restart_gtk_bench.mjs [runs]
// A copy of the program finds a signed 0.1.10 at the release double (the program itself plus a few
// bytes, so it stays 0.1.9 and finds the release again for the next run), downloads it, and the About
// row's button is pressed. Two file identities, polled meanwhile, mark two moments: the install's rename
// (the program's path names another file) and the exec (the process runs that file). Prints,
// per run, the whole figure and its parts: press to rename (install: mode, flush, rename), rename to
// exec, exec to the new page's navigation start, and navigation start to its document received (where
// its first script runs); and the program's own first start the same way, for comparison.
import { spawn } from 'node:child_process';
import { rmSync, statSync } from 'node:fs';
import { Desktop, XServer, eventually, program_path } from '../../tests/e2e/gtk_harness.mjs';
import { double_control, start_double } from '../../tests/e2e/harness.mjs';
import { click_button, make_release, manifest, shows_text } from '../../tests/e2e/release_fixture.mjs';
import { median } from '../stats.mjs';

const runs = Number(process.argv[2] ?? 1);
const release = make_release(program_path);

class ReleaseCopy extends Desktop {
  launch(env = {}) {
    return spawn(release.program, [], {
      cwd: this.folders.home,
      env: this.env(env),
      stdio: ['ignore', 'pipe', 'pipe'],
    });
  }
}

const click_text = (text) => click_button(app, text);
const has_text = (text) => shows_text(app, text);

const server = new XServer();
const app = new ReleaseCopy(server);
const double = await start_double();
const releases = `http://127.0.0.1:${double.ports.releases}`;
const rows = [];
let cold_start = null;
try {
  await server.start();
  await app.start({
    settings: { onboarded: true },
    env: { VORN_UPDATE_ENDPOINT: `${releases}/releases/latest.json`, VORN_UPDATE_PUBKEY: release.b64('ours.pub') },
  });
  const cold = await app.evaluate('main', () => ({
    origin: performance.timeOrigin,
    received: performance.getEntriesByType('navigation')[0]?.responseEnd ?? 0,
  }));
  cold_start = { total: cold.origin + cold.received - app.started_at, start: cold.origin - app.started_at };
  await double_control(
    double.ports,
    'release',
    { manifest: manifest(releases, '0.1.10', release.b64('ours.sig')), package: release.at('package') },
    'releases',
  );
  for (let i = 0; i < runs; i += 1) {
    await app.evaluate('main', () => (location.hash = '#/settings'));
    await eventually(() => has_text('Check for updates').then((found) => found || has_text('Restart to update')), {
      what: 'the About row',
    });
    if (!(await has_text('Restart to update'))) await click_text('Check for updates');
    await eventually(() => has_text('Restart to update'), { timeout: 300_000, what: 'the release downloaded' });
    const first_origin = await app.evaluate('main', () => performance.timeOrigin);
    const exe = `/proc/${app.child.pid}/exe`;

    // Polls, beside the press, which file the program path names (the rename) and which one the
    // process runs (the exec); both start as the running file.
    const running = statSync(exe).ino;
    let renamed = 0;
    let exec = 0;
    const watching = (async () => {
      const started = Date.now();
      while (!exec && Date.now() - started < 300_000) {
        if (!renamed && statSync(release.program).ino !== running) renamed = Date.now();
        if (statSync(exe).ino !== running) exec = Date.now();
        await new Promise((resolve) => setImmediate(resolve));
      }
    })();
    const pressed = Date.now();
    // The program execs while answering: the control connection may close without a reply.
    await click_text('Restart to update').catch(() => {});
    await watching;
    if (!exec) throw new Error('the exec was not seen');
    const page = await eventually(
      async () => {
        const seen = await app.evaluate('main', () =>
          typeof window.__VORN__?.listen === 'function'
            ? {
                origin: performance.timeOrigin,
                received: performance.getEntriesByType('navigation')[0]?.responseEnd ?? 0,
              }
            : null,
        );
        return seen && seen.origin !== first_origin ? seen : null;
      },
      { timeout: 300_000, every: 100, what: 'the main page of the program started anew' },
    );
    const script = page.origin + page.received;
    rows.push({
      total: script - pressed,
      install: renamed - pressed,
      exec: exec - renamed,
      start: page.origin - exec,
      document: page.received,
    });
    await eventually(async () => (await app.window('main')).visible, { what: 'the main window shown again' });
  }
} finally {
  await app.stop();
  await server.stop();
  double.child.kill('SIGTERM');
  rmSync(release.work, { recursive: true, force: true });
}
const line = (name, key) =>
  `${name}: ${rows.map((r) => Math.round(r[key])).join(' ')} ms  median ${Math.round(median(rows.map((r) => r[key])))}`;
console.log(
  `for comparison, this start of the program (spawn to its first page's document): ${Math.round(cold_start.total)} ms, of which spawn to navigation start ${Math.round(cold_start.start)} ms`,
);
console.log(`package ${Math.round(release.original.length / 1048576)} MiB, ${rows.length} restarts`);
console.log(line('"Restart to update" to the new main page\'s first script', 'total'));
console.log(line("  press to the install's rename", 'install'));
console.log(line('  rename to exec', 'exec'));
console.log(line("  exec to the new page's navigation start", 'start'));
console.log(line('  navigation start to the document received', 'document'));
