// Timings of the desktop program, run by hand (not a test):
//   TALVENIX_BIN=build/native/talvenix node bench/e2e/gtk_bench.mjs [starts] [shows]
// 1. process start -> the main page's entry script loaded, and -> its first request to the program;
//    beside each start, the same for the bare WebKitGTK program (bench/webkit_floor.cpp, built next to
//    the program), started the same way: its page's script loaded, and its one message received;
// 2. the hidden overlay shown by a command -> its first paint (the program logs both ends).
import { spawn } from 'node:child_process';
import { rm } from 'node:fs/promises';
import path from 'node:path';
import { Desktop, XServer, eventually, make_folders, program_path, sleep } from '../../tests/e2e/gtk_harness.mjs';
import { ratio, summary } from '../stats.mjs';

const starts = Number(process.argv[2] ?? 10);
const shows = Number(process.argv[3] ?? 10);
const floor_path = process.env.WEBKIT_FLOOR_BIN ?? path.resolve(path.dirname(program_path), '../bench/webkit_floor');

/** One start of the bare program in fresh folders with the program's environment; resolves to its figures. */
async function start_floor(server) {
  const probe = new Desktop(server);
  probe.folders = await make_folders('talvenix-floor-');
  const started_at = Date.now();
  const child = spawn(floor_path, [], {
    cwd: probe.folders.home,
    env: probe.env(),
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  let text = '';
  child.stdout.on('data', (chunk) => (text += chunk));
  const code = await new Promise((resolve) => child.once('exit', resolve));
  await rm(probe.folders.root, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  if (code !== 0 || !text.includes('\n')) throw new Error(`${floor_path} ended with ${code}: ${text}`);
  const { loaded, age_ms } = JSON.parse(text);
  return { loaded: Number(loaded) - started_at, message: age_ms };
}

const server = new XServer();
await server.start();
const script_loaded = [];
const first_request = [];
const floor_loaded = [];
const floor_message = [];
let app;
try {
  for (let i = 0; i < starts; i++) {
    // In turn, so a drift of the machine's speed touches both alike.
    const floor = await start_floor(server);
    floor_loaded.push(floor.loaded);
    floor_message.push(floor.message);

    app = new Desktop(server);
    await app.start({ folders: await make_folders('talvenix-bench-') });
    const loaded = await app.evaluate('main', () => {
      const entry = performance.getEntriesByType('resource').find((e) => e.name.includes('/assets/main-'));
      return performance.timeOrigin + (entry ? entry.responseEnd : 0);
    });
    script_loaded.push(loaded - app.started_at);
    const line = await eventually(async () => /first request (\d+) ms after start/.exec(await app.log()));
    first_request.push(Number(line[1]));
    if (i < starts - 1) await app.stop();
  }

  const round_trip = [];
  const painted = [];
  for (let i = 0; i < shows; i++) {
    const before = (await app.log()).match(/overlay painted/g)?.length ?? 0;
    round_trip.push(
      await app.evaluate('main', async () => {
        const t0 = performance.now();
        await window.__VORN__.invoke('plugin:window|show', { label: 'overlay' });
        return performance.now() - t0;
      }),
    );
    const log = await eventually(async () => {
      const text = await app.log();
      return (text.match(/overlay painted/g)?.length ?? 0) > before ? text : null;
    });
    painted.push(Number([...log.matchAll(/overlay painted ([\d.]+) ms after show/g)].at(-1)[1]));
    await app.evaluate('main', () => window.__VORN__.invoke('plugin:window|hide', { label: 'overlay' }));
    await sleep(300);
  }

  console.log(`start -> main entry script loaded: ${summary(script_loaded)}`);
  console.log(`bare WebKitGTK, start -> its script loaded: ${summary(floor_loaded)}`);
  console.log(`  ratio of the medians: ${ratio(script_loaded, floor_loaded).toFixed(2)}`);
  console.log(`start -> main page's first request: ${summary(first_request)}`);
  console.log(`bare WebKitGTK, start -> its message received: ${summary(floor_message)}`);
  console.log(`  ratio of the medians: ${ratio(first_request, floor_message).toFixed(2)}`);
  console.log(`show command round trip: ${summary(round_trip)}`);
  console.log(`overlay shown -> first paint: ${summary(painted)}`);
} finally {
  await app?.stop();
  await server.stop();
}
