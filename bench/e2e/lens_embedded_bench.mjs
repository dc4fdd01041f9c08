// Hand-run timings of the main window's Lens in Chromium through the loopback backend (not a test):
//   TALVENIX_BIN=build/native/talvenix node bench/e2e/lens_embedded_bench.mjs
// Prints medians and p95 of: "Try a sample scene" pressed to the painted PNG handed to the image
// import (the scene painted and encoded); a pasted picture to the Lens with its word buttons (OCR
// included); one streamed Ask delta reaching the page to its text in the page and to the frame that
// shows it.
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { Talvenix, double_control, service_double_env, start_double } from '../../tests/e2e/harness.mjs';
import { stats, time_ask_deltas, time_image_reads } from './lens_timing.mjs';
import { GAME_SCENE, render_scene } from '../../tests/e2e/x_screen.mjs';

const RUNS = Number(process.env.RUNS ?? 15);
const scratch = mkdtempSync(path.join(tmpdir(), 'talvenix-embedded-bench-'));
const picture = readFileSync(render_scene(scratch, GAME_SCENE)).toString('base64');
const double = await start_double();
const app = new Talvenix();
await app.start(service_double_env(double.ports));

try {
  const ipc = async (command, args = {}) => JSON.parse((await app.ipc(command, args)).body || 'null');
  await ipc('settings_set', {
    patch: { onboarded: true, targetLang: 'ja', nativeLang: 'en', lens: { prefetch: false } },
  });
  const code = await ipc('account_start', { email: 'bench@example.com' });
  await ipc('account_verify', { email: 'bench@example.com', code });
  const page = await app.open_with_hook('index.html');
  await page.setViewportSize({ width: 1360, height: 860 });
  const sample = page.getByRole('button', { name: 'Try a sample scene' });
  await sample.waitFor({ timeout: 30_000 });

  // 1. The sample scene painted and encoded: the import is refused at once, so no OCR runs.
  await page.evaluate(time_image_reads);
  await page.evaluate(() =>
    document.addEventListener('click', () => (window.__bench.pressed = performance.now()), true),
  );
  for (let i = 0; i < RUNS; i++) {
    await sample.click();
    await page.waitForFunction((n) => window.__bench.handed.length > n, i);
    await page.waitForFunction(() => !document.querySelector('[data-sonner-toast][data-type="loading"]'));
  }
  console.log(
    `sample scene painted and encoded (click to PNG): ${stats(await page.evaluate(() => window.__bench.handed))}`,
  );
  await page.evaluate(() => (window.__bench.refuse = false));

  // 2. A pasted picture to the Lens with its word buttons (the first read warms the OCR engines).
  const paste_ms = [];
  for (let i = 0; i <= RUNS; i++) {
    const ms = await page.evaluate(async (base64) => {
      const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      const data = new DataTransfer();
      data.items.add(new File([bytes], 'screenshot.png', { type: 'image/png' }));
      const t0 = performance.now();
      document.body.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true }));
      while (!document.querySelector('[data-testid="lens-embedded"] [data-word]'))
        await new Promise((r) => requestAnimationFrame(r));
      return performance.now() - t0;
    }, picture);
    if (i > 0) paste_ms.push(ms);
    await page.getByTestId('lens-topbar').getByRole('button', { name: 'Close', exact: true }).click();
    await page.getByTestId('lens-embedded').waitFor({ state: 'detached' });
  }
  console.log(`paste to the Lens with its word buttons: ${stats(paste_ms)}`);

  // 3. Ask: every delta of a streamed answer, from its arrival on the channel to the frame showing it.
  const PIECES = Number(process.env.PIECES ?? 120);
  const pieces = Array.from({ length: PIECES }, (_, i) => ({ text: `w${i} `, delay: 30 }));
  await double_control(double.ports, 'task', { task: 'scene', pieces });
  await page.evaluate(async (base64) => {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const data = new DataTransfer();
    data.items.add(new File([bytes], 'screenshot.png', { type: 'image/png' }));
    document.body.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true }));
  }, picture);
  await page.locator('[data-testid="lens-embedded"] [data-word]').first().waitFor({ timeout: 180_000 });
  await page.keyboard.press('a');
  await page.getByTestId('ask-panel').getByText('Ask about this screen').waitFor();
  await page.evaluate(time_ask_deltas);
  await page.getByTestId('ask-panel').getByRole('button', { name: 'Explain everything on this screen' }).click();
  await page
    .locator('[data-role="assistant"]')
    .getByText(`w${PIECES - 1}`)
    .waitFor({ timeout: 60_000 });
  console.log(`Ask delta to its text in the page: ${stats(await page.evaluate(() => window.__ask_committed))}`);
  console.log(`Ask delta to the frame that shows it: ${stats(await page.evaluate(() => window.__ask))}`);
} finally {
  await app.stop();
  double.child.kill('SIGTERM');
  rmSync(scratch, { recursive: true, force: true });
}
