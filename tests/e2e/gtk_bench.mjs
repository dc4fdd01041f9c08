// Timings of the desktop program, run by hand (not a test):
//   TALVENIX_BIN=build/native/talvenix node tests/e2e/gtk_bench.mjs [starts] [shows]
// 1. process start -> the main page's entry script loaded, and -> its first request to the program;
// 2. the hidden overlay shown by a command -> its first paint (the program logs both ends).
import { Desktop, XServer, eventually, make_folders, sleep } from './gtk_harness.mjs';

const starts = Number(process.argv[2] ?? 5);
const shows = Number(process.argv[3] ?? 10);

function stats(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)];
  return `median ${median.toFixed(1)} ms, min ${sorted[0].toFixed(1)}, max ${sorted.at(-1).toFixed(1)} (n=${values.length})`;
}

const server = new XServer();
await server.start();
const script_loaded = [];
const first_request = [];
let app;
try {
  for (let i = 0; i < starts; i++) {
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

  console.log(`start -> main entry script loaded: ${stats(script_loaded)}`);
  console.log(`start -> main page's first request: ${stats(first_request)}`);
  console.log(`show command round trip: ${stats(round_trip)}`);
  console.log(`overlay shown -> first paint: ${stats(painted)}`);
} finally {
  await app?.stop();
  await server.stop();
}
