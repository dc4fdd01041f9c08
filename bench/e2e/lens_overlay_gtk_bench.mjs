// Hand-run timings of the Lens overlay in the desktop program (WebKitGTK) under Xvfb (not a test):
//   TALVENIX_BIN=build/native/talvenix node bench/e2e/lens_overlay_gtk_bench.mjs
// (RUNS=n runs of each timing, READS=n reads from the hotkey per screen, HOTKEY_ONLY=1 only those,
// SCREENS=Dialogue,Menu only those screens'; the screens are in lens_screens.mjs)
// The figures lens_bench.mjs prints for Chromium, measured without a test hook in the page (the desktop
// program loads none), on the words the real OCR reads from the screen (the program's main window; the
// painted root does not show under the compositing manager): lens://open to the picture painted; the OCR
// result to its word buttons laid out, also for a game window showing 60 lines; one streamed gloss
// partial (the double streams the block's gloss in pieces) to the page laid out again; a click to the
// word panel with a cached analysis. Also the gaps between the overlay's frames from just before
// lens://open until a second after the picture is painted.
// Then, from the Lens hotkey as a learner presses it, on a game window showing a 6-line dialogue, one
// showing 60 lines and a 50-line menu mixing Japanese and English: the hotkey to the picture painted and
// to the word buttons drawn, the CPU the overlay's web process spent meanwhile (its share of a core; the
// sweep is what it draws while the text is read), and the yardstick: the Tesseract command line on the
// same screen (a screenshot of the root window taken while the game shows, as the Lens captures it; one
// OpenMP thread), run in turn with the Lens, and the ratio to it. The overlay's web process is also timed
// from the picture painted to the words drawn alone: what its drawing costs while the text is read; and
// in the second after the words.
// First of all, the first Lens after start-up (FIRSTS=n start-ups, READS by default; FIRSTS_ONLY=1 only
// that): the program started with a game showing the dialogue, the hotkey pressed as soon as the main
// window is up, to the picture on the screen: the shell's own copy of it beneath the overlay page (the
// end of the first frame that drew it, as the program reports it), or the page's picture painted at the
// screen's size, whichever came first (the page may still be loading then; it is watched from the
// moment it answers, and a picture already painted by then is counted at that moment, an upper bound).
// Beside it, the same Lens once more after the page has warmed: the same measure on a warm overlay.
// LENS_STYLE=css adds a style sheet to the overlay page, to compare what it draws with one part changed;
// AB_STYLE=css adds it to every second read from the hotkey only and prints both halves side by side, so
// that a machine whose load drifts during the run weighs on both alike.
// The overlay's web process's CPU is also split by its threads: the main one (scripts, style, layout),
// the compositor, Mesa's software renderer (llvmpipe) and the rest (painting workers, the JIT, the GC).
// CHANGES=1 prints, for each read from the hotkey, what changed in the overlay page from the Lens's
// open until its words, by milliseconds since lens://open: every change there is a frame the overlay
// draws, a full-screen pass without a GPU.
// During those reads the bench asks nothing of the overlay's page: the page tells it when the words are
// drawn (a promise the bench awaits), so the web process's figures are the Lens's own.
// GAME_CORES=n runs a game that keeps n cores busy for the whole run (n processes spinning at the
// priority the program starts with, as a game the player started beside it), the yardstick under the
// same load; the load average is printed at the start and the end.
import { execFile, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { getPriority, loadavg, tmpdir } from 'node:os';
import { performance } from 'node:perf_hooks';
import path from 'node:path';
import { Desktop, XServer, eventually } from '../../tests/e2e/gtk_harness.mjs';
import { double_control, service_double_env, start_double } from '../../tests/e2e/harness.mjs';
import { record_lens_events, start_signed_in_desktop, stats, time_panel_click } from './lens_timing.mjs';
import { GAME_SCENE, paint_root, render_scene } from '../../tests/e2e/x_screen.mjs';
import { record_lens_sessions, watch_first_picture, watch_page_changes } from './lens_overlay_page.mjs';
import { DIALOGUE, MENU, TOWER } from './lens_screens.mjs';
import { median } from '../stats.mjs';

const RUNS = Number(process.env.RUNS ?? 15);
const READS = Number(process.env.READS ?? Math.min(RUNS, 5));
const FIRSTS = Number(process.env.FIRSTS ?? READS);
const FIRST_LIMIT_MS = 30_000; // a first picture later than this is counted as never shown
const HOTKEY_ONLY = process.env.HOTKEY_ONLY === '1'; // only the reads from the hotkey
const FIRSTS_ONLY = process.env.FIRSTS_ONLY === '1'; // only the first Lens after start-up
const SCREENS = process.env.SCREENS?.split(','); // the screens read from the hotkey (Dialogue,Tower,Menu: all)
const SHOTS = process.env.SHOTS; // a folder to keep the screens read from the hotkey in
if (SHOTS) mkdirSync(SHOTS, { recursive: true });
const AFTER_WORDS_MS = 1000; // the window after the words, whose CPU is measured too
const CLOCK_TICKS = 100; // the kernel's USER_HZ, the unit of /proc/PID/stat's times
// The program's log lines printed for each start-up: where the first Lens's time went (hotkey, capture,
// show, the backdrop on the screen) beside the pages' loads and the warm-ups.
const FIRST_LENS_STEPS =
  /lens hotkey|captured in|overlay shown|capture warm-up|capture jpeg|(overlay|main) (page|window|painted|backdrop)|OCR warm-up for|lens OCR/;
const TESSERACT_ARGS = ['-', '-l', 'jpn+eng', '--psm', '3'];
// Milliseconds since the epoch, the clock the page's timings above are taken on too.
const clock = () => performance.timeOrigin + performance.now();

/** User and system CPU time of a process (or `task`, one of its threads) so far, in clock ticks. */
function cpu_ticks(pid, task) {
  const file = task ? `/proc/${pid}/task/${task}/stat` : `/proc/${pid}/stat`;
  const fields = readFileSync(file, 'utf8').split(') ').at(-1).split(' ');
  return Number(fields[11]) + Number(fields[12]); // utime and stime, fields 14 and 15
}

/**
 * The CPU time of each kind of thread of a process so far, in ms: its main thread (scripts, style,
 * layout), the compositor, Mesa's software renderer (llvmpipe) and the rest (scheduler nanoseconds).
 */
function thread_ms(pid) {
  const kinds = { main: 0, compositor: 0, llvmpipe: 0, other: 0 };
  for (const task of readdirSync(`/proc/${pid}/task`)) {
    try {
      const ns = Number(readFileSync(`/proc/${pid}/task/${task}/schedstat`, 'utf8').split(' ')[0]);
      const name = readFileSync(`/proc/${pid}/task/${task}/comm`, 'utf8');
      const kind =
        task === String(pid)
          ? 'main'
          : /Compositor/.test(name)
            ? 'compositor'
            : /llvmpipe/.test(name)
              ? 'llvmpipe'
              : 'other';
      kinds[kind] += ns / 1e6;
    } catch {
      // a thread gone meanwhile
    }
  }
  return kinds;
}

/** The Tesseract command line's time on a picture, and the lines it printed. */
function tesseract(file) {
  return new Promise((resolve, reject) => {
    const started = performance.now();
    // One thread: its OpenMP threads gain nothing and, on a machine busy with other work, spin for minutes.
    const env = { ...process.env, OMP_THREAD_LIMIT: '1' };
    execFile('tesseract', [file, ...TESSERACT_ARGS], { env, maxBuffer: 1 << 24 }, (error, stdout) => {
      if (error) reject(error);
      else resolve({ ms: performance.now() - started, lines: stdout.split('\n').filter((l) => l.trim()).length });
    });
  });
}
const LENS_STYLE = process.env.LENS_STYLE ?? '';
const CHANGES = process.env.CHANGES === '1';
const AB_STYLE = process.env.AB_STYLE ?? '';
const GAME_CORES = Number(process.env.GAME_CORES ?? 0);
const load_average = () =>
  loadavg()
    .map((l) => l.toFixed(2))
    .join(' ');
// Left out of what keeps the run going, and stopped however it ends.
const game_load = Array.from({ length: GAME_CORES }, () => {
  const busy = spawn(process.execPath, ['-e', 'for (;;);'], { stdio: 'ignore' });
  busy.unref();
  return busy;
});
process.on('exit', () => game_load.forEach((busy) => busy.kill('SIGKILL')));
if (GAME_CORES > 0) for (const signal of ['SIGINT', 'SIGTERM']) process.on(signal, () => process.exit(1));
console.log(
  `A game keeping ${GAME_CORES} cores busy (nice ${getPriority()}, as the program starts with); load average at the start: ${load_average()}`,
);
const scratch = mkdtempSync(path.join(tmpdir(), 'talvenix-lens-gtk-bench-'));
const double = await start_double();
const server = new XServer();
await server.start();
paint_root(server.display, scratch, GAME_SCENE);
const app = new Desktop(server);
const overlay = app.page('overlay');
const overlay_visible = async () => (await app.window('overlay')).visible;
// The moment before the key goes out; xdotool's own start (a few ms) counts against the Lens.
const press_lens_hotkey = async () => {
  const pressed = clock();
  await server.x('xdotool', ['key', 'ctrl+shift+space']);
  return pressed;
};

/**
 * When the Lens just opened showed its picture: the shell's copy beneath the page on the screen, or the
 * page's own painted, whichever came first (milliseconds since the epoch); null when neither within the
 * limit. Looked for side by side: the page answers only between its own tasks, seconds apart while it
 * loads, and the shell's copy goes once the page's picture is in.
 */
async function first_picture(program) {
  let found = null;
  const poll = (look) =>
    eventually(
      async () => {
        const seen = found ? null : await look();
        if (seen && !(found?.at <= seen.at)) found = seen;
        return found;
      },
      { timeout: FIRST_LIMIT_MS, every: 10, what: 'the first picture' },
    ).catch(() => null);
  await Promise.all([
    poll(async () => {
      const at = (await program.window('overlay')).backdrop?.onScreenAt;
      return at ? { at, native: true } : null;
    }),
    poll(() => program.evaluate('overlay', watch_first_picture)),
  ]);
  return found;
}

/** The first Lens after each of `starts` start-ups over the dialogue: the hotkey to its picture painted. */
async function time_first_lens(starts) {
  const { child, xid } = await server.open_picture_window('Dialogue', render_scene(scratch, DIALOGUE));
  const once = new Desktop(server);
  await start_signed_in_desktop(once, double.ports);
  // Kept for the later start-ups: signed in, as a learner starts the program.
  const folders = once.folders;
  // Quit as `stop` does, keeping the folders (`stop` would delete them).
  const stop = async (program) => {
    await program.control({ op: 'tray', id: 'quit' }).catch(() => {});
    await program.wait_for_exit();
    program.folders = null;
    await program.stop();
  };
  await stop(once);
  const picture_ms = [];
  const warm_ms = [];
  let already = 0;
  let missing = 0;
  let natively = 0;
  try {
    for (let i = 0; i < starts; i++) {
      const program = new Desktop(server);
      // One log file across the start-ups: only this one's lines are printed.
      const earlier = (await readFile(folders.log, 'utf8').catch(() => '')).length;
      await program.start({ folders, env: service_double_env(double.ports) });
      try {
        await server.x('xdotool', ['windowactivate', '--sync', String(xid)]);
        const pressed = await press_lens_hotkey();
        const first = await first_picture(program);
        if (first) picture_ms.push(first.at - pressed);
        else missing += 1;
        already += first?.already ? 1 : 0;
        natively += first?.native ? 1 : 0;
        // The same once the page is warm: closed, then opened again.
        await eventually(
          () => program.evaluate('overlay', () => document.documentElement.dataset.lensWarmed === 'true'),
          {
            timeout: FIRST_LIMIT_MS,
            what: 'the overlay page warmed',
          },
        );
        await server.x('xdotool', ['key', 'Escape']);
        await eventually(async () => !(await program.window('overlay')).visible, { what: 'the overlay hidden' });
        await program.evaluate('overlay', () => delete window.__first);
        await server.x('xdotool', ['windowactivate', '--sync', String(xid)]);
        const again = await press_lens_hotkey();
        const warm = await first_picture(program);
        if (warm) warm_ms.push(warm.at - again);
        const log = (await program.log()).slice(earlier);
        for (const line of log.split('\n')) if (FIRST_LENS_STEPS.test(line)) console.log(`  start ${i + 1}: ${line}`);
      } finally {
        await stop(program);
      }
    }
  } finally {
    child.kill('SIGTERM');
    // The last program's web processes may still be writing their caches for a moment.
    rmSync(folders.root, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
  console.log(
    `WebKitGTK the first Lens after start-up, the hotkey (once the main window is up) to the picture on the screen: ${stats(picture_ms)} (${natively} drawn by the shell beneath the page; ${already} painted by the page before it could be watched: upper bounds; ${missing} of ${starts} not shown within ${FIRST_LIMIT_MS} ms)`,
  );
  console.log(`  yardstick, the same Lens opened again once the page has warmed: ${stats(warm_ms)}`);
  console.log(`  ratio, first over warm (medians): ${(median(picture_ms) / median(warm_ms)).toFixed(2)}x`);
}

/** The overlay's web process: of the program's web processes, the one busy while the overlay page is. */
async function find_overlay_process() {
  const web = readdirSync('/proc').filter((pid) => {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      return (
        Number(stat.split(') ').at(-1).split(' ')[1]) === app.child.pid &&
        readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('WebKitWebProcess')
      );
    } catch {
      return false; // gone meanwhile, or not a process
    }
  });
  const before = web.map((pid) => cpu_ticks(pid));
  await overlay.evaluate(() => {
    const end = performance.now() + 1000;
    while (performance.now() < end);
  });
  const spent = web.map((pid, i) => cpu_ticks(pid) - before[i]);
  const found = web[spent.indexOf(Math.max(...spent))];
  console.log(
    `The overlay's web process: ${found} (CPU ticks while its page was kept busy, by web process: ${web.map((pid, i) => `${pid} ${spent[i]}`).join(', ')})`,
  );
  return found;
}

try {
  if (FIRSTS > 0) await time_first_lens(FIRSTS);
  if (FIRSTS_ONLY) {
    await finish();
    process.exit(0);
  }
  await start_signed_in_desktop(app, double.ports);
  await double_control(double.ports, 'task', { task: 'gloss', status: 500, detail: 'no gloss in this run' });
  await double_control(double.ports, 'task', {
    task: 'word',
    reply: JSON.stringify({ lemma: '開ける', gloss: 'to open', meanings: ['to open'] }),
  });
  await eventually(() => overlay.evaluate(() => document.documentElement.dataset.lensListening === 'true'), {
    timeout: 120_000,
    what: 'the overlay page listening',
  });
  // The first open is timed as a learner meets it: after the page's own warming at its start.
  await eventually(() => overlay.evaluate(() => document.documentElement.dataset.lensWarmed === 'true'), {
    timeout: 120_000,
    what: 'the overlay page warmed',
  });
  await overlay.evaluate(record_lens_events);
  await overlay.evaluate(record_lens_sessions);
  if (CHANGES) await overlay.evaluate(watch_page_changes);
  if (LENS_STYLE) {
    await overlay.evaluate(
      (css) => document.head.append(Object.assign(document.createElement('style'), { textContent: css })),
      LENS_STYLE,
    );
  }
  // Every frame's start from now until `window.__frames.until`.
  const lens_open = () => app.evaluate('main', () => window.__VORN__.invoke('lens_open', {}));
  /**
   * The `n`-th Lens's picture on the screen, in ms after its lens://open reached the page: the shell's copy
   * beneath the page, which a frozen Lens keeps in the desktop program.
   */
  const picture_on_screen_ms = async (n) => {
    await eventually(() => overlay.evaluate((k) => window.__bench.open.length > k, n), { what: 'lens://open' });
    const lens = await overlay.evaluate(
      (k) => ({ id: window.__bench.ids[k], opened: performance.timeOrigin + window.__bench.open[k] }),
      n,
    );
    const { onScreenAt } = await eventually(
      async () => {
        const { backdrop } = await app.window('overlay');
        return backdrop?.id === lens.id && backdrop.onScreenAt ? backdrop : null;
      },
      { what: "the shell's picture on the screen" },
    );
    return onScreenAt - lens.opened;
  };

  if (!HOTKEY_ONLY) {
    // The page's own picture (lens://open and the JPEG to it painted) is timed by the browser's bench: in
    // the desktop program a frozen Lens's picture is the shell's copy beneath the page, timed from the
    // hotkey below.
    // 2. Each Lens left open until its words arrive: lens://open to the picture painted and to lens://ocr.
    const read_picture_ms = [];
    const words_ms = [];
    for (let i = 0; i < RUNS; i++) {
      const n = await overlay.evaluate(() => window.__bench.open.length);
      await lens_open();
      read_picture_ms.push(await picture_on_screen_ms(n));
      await overlay.evaluate(() => window.__bench.tick());
      const words = () =>
        overlay.evaluate(() => {
          const { ocr, open, last } = window.__bench.at;
          return last in ocr ? ocr[last] - open[last] : -1;
        });
      await eventually(async () => (await words()) >= 0, { timeout: 180_000, what: 'lens://ocr' });
      words_ms.push(await words());
      await server.x('xdotool', ['key', 'Escape']);
      await eventually(async () => !(await overlay_visible()), { what: 'the overlay hidden' });
    }
    console.log(
      `WebKitGTK lens://open to the picture on the screen (the shell's copy; below zero: there before the page heard of it), each read to its end: ${stats(read_picture_ms)}`,
    );
    console.log(`WebKitGTK lens://open to lens://ocr (the words): ${stats(words_ms)}`);
    const layouts = await overlay.evaluate(() => window.__bench.layout);
    const sizes = [
      ...new Set(layouts.map((l) => `${l.lines} lines, ${l.chars} characters, ${l.buttons} buttons`)),
    ].join('; ');
    console.log(`WebKitGTK OCR result to word buttons laid out (${sizes}): ${stats(layouts.map((l) => l.ms))}`);

    // A Lens read by the real OCR.
    await lens_open();
    await eventually(() => overlay.evaluate(() => !!document.querySelector('[data-word]')), {
      timeout: 180_000,
      what: 'word buttons',
    });

    // 3. A click to the word panel, with the word's analysis already cached by a first click.
    await overlay.evaluate(() =>
      document.querySelector('[data-word]').dispatchEvent(new MouseEvent('click', { bubbles: true, button: 0 })),
    );
    await eventually(
      () =>
        overlay.evaluate(
          () => document.querySelector('[data-testid="word-panel"]')?.textContent.includes('to open') ?? false,
        ),
      {
        what: 'the word analysis',
      },
    );
    await overlay.evaluate(() => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })));
    const click_ms = [];
    for (let i = 0; i < RUNS; i++) {
      await eventually(() => overlay.evaluate(() => !document.querySelector('[data-testid="word-panel"]')), {
        what: 'the panel closed',
      });
      click_ms.push(await overlay.evaluate(time_panel_click));
    }
    console.log(`WebKitGTK click to word panel (cached analysis): ${stats(click_ms)}`);

    // 4. The first block selected (Tab): its gloss streams in, a piece every 40 ms. Each piece the page's
    // channel delivers is timed from its delivery to the page laid out again.
    // The words come in reading order, the first block's first: tokens that are not its own are skipped.
    const block_words = await overlay.evaluate(() =>
      [...document.querySelectorAll('[data-word]')].slice(0, 24).map((b) => b.dataset.text),
    );
    const gloss = JSON.stringify({
      translation: 'A gloss streamed in pieces for the benchmark.',
      tokens: block_words.map((t, i) => ({ t, l: t, g: `gloss ${i}`, p: 'noun' })),
      sentences: [],
    });
    // Far enough apart that the page reads each piece as it arrives (it reads at most every 60 ms).
    const pieces = (gloss.match(/.{1,24}/gs) ?? []).map((text) => ({ text, delay: 80 }));
    await double_control(double.ports, 'task', { task: 'gloss', pieces });
    await overlay.evaluate(() => {
      const b = window.__bench;
      b.partials = [];
      b.delivered = 0;
      let changed = false;
      new MutationObserver(() => (changed = true)).observe(document.body, {
        childList: true,
        subtree: true,
        characterData: true,
        attributes: true,
      });
      // The page's channels are the bridge's; each one's handler is wrapped as the channel is made.
      Object.defineProperty(window.__VORN__.Channel.prototype, 'onmessage', {
        configurable: true,
        get() {
          return this.__timed;
        },
        set(handler) {
          this.__timed = (packet) => {
            changed = false;
            const t0 = performance.now();
            handler(packet);
            if (packet.end) return;
            b.delivered += 1;
            // The page's render runs in a microtask queued by the handler, the observer's after it.
            Promise.resolve()
              .then(() => Promise.resolve())
              .then(() => {
                if (!changed) return; // a piece the page did not read yet
                document.body.getBoundingClientRect();
                b.partials.push(performance.now() - t0);
              });
          };
        },
      });
    });
    await server.x('xdotool', ['key', 'Tab']);
    await eventually(() => overlay.evaluate((n) => window.__bench.delivered >= n, pieces.length), {
      timeout: 60_000,
      what: 'the streamed gloss',
    });
    const partial_ms = await overlay.evaluate(() => window.__bench.partials);
    console.log(
      `WebKitGTK one gloss partial (${pieces.length} pieces) to the page laid out again: ${stats(partial_ms)}`,
    );
    // 5. A game window over the whole screen showing 60 lines and 1,500 characters (two columns of Japanese
    // lines): its OCR result to the word buttons laid out, as above. (With a block selected, the first
    // Escape only goes back.)
    await eventually(
      async () => {
        await server.x('xdotool', ['key', 'Escape']);
        return !(await overlay_visible());
      },
      { what: 'the overlay hidden' },
    );
    const { child: game, xid: game_xid } = await server.open_picture_window('Tower', render_scene(scratch, TOWER));
    await server.x('xdotool', ['windowactivate', '--sync', String(game_xid)]);
    await overlay.evaluate(() => (window.__bench.layout = []));
    for (let i = 0; i < Math.min(RUNS, 5); i++) {
      const n = await overlay.evaluate(() => window.__bench.open.length);
      await lens_open();
      await picture_on_screen_ms(n);
      await overlay.evaluate(() => window.__bench.tick());
      await eventually(() => overlay.evaluate((k) => window.__bench.layout.length > k, i), {
        timeout: 120_000,
        what: 'the words of 60 lines',
      });
      await server.x('xdotool', ['key', 'Escape']);
      await eventually(async () => !(await overlay_visible()), { what: 'the overlay hidden' });
    }
    game.kill('SIGTERM');
    const screen_layouts = await overlay.evaluate(() => window.__bench.layout);
    const screen_sizes = [
      ...new Set(screen_layouts.map((l) => `${l.lines} lines, ${l.chars} characters, ${l.buttons} buttons`)),
    ].join('; ');
    console.log(
      `WebKitGTK OCR result to word buttons laid out, a game showing 60 lines (${screen_sizes}): ${stats(screen_layouts.map((l) => l.ms))}`,
    );
  }

  /**
   * The last Lens's `key` (`painted`: its picture; `drawn`: its words) in milliseconds since the epoch, or
   * null once its `instead` came first. The page answers when it is so: a bench asking every few
   * milliseconds would add its own work to the web process's figures. Asked again each minute, within the
   * control socket's patience, as a read at a low priority on a busy machine takes minutes.
   */
  const page_event = async (key, instead = null) => {
    for (;;) {
      const answer = await overlay.evaluate(
        ([key, instead]) =>
          new Promise((resolve) => {
            const { at } = window.__bench;
            const id = at.last;
            const later = setTimeout(() => {
              at.waiters = at.waiters.filter((waiter) => waiter !== settled);
              resolve('later');
            }, 60_000);
            const settled = () => {
              const done = !!(at[key][id] || (instead && at[instead][id]));
              if (done) {
                clearTimeout(later);
                resolve(at[key][id] || null);
              }
              return done;
            };
            if (!settled()) at.waiters.push(settled);
          }),
        [key, instead],
      );
      if (answer !== 'later') return answer;
    }
  };

  // 6. From the hotkey, with the Tesseract command line on the same screen as the yardstick.
  const overlay_process = await find_overlay_process();
  for (const [title, scene] of [
    ['Dialogue', DIALOGUE],
    ['Tower', TOWER],
    ['Menu', MENU],
  ].filter(([title]) => !SCREENS || SCREENS.includes(title))) {
    const { child, xid } = await server.open_picture_window(title, render_scene(scratch, scene));
    await server.x('xdotool', ['windowactivate', '--sync', String(xid)]);
    // The window is mapped before `display` has drawn the picture in it.
    const shade = scene.shade.match(/\w\w/g).map((h) => parseInt(h, 16));
    const shot = await eventually(
      async () => {
        const file = await server.screenshot(path.join(SHOTS ?? scratch, `${title}.png`));
        return String(await XServer.pixel(file, 960, 300)) === String(shade) && file;
      },
      { what: `${title} drawn` },
    );
    const picture_ms = [];
    const words_ms = [];
    const tesseract_ms = [];
    const cores = [];
    const reading_cores = [];
    // The program's main thread, where the shell draws the overlay's window (its picture beneath the page).
    const main_cores = [];
    const main_reading_cores = [];
    const main_ticks = () => cpu_ticks(app.child.pid, app.child.pid);
    // Where the time from the hotkey to the words went: to lens://open in the page, from there to
    // lens://ocr in the page (of which the read itself, as the program logs it), from there to the
    // buttons drawn.
    const parts = { open: [], ocr: [], read: [], draw: [] };
    // The overlay's web process during the read, by kind of thread: cores, read by read.
    const by_thread = { main: [], compositor: [], llvmpipe: [], other: [] };
    // The same from the hotkey to the words: milliseconds of CPU, read by read.
    const open_ms = { main: [], compositor: [], llvmpipe: [], other: [] };
    // The same in the second after the words.
    const after_ms = { main: [], compositor: [], llvmpipe: [], other: [] };
    let tesseract_lines = 0;
    let lens_lines = 0;
    for (let i = 0; i < READS; i++) {
      if (AB_STYLE)
        await overlay.evaluate(
          ([css, on]) => {
            document.getElementById('bench-ab-style')?.remove();
            const style = Object.assign(document.createElement('style'), { id: 'bench-ab-style', textContent: css });
            if (on) document.head.append(style);
          },
          [AB_STYLE, i % 2 === 1],
        );
      const yardstick = await tesseract(shot);
      tesseract_ms.push(yardstick.ms);
      tesseract_lines = yardstick.lines;
      const before = { ticks: cpu_ticks(overlay_process), main: main_ticks(), at: clock() };
      const before_threads = thread_ms(overlay_process);
      const opened = await overlay.evaluate(() => window.__bench.open.length);
      const pressed = await press_lens_hotkey();
      await eventually(() => overlay.evaluate((n) => window.__bench.open.length > n, opened), {
        what: `the Lens over ${title}`,
      });
      // The picture on the screen (the shell's copy beneath the page, or the page's own painted, whichever
      // came first), the words not yet: from here the overlay draws only the sign of reading.
      // Watched on the shell's side (the program, not the page's web process) and told by the page.
      const last = await overlay.evaluate(() => window.__bench.at.last);
      let page_painted;
      page_event('painted', 'drawn').then((at) => (page_painted = at));
      const painted_at = await eventually(
        async () => {
          if (page_painted) return page_painted;
          const { backdrop } = await app.window('overlay');
          return backdrop?.id === last && backdrop.onScreenAt;
        },
        { timeout: 300_000, every: 5, what: `the picture of ${title}` },
      );
      const painted = {
        at: Math.min(painted_at, page_painted ?? Infinity),
        words: await overlay.evaluate(() => window.__bench.at.last in window.__bench.at.drawn),
      };
      // The overlay while it reads, its picture drawn, to look at (it costs the run some CPU).
      if (SHOTS && i === 0 && !painted.words) await server.screenshot(path.join(SHOTS, `${title}-reading.png`));
      const reading = { ticks: cpu_ticks(overlay_process), main: main_ticks(), at: clock() };
      const reading_threads = thread_ms(overlay_process);
      // Told at once: the frames after the words (the dim cut around them, fading) are not the read's.
      const drawn = await page_event('drawn');
      const after = { ticks: cpu_ticks(overlay_process), main: main_ticks(), at: clock() };
      const after_threads = thread_ms(overlay_process);
      const share = (from, key) => ((after[key] - from[key]) * 1000) / CLOCK_TICKS / (after.at - from.at);
      cores.push(share(before, 'ticks'));
      for (const kind of Object.keys(open_ms)) open_ms[kind].push(after_threads[kind] - before_threads[kind]);
      main_cores.push(share(before, 'main'));
      // Ticks are 10 ms: a read shorter than a few of them says little.
      if (!painted.words && after.at - reading.at >= 100) {
        reading_cores.push(share(reading, 'ticks'));
        main_reading_cores.push(share(reading, 'main'));
        for (const kind of Object.keys(by_thread))
          by_thread[kind].push((after_threads[kind] - reading_threads[kind]) / (after.at - reading.at));
      }
      words_ms.push(drawn - pressed);
      // The second after the words: what the Lens draws once they are there (the dim cut around them).
      await new Promise((resolve) => setTimeout(resolve, AFTER_WORDS_MS - (clock() - drawn)));
      const settled_threads = thread_ms(overlay_process);
      for (const kind of Object.keys(after_ms)) after_ms[kind].push(settled_threads[kind] - after_threads[kind]);
      const seen = await overlay.evaluate(() => {
        const { open, ocr, last } = window.__bench.at;
        return { open: performance.timeOrigin + open[last], ocr: performance.timeOrigin + ocr[last] };
      });
      parts.open.push(seen.open - pressed);
      parts.ocr.push(seen.ocr - seen.open);
      parts.draw.push(drawn - seen.ocr);
      const read = [...(await app.log()).matchAll(/lens OCR: \d+ lines in (\d+)ms/g)].at(-1);
      if (read) parts.read.push(Number(read[1]));
      lens_lines = await overlay.evaluate(() => window.__bench.at.lines[window.__bench.at.last]);
      picture_ms.push(painted.at - pressed);
      if (CHANGES) console.log((await overlay.evaluate(() => window.__changes.splice(0))).join('\n'));
      await server.x('xdotool', ['key', 'Escape']);
      await eventually(async () => !(await overlay_visible()), { what: 'the overlay hidden' });
      await server.x('xdotool', ['windowactivate', '--sync', String(xid)]);
    }
    child.kill('SIGTERM');
    if (AB_STYLE) {
      const total = open_ms.main.map((m, k) => m + open_ms.compositor[k] + open_ms.llvmpipe[k] + open_ms.other[k]);
      for (const [name, on] of [
        ['without', 0],
        ['with', 1],
      ]) {
        const pick = (list) => median(list.filter((_, k) => k % 2 === on));
        const cpu = Object.entries(open_ms).map(([kind, c]) => `${kind} ${pick(c).toFixed(0)}`);
        console.log(
          `  ${name} AB_STYLE: the overlay's web process from the hotkey to the words ${pick(total).toFixed(0)} ms of CPU (${cpu.join(', ')}), ${pick(cores).toFixed(2)} cores; the words drawn ${pick(words_ms).toFixed(0)} ms; yardstick ${pick(tesseract_ms).toFixed(0)} ms`,
        );
      }
    }
    const ratios = words_ms.map((ms, i) => ms / tesseract_ms[i]);
    console.log(
      `WebKitGTK ${title} (${scene.texts.length} lines shown; the Lens read ${lens_lines}, Tesseract ${tesseract_lines}):`,
    );
    console.log(`  the hotkey to the picture on the screen: ${stats(picture_ms)}`);
    console.log(`  the hotkey to the word buttons drawn: ${stats(words_ms)}`);
    console.log(
      `  yardstick, OMP_THREAD_LIMIT=1 tesseract ${TESSERACT_ARGS.join(' ')} on the same screen: ${stats(tesseract_ms)}`,
    );
    console.log(
      `  ratio, the hotkey to the words over the yardstick, run by run: median ${median(ratios).toFixed(2)}x`,
    );
    console.log(`  the hotkey to lens://open in the page: ${stats(parts.open)}`);
    console.log(`  lens://open to lens://ocr in the page: ${stats(parts.ocr)}`);
    console.log(`    of which the read, as the program logs it: ${stats(parts.read)}`);
    console.log(`  lens://ocr to the word buttons drawn: ${stats(parts.draw)}`);
    console.log(
      `  the overlay's web process from the hotkey to the words: median ${median(cores).toFixed(2)} cores, max ${Math.max(...cores).toFixed(2)}`,
    );
    if (reading_cores.length)
      console.log(
        `  the overlay's web process from the picture on the screen to the words (the read): median ${median(reading_cores).toFixed(2)} cores, max ${Math.max(...reading_cores).toFixed(2)}, n ${reading_cores.length}`,
      );
    console.log(
      `    by its threads, ms of CPU from the hotkey to the words (medians): ${Object.entries(open_ms)
        .map(([kind, c]) => `${kind} ${median(c).toFixed(0)}`)
        .join(', ')}`,
    );
    const after_total = after_ms.main.map(
      (m, k) => m + after_ms.compositor[k] + after_ms.llvmpipe[k] + after_ms.other[k],
    );
    console.log(
      `  the overlay's web process in the ${AFTER_WORDS_MS} ms after the words: median ${median(after_total).toFixed(0)} ms of CPU (${Object.entries(
        after_ms,
      )
        .map(([kind, c]) => `${kind} ${median(c).toFixed(0)}`)
        .join(', ')})`,
    );
    if (reading_cores.length)
      console.log(
        `    by its threads (cores, medians): ${Object.entries(by_thread)
          .map(([kind, c]) => `${kind} ${median(c).toFixed(2)}`)
          .join(', ')}`,
      );
    console.log(
      `  the program's main thread from the hotkey to the words: median ${median(main_cores).toFixed(2)} cores${main_reading_cores.length ? `; during the read: median ${median(main_reading_cores).toFixed(2)}` : ''}`,
    );
  }

  // The program's own timings of the same opens: the JPEG written, the text read.
  for (const file of readdirSync(path.join(app.folders.state, 'Talvenix', 'logs'))) {
    const lines = readFileSync(path.join(app.folders.state, 'Talvenix', 'logs', file), 'utf8').split('\n');
    for (const line of lines) if (/capture jpeg|lens OCR|closed Lens/.test(line)) console.log(`  ${line}`);
  }
} finally {
  await finish();
}

async function finish() {
  console.log(`Load average at the end: ${load_average()}`);
  await app.stop();
  await server.stop();
  double.child.kill('SIGTERM');
  rmSync(scratch, { recursive: true, force: true });
}
