// Timings of the first run in the desktop program, run by hand (not a test):
//   TALVENIX_BIN=build/native/talvenix node bench/e2e/onboarding_bench.mjs [starts] [changes] [sign-ins]
// 1. process start -> the welcome step's first contentful paint (the page's own paint timing), with the
//    program's own start-up marks from its log (ms after the process started) to show where the time goes;
// 2. a step change (Continue / Back) -> the next step's heading shown with its fade finished, then a frame
//    (and, from the page's own marks, the share up to the swap at the fade-out's end);
// 3. "Sign in" pressed -> "You're in" shown, against the loopback service double.
import { Desktop, XServer, eventually, make_folders } from '../../tests/e2e/gtk_harness.mjs';
import { service_double_env, start_double } from '../../tests/e2e/harness.mjs';
import { summary } from '../stats.mjs';

const starts = Number(process.argv[2] ?? 5);
const changes = Number(process.argv[3] ?? 10);
const sign_ins = Number(process.argv[4] ?? 7);

/**
 * Runs `act` in the main page and resolves to the ms until `done()` holds and a frame has been drawn. The
 * page keeps the first frame's delay and the longest gap between frames in `__bench_frames`. The page's
 * policy allows no script made from text, so `act` and `done` travel inside the evaluated script itself.
 */
function time_in_page(app, act, done, arg) {
  const measure = async (act_fn, done_fn, a) => {
    const frame = () => new Promise((r) => requestAnimationFrame(r));
    const t0 = performance.now();
    act_fn(a);
    const frames = { first: null, gap: 0 };
    let last = t0;
    const tick = async () => {
      await frame();
      const now = performance.now();
      frames.first ??= now - t0;
      frames.gap = Math.max(frames.gap, now - last);
      last = now;
    };
    while (!done_fn(a)) await tick();
    await tick();
    window.__bench_frames = frames;
    return performance.now() - t0;
  };
  return app.evaluate('main', `(a) => (${measure})(${act}, ${done}, a)`, arg);
}

const click = (text) => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === text).click();
const shown = (heading) =>
  [...document.querySelectorAll('h1')].some(
    (h) => h.textContent === heading && getComputedStyle(h.closest('[style*="opacity"]')).opacity === '1',
  );

const server = new XServer();
await server.start();
const double = await start_double();
const paint = [];
// The program's start-up marks, in the order they come.
const marks = [
  ['logging ready', /logging ready (\d+) ms/],
  ['display open', /display open (\d+) ms/],
  ['web context ready', /web context ready (\d+) ms/],
  ['main window created (load started)', /main window created (\d+) ms/],
  ['main page committed', /main page committed (\d+) ms/],
  ["main page's first request", /main page's first request (\d+) ms/],
  ['main painted', /main painted [\d.]+ ms after show, (\d+) ms/],
].map(([name, pattern]) => ({ name, pattern, values: [] }));
const step = [];
const fade_out = [];
const first_frame = [];
const frame_gap = [];
const sign_in = [];
try {
  for (let i = 0; i < starts; i++) {
    const app = new Desktop(server);
    await app.start({ folders: await make_folders('talvenix-bench-') });
    const fcp = await eventually(() =>
      app.evaluate('main', () => {
        const entry = performance.getEntriesByName('first-contentful-paint')[0];
        return entry && document.body.innerText.includes('Get started')
          ? performance.timeOrigin + entry.startTime
          : null;
      }),
    );
    paint.push(fcp - app.started_at);
    const log = await app.log();
    for (const mark of marks) {
      const found = log.match(mark.pattern);
      if (found) mark.values.push(Number(found[1]));
    }
    if (i === starts - 1) {
      await time_in_page(app, `(${click})`, `() => (${shown})('What are you learning?')`, 'Get started').then(() => {});
      const titles = ['A bit about you', 'What are you learning?'];
      for (let n = 0; n < changes; n++) {
        const [label, heading] = n % 2 === 0 ? ['Continue', titles[0]] : ['Back', titles[1]];
        step.push(await time_in_page(app, `(a) => (${click})(a[0])`, `(a) => (${shown})(a[1])`, [label, heading]));
        // The page marks the change and the swap at the fade-out's end: the fade-out's share of the change.
        const [out, frames] = await app.evaluate('main', () => {
          const last = (name) => performance.getEntriesByName(name).at(-1)?.startTime;
          const [go, swap] = [last('onboarding:go'), last('onboarding:swap')];
          performance.clearMarks();
          return [go !== undefined && swap !== undefined ? swap - go : null, window.__bench_frames];
        });
        if (out !== null) fade_out.push(out);
        first_frame.push(frames.first);
        frame_gap.push(frames.gap);
      }
    }
    await app.stop();
  }

  const app = new Desktop(server);
  await app.start({
    folders: await make_folders('talvenix-bench-'),
    env: service_double_env(double.ports),
    settings: { onboardingStep: 4 },
  });
  // Sign-ins are timed on a settled program: the work that follows the main window's first frame (the
  // other windows' pages, the OCR warm-up) would otherwise land on the first of them.
  await eventually(
    async () => {
      const log = await app.log();
      return /overlay page loaded/.test(log) && /popup page loaded/.test(log) && /OCR warm-up for .* took/.test(log);
    },
    { timeout: 120_000, what: 'start-up work done' },
  );
  for (let n = 0; n < sign_ins; n++) {
    await eventually(() => app.evaluate('main', () => !!document.querySelector('input[aria-label="Email"]')), {
      what: 'the form',
    });
    await app.evaluate('main', () => {
      const field = document.querySelector('input[aria-label="Email"]');
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(field, 'bench@example.org');
      field.dispatchEvent(new Event('input', { bubbles: true }));
      [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Continue with email').click();
      return true;
    });
    await eventually(
      () =>
        app.evaluate('main', () =>
          /^\d{6}$/.test(document.querySelector('input[autocomplete="one-time-code"]')?.value ?? ''),
        ),
      { what: 'the development code filled in' },
    );
    sign_in.push(
      await time_in_page(app, `(${click})`, `() => document.body.innerText.includes("You're in")`, 'Sign in'),
    );
    await app.evaluate('main', () => window.__VORN__.invoke('account_logout', {}));
  }
  await app.stop();
} finally {
  double.child.kill();
  await server.stop();
}
console.log(`process start -> welcome step painted (first contentful paint): ${summary(paint)}`);
for (const mark of marks) if (mark.values.length) console.log(`  ${mark.name}: ${summary(mark.values)}`);
console.log(`step change -> next step painted, fade included: ${summary(step)}`);
if (fade_out.length) console.log(`  of which the change -> the swap at the fade-out's end: ${summary(fade_out)}`);
if (step.length) {
  console.log(`  the change -> the first frame after it: ${summary(first_frame)}`);
  console.log(`  the longest gap between frames during a change: ${summary(frame_gap)}`);
}
console.log(`"Sign in" pressed -> "You're in" shown: ${summary(sign_in)}`);
process.exit(0);
