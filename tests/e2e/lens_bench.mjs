// Hand-run timings of the Lens in Chromium through the loopback backend (not a test):
//   TALVENIX_BIN=build/native/talvenix node tests/e2e/lens_bench.mjs
// Prints medians and p95 of: lens://open to the picture painted; a 60-line OCR result to its word
// buttons laid out; one streamed gloss partial to the re-laid-out block; a click to the word panel
// with a cached analysis. Render times are taken once React has committed and the page has laid out.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { Talvenix, double_control, service_double_env, start_double } from './harness.mjs';
import { GAME_SCENE, paint_root, start_xvfb } from './x_screen.mjs';

const RUNS = Number(process.env.RUNS ?? 15);
const xvfb = start_xvfb();
const display = await xvfb.display;
const scratch = mkdtempSync(path.join(tmpdir(), 'talvenix-lens-bench-'));
paint_root(display, scratch, GAME_SCENE);
const double = await start_double();
const app = new Talvenix();
await app.start({ DISPLAY: display, ...service_double_env(double.ports) });

const stats = (list) => {
  const sorted = [...list].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return `median ${at(0.5).toFixed(2)} ms, p95 ${at(0.95).toFixed(2)} ms, n ${sorted.length}`;
};

try {
  const ipc = async (command, args = {}) => JSON.parse((await app.ipc(command, args)).body || 'null');
  const code = await ipc('account_start', { email: 'bench@example.com' });
  await ipc('account_verify', { email: 'bench@example.com', code });
  await double_control(double.ports, 'task', { task: 'gloss', status: 500, detail: 'no gloss in this run' });
  await double_control(double.ports, 'task', { task: 'word', reply: JSON.stringify({ lemma: '開ける', gloss: 'to open', meanings: ['to open'] }) });
  await ipc('settings_set', { patch: { lens: { prefetch: false } } });

  const page = await app.open_with_hook('overlay.html');
  await page.waitForFunction(() => document.documentElement.dataset.lensListening === 'true');
  await page.evaluate(async () => {
    window.__bench = { open: [], image: [] };
    await window.__VORN__.listen('lens://open', () => window.__bench.open.push(performance.now()));
    await window.__VORN__.listen('lens://image', () => window.__bench.image.push(performance.now()));
  });

  // 1. lens://open, and the JPEG's arrival, to the picture painted.
  const open_ms = [];
  const image_ms = [];
  for (let i = 0; i < RUNS; i++) {
    await ipc('lens_open');
    const t = await page.evaluate(async (n) => {
      while (window.__bench.image.length <= n) await new Promise((r) => setTimeout(r, 5));
      const img = await new Promise((resolve) => {
        const look = () => {
          const found = document.querySelector('[data-testid="lens-picture"] img');
          if (found?.complete && found.naturalWidth > 0) resolve(found);
          else requestAnimationFrame(look);
        };
        look();
      });
      await img.decode();
      await new Promise((r) => requestAnimationFrame(() => r()));
      const painted = performance.now();
      return { open: painted - window.__bench.open[n], image: painted - window.__bench.image[n] };
    }, i);
    open_ms.push(t.open);
    image_ms.push(t.image);
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.querySelector('[data-testid="lens-overlay"]'));
    await page.waitForFunction(async () => !(await window.__VORN__.invoke('plugin:window|is_visible', {})));
  }
  console.log(`lens://open to picture painted: ${stats(open_ms)}`);
  console.log(`lens://image to picture painted: ${stats(image_ms)}`);

  // The remaining figures on one open Lens, fed by the store as the native events would.
  await ipc('lens_open');
  await page.waitForSelector('[data-word]', { timeout: 180_000 });

  // 2. An OCR result of 60 lines and about 1,500 characters to its word buttons laid out.
  const ocr_ms = await page.evaluate(async (runs) => {
    const store = window.__vorn_lens__;
    const sentence = 'The old keeper of the northern tower said that';
    const lines = Array.from({ length: 60 }, (_, i) => {
      const text = `${sentence} ${i}`.slice(0, 25);
      const y = 0.01 + i * 0.0163;
      const cps = [...text];
      const w = 0.3;
      return {
        text,
        conf: 1,
        bbox: [0.05 + (i % 3) * 0.31, y, w, 0.012],
        chars: cps.map((c, k) => (c === ' ' ? [0, 0, 0, 0] : [0.05 + (i % 3) * 0.31 + (k * w) / cps.length, y, w / cps.length, 0.012])),
      };
    });
    const out = [];
    for (let r = 0; r < runs; r++) {
      const { session } = store.getState();
      const ocr = { width: 1920, height: 1080, lines: lines.map((l) => ({ ...l, text: l.text.replace(/\d+$/, String(r)) })), elapsedMs: 1, engine: 'bench' };
      const t0 = performance.now();
      store.getState().setOcr(session.capture.id, ocr, null);
      await Promise.resolve();
      const count = document.querySelectorAll('[data-word]').length;
      document.body.getBoundingClientRect();
      out.push({ ms: performance.now() - t0, count });
    }
    return out;
  }, RUNS);
  console.log(`60-line OCR (${ocr_ms[0].count} word buttons) to buttons laid out: ${stats(ocr_ms.map((x) => x.ms))}`);

  // 3. One streamed gloss partial to the re-laid-out block.
  const partial_ms = await page.evaluate(async (runs) => {
    const store = window.__vorn_lens__;
    const out = [];
    const words = ['The', 'old', 'keeper', 'of', 'the', 'northern', 'tower', 'said', 'that'];
    for (let r = 0; r < runs; r++) {
      const n = 2 + (r % (words.length - 2));
      const tokens = words.slice(0, n).map((t) => ({ t, g: `${t}-gloss-${r}` }));
      const t0 = performance.now();
      store.getState().setGloss(0, { status: 'loading', data: { translation: `part ${r}`, tokens } });
      await Promise.resolve();
      document.body.getBoundingClientRect();
      out.push(performance.now() - t0);
    }
    return out;
  }, RUNS * 4);
  console.log(`gloss partial to re-laid-out block: ${stats(partial_ms)}`);

  // 4. A click to the word panel, with the word's analysis already cached.
  const first = page.locator('[data-word]').first();
  await first.click();
  await page.getByTestId('word-panel').getByText('to open').first().waitFor();
  await page.keyboard.press('Escape');
  const click_ms = [];
  for (let i = 0; i < RUNS; i++) {
    const ms = await page.evaluate(async () => {
      const button = document.querySelector('[data-word]');
      const t0 = performance.now();
      button.dispatchEvent(new MouseEvent('click', { bubbles: true, button: 0 }));
      const shown = () => document.querySelector('[data-testid="word-panel"]');
      for (let k = 0; !shown() && k < 1000; k++) await Promise.resolve();
      while (!shown()) await new Promise((r) => setTimeout(r, 0));
      document.body.getBoundingClientRect();
      const ms = performance.now() - t0;
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
      return ms;
    });
    click_ms.push(ms);
    await page.waitForFunction(() => !document.querySelector('[data-testid="word-panel"]'));
  }
  console.log(`click to word panel (cached analysis): ${stats(click_ms)}`);
} finally {
  await app.stop();
  double.child.kill('SIGTERM');
  xvfb.server.kill('SIGTERM');
  rmSync(scratch, { recursive: true, force: true });
}
