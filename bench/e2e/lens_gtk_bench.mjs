// Hand-run timings of the main window's Lens in the desktop program (WebKitGTK) under Xvfb (not a test):
//   TALVENIX_BIN=build/native/talvenix node bench/e2e/lens_gtk_bench.mjs
// Prints medians and p95 of: "Try a sample scene" pressed to the painted PNG handed to the image import;
// one streamed Ask delta reaching the page to its text in the page and to the frame that shows it; the
// frames per second the page gets (WebKitGTK under Xvfb draws few, which bounds the last figure).
import { Desktop, XServer, eventually } from '../../tests/e2e/gtk_harness.mjs';
import { double_control, start_double } from '../../tests/e2e/harness.mjs';
import { start_signed_in_desktop, stats, time_ask_deltas, time_image_reads } from './lens_timing.mjs';

const RUNS = Number(process.env.RUNS ?? 15);
const PIECES = Number(process.env.PIECES ?? 120);
const double = await start_double();
const server = new XServer();
await server.start();
const app = new Desktop(server);

/** Animation frames the main page draws in two seconds: how often a change can reach the screen. */
const frames_per_second = () =>
  app.evaluate('main', async () => {
    let frames = 0;
    const t0 = performance.now();
    await new Promise((resolve) => {
      const tick = () => (++frames, performance.now() - t0 < 2000 ? requestAnimationFrame(tick) : resolve());
      requestAnimationFrame(tick);
    });
    return (frames * 1000) / (performance.now() - t0);
  });

try {
  await start_signed_in_desktop(app, double.ports);
  await eventually(
    () =>
      app.evaluate('main', () =>
        [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Try a sample scene'),
      ),
    {
      what: 'Home',
    },
  );

  console.log(`WebKitGTK frames per second on Home: ${(await frames_per_second()).toFixed(1)}`);

  // 1. The sample scene painted and encoded: the import is refused at once, so no OCR runs.
  await app.evaluate('main', time_image_reads);
  for (let i = 0; i < RUNS; i++) {
    await app.evaluate('main', () => {
      window.__bench.pressed = performance.now();
      [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Try a sample scene').click();
    });
    await eventually(() => app.evaluate('main', (n) => window.__bench.handed.length > n, i), {
      what: 'the picture handed over',
    });
    await eventually(
      () => app.evaluate('main', () => !document.querySelector('[data-sonner-toast][data-type="loading"]')),
      {
        what: 'the import refused',
      },
    );
  }
  console.log(
    `WebKitGTK sample scene painted and encoded (click to PNG): ${stats(await app.evaluate('main', () => window.__bench.handed))}`,
  );

  // 2. Ask on the sample scene: every delta from its arrival on the channel to the frame showing it.
  await double_control(double.ports, 'task', {
    task: 'scene',
    pieces: Array.from({ length: PIECES }, (_, i) => ({ text: `w${i} `, delay: 30 })),
  });
  await app.evaluate('main', () => {
    window.__bench.refuse = false;
    [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Try a sample scene').click();
  });
  await eventually(
    () => app.evaluate('main', () => !!document.querySelector('[data-testid="lens-embedded"] [data-word]')),
    {
      timeout: 180_000,
      what: 'the sample scene read',
    },
  );
  console.log(`WebKitGTK frames per second in the Lens: ${(await frames_per_second()).toFixed(1)}`);
  await app.evaluate('main', time_ask_deltas);
  await app.evaluate('main', () => {
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'a', bubbles: true }));
  });
  await eventually(() => app.evaluate('main', () => !!document.querySelector('[data-testid="ask-panel"]')), {
    what: 'the Ask panel',
  });
  await app.evaluate('main', () => {
    [...document.querySelectorAll('[data-testid="ask-panel"] button')]
      .find((b) => b.textContent === 'Explain everything on this screen')
      .click();
  });
  await eventually(
    () =>
      app.evaluate(
        'main',
        (last) => document.querySelector('[data-role="assistant"]')?.textContent.includes(last),
        `w${PIECES - 1}`,
      ),
    {
      timeout: 60_000,
      what: 'the whole answer',
    },
  );
  console.log(
    `WebKitGTK Ask delta to its text in the page: ${stats(await app.evaluate('main', () => window.__ask_committed))}`,
  );
  console.log(
    `WebKitGTK Ask delta to the frame that shows it: ${stats(await app.evaluate('main', () => window.__ask))}`,
  );
} finally {
  await app.stop();
  await server.stop();
  double.child.kill('SIGTERM');
}
