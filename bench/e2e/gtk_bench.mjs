// Timings of the desktop program, run by hand (not a test):
//   TALVENIX_BIN=build/native/talvenix node bench/e2e/gtk_bench.mjs [starts] [shows]
// 1. process start -> the main page's entry script loaded, and -> its first request to the program;
//    beside each start, the same for the bare WebKitGTK program (bench/webkit_floor.cpp, built next to
//    the program), started the same way: its page's script loaded, and its one message received;
// 2. the hidden overlay shown by a command -> its first paint (the program logs both ends).
// Also the moments of each start the program logs ("... N ms after start"), medians by moment: where the
// time before the page goes. TALVENIX_BEFORE_BIN=path starts a second build (an older commit's) in turn
// with the others and prints the same for it, so a before and an after share the run's load.
// Without a GPU the program paints its pages on the CPU and sets WebKit's and GTK's variables for that
// (its log says which); the bare program is also started with those, a second yardstick that leaves
// out what the painting choice costs and keeps what the program's own start-up work does.
import { spawn } from 'node:child_process';
import { rm } from 'node:fs/promises';
import path from 'node:path';
import { Desktop, XServer, eventually, make_folders, program_path, sleep } from '../../tests/e2e/gtk_harness.mjs';
import { median, ratio, summary } from '../stats.mjs';

const starts = Number(process.argv[2] ?? 10);
const shows = Number(process.argv[3] ?? 10);
const floor_path = process.env.WEBKIT_FLOOR_BIN ?? path.resolve(path.dirname(program_path), '../bench/webkit_floor');
const before_path = process.env.TALVENIX_BEFORE_BIN ? path.resolve(process.env.TALVENIX_BEFORE_BIN) : null;

/** The same program from another build. */
class Before extends Desktop {
  launch(env = {}) {
    return spawn(before_path, [], { cwd: this.folders.home, env: this.env(env), stdio: ['ignore', 'pipe', 'pipe'] });
  }
}

/** One start of a program in fresh folders, to its main page's first request; the program is left running. */
async function start_program(program, figures) {
  await program.start({ folders: await make_folders('talvenix-bench-') });
  const loaded = await program.evaluate('main', () => {
    const entry = performance.getEntriesByType('resource').find((e) => e.name.includes('/assets/main-'));
    return performance.timeOrigin + (entry ? entry.responseEnd : 0);
  });
  figures.script_loaded.push(loaded - program.started_at);
  const line = await eventually(async () => /first request (\d+) ms after start/.exec(await program.log()));
  figures.first_request.push(Number(line[1]));
  for (const [words, name, value] of PAINTING) if (words.test(line.input)) painting_env[name] = value;
  // The moments up to the main page's first paint, by the log's words for them.
  const log = await eventually(async () => ((await program.log()).includes('main painted') ? program.log() : null));
  for (const [, moment, ms] of log.matchAll(/\] (.+?) (\d+) ms after start/g)) {
    const key = moment.replace(/ [\d.]+ ms after show,$/, '');
    (figures.moments[key] ??= []).push(Number(ms));
  }
}

const new_figures = () => ({ script_loaded: [], first_request: [], moments: {} });

/** The figures of one program beside the bare WebKitGTK program's. */
function print_figures(name, figures) {
  console.log(`${name}: start -> main entry script loaded: ${summary(figures.script_loaded)}`);
  console.log(
    `  ratio of the medians to the bare program's script: ${ratio(figures.script_loaded, floor_loaded).toFixed(2)}`,
  );
  console.log(`${name}: start -> main page's first request: ${summary(figures.first_request)}`);
  console.log(
    `  ratio of the medians to the bare program's message: ${ratio(figures.first_request, floor_message).toFixed(2)}`,
  );
  if (painted_floor_loaded.length)
    console.log(
      `  ratios to the bare program with the program's painting variables: script ${ratio(figures.script_loaded, painted_floor_loaded).toFixed(2)}, message ${ratio(figures.first_request, painted_floor_message).toFixed(2)}`,
    );
  const moments = Object.entries(figures.moments).sort(([, a], [, b]) => median(a) - median(b));
  console.log(
    `  its moments (medians, ms after start): ${moments.map(([m, list]) => `${m} ${median(list).toFixed(0)}`).join('; ')}`,
  );
}

// The variables the program's log says it set for its painting, by the log's words.
const PAINTING = [
  [/pages painted on the CPU/, 'WEBKIT_SKIA_ENABLE_CPU_RENDERING', '1'],
  [/window frames drawn in memory/, 'GDK_RENDERING', 'image'],
  [/allocate with the system allocator/, 'Malloc', '1'],
];
const painting_env = {};

/**
 * One start of the bare program in fresh folders with the program's environment (and `extra`); resolves to
 * its figures.
 */
async function start_floor(server, extra = {}) {
  const probe = new Desktop(server);
  probe.folders = await make_folders('talvenix-floor-');
  const started_at = Date.now();
  const child = spawn(floor_path, [], {
    cwd: probe.folders.home,
    env: probe.env(extra),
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
const floor_loaded = [];
const floor_message = [];
const painted_floor_loaded = [];
const painted_floor_message = [];
const after_figures = new_figures();
const before_figures = new_figures();
let app;
try {
  for (let i = 0; i < starts; i++) {
    // In turn, so a drift of the machine's speed touches all alike; the two builds swap places each
    // time, as a program's web processes may still be ending while the next one starts.
    const order = before_path && i % 2 === 1 ? [Desktop, Before] : [Before, Desktop];
    for (const Program of order) {
      if (Program === Before && !before_path) continue;
      const program = new Program(server);
      await start_program(program, Program === Before ? before_figures : after_figures);
      await program.stop();
    }
    const floor = await start_floor(server);
    floor_loaded.push(floor.loaded);
    floor_message.push(floor.message);
    if (Object.keys(painting_env).length === 0) continue;
    const painted = await start_floor(server, painting_env);
    painted_floor_loaded.push(painted.loaded);
    painted_floor_message.push(painted.message);
  }

  // The shows, in a program started once more.
  app = new Desktop(server);
  await app.start({ folders: await make_folders('talvenix-bench-') });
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

  console.log(`bare WebKitGTK, start -> its script loaded: ${summary(floor_loaded)}`);
  console.log(`bare WebKitGTK, start -> its message received: ${summary(floor_message)}`);
  if (painted_floor_loaded.length) {
    const names = Object.entries(painting_env).map(([name, value]) => `${name}=${value}`);
    console.log(`bare WebKitGTK with ${names.join(' ')}, start -> its script loaded: ${summary(painted_floor_loaded)}`);
    console.log(`  and -> its message received: ${summary(painted_floor_message)}`);
  }
  if (before_path) print_figures(`before (${before_path})`, before_figures);
  print_figures(before_path ? `after (${program_path})` : 'the program', after_figures);
  console.log(`show command round trip: ${summary(round_trip)}`);
  console.log(`overlay shown -> first paint: ${summary(painted)}`);
} finally {
  await app?.stop();
  await server.stop();
}
