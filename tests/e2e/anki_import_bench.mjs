// Time of the Anki import, run by hand (not a test):
//   TALVENIX_BIN=build/native/talvenix node tests/e2e/anki_import_bench.mjs [rounds] [notes]
// In the http backend with headless Chromium, over a package of the independent writer (10,000 notes):
// - the path handed to the Decks page until the dialog is Ready (the native read included);
// - "Import" until the closing toast, as notes per second, with the longest page task meanwhile
//   (each round imports into another language, so every round creates all its words).
import { execFileSync } from 'node:child_process';
import { mkdtemp } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { start_onboarded_app, stats } from './bench_stats.mjs';
import { PAGES, repo_root } from './harness.mjs';

const rounds = Number(process.argv[2] ?? 3);
const NOTES = Number(process.argv[3] ?? 10_000);
const COUNT = new Intl.NumberFormat('en-US').format(NOTES);
const LANGUAGES = ['ja', 'ko', 'de', 'fr', 'es'];

const folder = await mkdtemp(path.join(os.tmpdir(), 'talvenix-anki-bench-'));
const file = path.join(folder, 'Big.apkg');
execFileSync(process.execPath, [path.join(repo_root, 'tests/fixtures/anki-writer/write.js'), file, '--notes', String(NOTES)], {
  stdio: 'ignore',
});

const { app } = await start_onboarded_app();
try {
  const page = await app.open(PAGES.main);
  await page.setViewportSize({ width: 1280, height: 860 });
  await page.evaluate(() => (location.hash = '#/decks'));
  await page.getByRole('heading', { name: 'Decks', exact: true }).waitFor({ timeout: 30_000 });
  const dialog = page.getByRole('dialog', { name: 'Import from Anki' });
  const open = async () => {
    const started = await page.evaluate((hash) => {
      location.hash = hash;
      return performance.now();
    }, `#/decks?import=${encodeURIComponent(file)}`);
    await dialog.getByText(`${COUNT} notes · 1 deck · 1 note type`).waitFor({ timeout: 60_000 });
    return (await page.evaluate(() => performance.now())) - started;
  };

  const ready = [];
  for (let i = 0; i < rounds + 2; i++) {
    ready.push(await open());
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
  }
  console.log(`path → Ready: ${stats(ready)}`);

  const rates = [];
  const longest = [];
  for (let round = 0; round < rounds; round++) {
    const lang = LANGUAGES[round % LANGUAGES.length];
    await page.evaluate(() => (location.hash = '#/decks'));
    await open();
    await dialog.getByRole('combobox', { name: 'Language' }).selectOption(lang);
    await dialog.getByRole('textbox', { name: 'Deck name' }).fill(`Bench ${round}`);
    const started = await page.evaluate((label) => {
      window.__longest = 0;
      window.__observer?.disconnect();
      window.__observer = new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) window.__longest = Math.max(window.__longest, entry.duration);
      });
      window.__observer.observe({ type: 'longtask' });
      const button = [...document.querySelectorAll('[role="dialog"] button')].find((b) => b.textContent === label);
      const at = performance.now();
      button.click();
      return at;
    }, `Import ${COUNT} notes`);
    await page.locator('[data-sonner-toast]').filter({ hasText: `Imported ${COUNT} words from Anki` }).last().waitFor({ timeout: 600_000 });
    const [ended, long] = await page.evaluate(() => [performance.now(), window.__longest]);
    const seconds = (ended - started) / 1000;
    rates.push(NOTES / seconds);
    longest.push(long);
    console.log(`import round ${round} (${lang}): ${seconds.toFixed(1)} s, ${(NOTES / seconds).toFixed(0)} notes/s, longest task ${long ? `${long.toFixed(0)} ms` : 'under 50 ms'}`);
  }
  const sorted = [...rates].sort((a, b) => a - b);
  console.log(`import: median ${sorted[Math.floor(sorted.length / 2)].toFixed(0)} notes/s; longest task ${Math.max(...longest).toFixed(0)} ms (0 = none over 50 ms)`);
} finally {
  await app.stop();
}
