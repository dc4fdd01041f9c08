// Hand-run timings of the Lens in Chromium through the loopback backend (not a test):
//   TALVENIX_BIN=build/native/talvenix node bench/e2e/lens_bench.mjs
// Prints medians and p95 of: lens://open to the picture painted; a 60-line OCR result (English, and
// Japanese of 1,500 characters) to its word buttons laid out; one streamed gloss partial to the
// re-laid-out block; a click to the word panel with a cached analysis. Render times are taken once React has committed and the page has laid out.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { eventually } from '../../tests/e2e/gtk_harness.mjs';
import { Talvenix, double_control, service_double_env, start_double } from '../../tests/e2e/harness.mjs';
import {
  record_lens_events,
  stats,
  time_gloss_partials,
  time_ocr_layout,
  time_panel_click,
  time_picture_painted,
} from './lens_timing.mjs';
import { GAME_SCENE, paint_root, start_xvfb } from '../../tests/e2e/x_screen.mjs';

const RUNS = Number(process.env.RUNS ?? 15);
const xvfb = start_xvfb();
const display = await xvfb.display;
const scratch = mkdtempSync(path.join(tmpdir(), 'talvenix-lens-bench-'));
paint_root(display, scratch, GAME_SCENE);
const double = await start_double();
const app = new Talvenix();
await app.start({ DISPLAY: display, ...service_double_env(double.ports) });

try {
  const ipc = async (command, args = {}, window = 'main') =>
    JSON.parse((await app.ipc(command, args, { window })).body || 'null');
  const code = await ipc('account_start', { email: 'bench@example.com' });
  await ipc('account_verify', { email: 'bench@example.com', code });
  await double_control(double.ports, 'task', { task: 'gloss', status: 500, detail: 'no gloss in this run' });
  await double_control(double.ports, 'task', {
    task: 'word',
    reply: JSON.stringify({ lemma: '開ける', gloss: 'to open', meanings: ['to open'] }),
  });
  await ipc('settings_set', { patch: { lens: { prefetch: false } } });

  const page = await app.open_with_hook('overlay.html');
  await page.waitForFunction(() => document.documentElement.dataset.lensListening === 'true');
  await page.evaluate(record_lens_events);

  // 1. lens://open, and the JPEG's arrival, to the picture painted.
  const open_ms = [];
  const image_ms = [];
  for (let i = 0; i < RUNS; i++) {
    await ipc('lens_open');
    const t = await page.evaluate(time_picture_painted, i);
    open_ms.push(t.open);
    image_ms.push(t.image);
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.querySelector('[data-testid="lens-overlay"]'));
    // The page hides its window a little after it empties; a lens_open before that would close it.
    await eventually(async () => (await ipc('plugin:window|is_visible', {}, 'overlay')) === false, {
      what: 'overlay hidden',
    });
  }
  console.log(`lens://open to picture painted: ${stats(open_ms)}`);
  console.log(`lens://image to picture painted: ${stats(image_ms)}`);

  // The remaining figures on one open Lens, fed by the store as the native events would.
  await ipc('lens_open');
  await page.waitForSelector('[data-word]', { timeout: 180_000 });

  // 2. An OCR result of 60 lines and about 1,500 characters to its word buttons laid out.
  for (const japanese of [false, true]) {
    const ocr_ms = await page.evaluate(time_ocr_layout, { runs: RUNS, japanese });
    const kind = japanese ? '60 Japanese lines, 1,500 characters' : '60 English lines';
    console.log(
      `OCR of ${kind} (${ocr_ms[0].count} word buttons) to buttons laid out: ${stats(ocr_ms.map((x) => x.ms))}`,
    );
  }

  // 3. One streamed gloss partial to the re-laid-out block.
  const partial_ms = await page.evaluate(time_gloss_partials, RUNS * 4);
  console.log(`gloss partial to re-laid-out block: ${stats(partial_ms)}`);

  // 4. A click to the word panel, with the word's analysis already cached.
  const first = page.locator('[data-word]').first();
  await first.click();
  await page.getByTestId('word-panel').getByText('to open').first().waitFor();
  await page.keyboard.press('Escape');
  const click_ms = [];
  for (let i = 0; i < RUNS; i++) {
    const ms = await page.evaluate(time_panel_click);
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
