// Time from a watched word appearing on screen to the Encounter popup being mapped, in the desktop
// program on Xvfb with openbox, at the shortest and the default scan interval. Run by hand:
//   TALVENIX_BIN=build/native/talvenix node bench/e2e/watch_popup_bench.mjs [samples per interval]
import { spawn, spawnSync } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { Desktop, XServer, eventually, sleep } from '../../tests/e2e/gtk_harness.mjs';
import { median } from '../stats.mjs';

const samples = Number(process.argv[2] ?? 5);
const scratch = await mkdtemp(path.join(tmpdir(), 'talvenix-popup-bench-'));

function picture(name, lines, ground) {
  const file = path.join(scratch, `${name}.png`);
  const args = ['-size', '1600x800', `xc:${ground}`, '-fill', 'white', '-font', 'DejaVu-Sans', '-pointsize', '56'];
  lines.forEach((text, i) => args.push('-annotate', `+200+${300 + i * 110}`, text));
  spawnSync('/usr/bin/convert', [...args, file]);
  return file;
}

async function show(server, file, title) {
  const child = spawn('/usr/bin/display', ['-title', title, '-geometry', '+0+0', file], {
    env: { ...process.env, DISPLAY: server.display },
    stdio: 'ignore',
  });
  const xid = await eventually(
    async () => {
      const found = (await server.x('xdotool', ['search', '--onlyvisible', '--name', title]).catch(() => '')).trim();
      return found ? Number(found.split('\n')[0]) : 0;
    },
    { what: `${title} shown`, every: 10 },
  );
  // openbox keeps a new window of another program below the focused one: bring it to the front.
  await server.x('xdotool', ['windowactivate', '--sync', String(xid)]);
  return { child, xid };
}

const quiet = picture('quiet', ['The keeper waited for the ship'], '#443a1e');
const word = picture('word', ['The keeper lit the lantern', 'and waited for the ship'], '#1e2a44');

for (const interval of [800, 2500]) {
  const server = new XServer();
  await server.start();
  const app = new Desktop(server);
  const windows = [];
  try {
    await app.start({
      settings: { targetLang: 'en', encounters: { enabled: true, intervalMs: interval } },
      env: { OMP_THREAD_LIMIT: process.env.OMP_THREAD_LIMIT ?? '1', VORN_LOG: 'info,vorn_lib=debug' },
    });
    const invoke = (label, command, args) =>
      app.evaluate(label, ([c, a]) => window.__VORN__.invoke(c, a), [command, args]);
    const popup = (await app.window('popup')).xid;
    // The word is in the library too: the popup closes at once on a missing item, and the page sends its
    // own watch list (read from the library) once its database is open, over the one set here.
    await app.evaluate('main', async () => {
      const run = (query) => window.__VORN__.invoke('plugin:sql|execute', { db: 'sqlite:vorn.db', query, values: [] });
      await window.__VORN__.invoke('plugin:sql|load', { db: 'sqlite:vorn.db' });
      await run(`INSERT INTO items (id, lang, term, term_norm, meaning, status, created_at, updated_at)
                 VALUES ('lamp', 'en', 'lantern', 'lantern', 'a portable lamp', 'learning', 0, 0)`);
    });
    await invoke('main', 'watch_set_terms', { terms: [{ itemId: 'lamp', forms: ['lantern'] }] });
    const times = [];
    for (let i = 0; i < samples; ++i) {
      const background = await show(server, quiet, `quiet-${i}`);
      windows.push(background.child);
      await sleep(interval * 2 + 500); // the quiet screen is read
      const shown = await show(server, word, `word-${i}`);
      windows.push(shown.child);
      const appeared = Date.now();
      await eventually(async () => (await server.map_state(popup)) === 'IsViewable', {
        timeout: 20_000,
        every: 10,
        what: 'popup',
      }).catch(async (e) => {
        const status = JSON.stringify(await invoke('main', 'watch_status', {}));
        throw new Error(`${e.message} at sample ${i}: ${status}\n${(await app.log()).slice(-3000)}`);
      });
      times.push(Date.now() - appeared);
      await invoke('popup', 'popup_close', { reactivate: false });
      await invoke('main', 'watch_reset_cooldown', {});
      shown.child.kill('SIGTERM');
      background.child.kill('SIGTERM');
      await sleep(300);
    }
    times.sort((a, b) => a - b);
    console.log(
      `interval ${interval} ms: word shown to popup mapped, median ${median(times)} ms (${times.join(', ')})`,
    );
  } finally {
    for (const child of windows) child.kill('SIGTERM');
    await app.stop();
    await server.stop();
  }
}
await rm(scratch, { recursive: true, force: true });
