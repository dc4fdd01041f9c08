// Time of the Anki import, run by hand (not a test):
//   TALVENIX_BIN=build/native/talvenix node bench/e2e/anki_import_bench.mjs [rounds] [notes]
// In the http backend with headless Chromium, over a package of the independent writer (10,000 notes):
// - the path handed to the Decks page until the dialog is Ready (the native read included);
// - "Import" until the closing toast, as notes per second;
// - the longest page task from "Import" until the page is done with the import: the toast shown, the
//   new deck's page showing its words and the watch list sent, then a quiet frame. Reported apart for
//   the import's run and for its end (the last second before the toast and everything after it).
// Each round studies another language and imports into it, so every round creates all its words and
// sends all of them as the watch list. The page is reloaded between rounds: no toast, view or memory of
// a round is left for the next one.
// TRACE=dir writes a Chromium trace of each round's end (from 90% of the notes until the page is done)
// to dir/anki-import-<round>.json, to see which function each long task runs.
import { execFileSync } from 'node:child_process';
import { mkdir, mkdtemp, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { median, summary } from '../stats.mjs';
import { start_onboarded_app } from './onboarded_app.mjs';
import { PAGES, repo_root } from '../../tests/e2e/harness.mjs';

const rounds = Number(process.argv[2] ?? 3);
const NOTES = Number(process.argv[3] ?? 10_000);
const COUNT = new Intl.NumberFormat('en-US').format(NOTES);
const LANGUAGES = ['ja', 'ko', 'de', 'fr', 'es'];
/** Tasks that start this long before the toast, or later, belong to the import's end. */
const END_WINDOW_MS = 1000;
const TRACE = process.env.TRACE;
const TRACE_CATEGORIES = [
  'toplevel',
  'devtools.timeline',
  'disabled-by-default-devtools.timeline',
  'v8.execute',
  'disabled-by-default-v8.cpu_profiler',
  'blink.user_timing',
  'loading',
  'netlog',
];

/** Starts a trace of the page; the returned function ends it and writes it to `file`. */
async function start_trace(page, file) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Tracing.start', {
    transferMode: 'ReturnAsStream',
    traceConfig: { includedCategories: TRACE_CATEGORIES },
  });
  return async () => {
    const complete = new Promise((resolve) => cdp.once('Tracing.tracingComplete', resolve));
    await cdp.send('Tracing.end');
    const { stream } = await complete;
    const chunks = [];
    for (;;) {
      const { data, eof, base64Encoded } = await cdp.send('IO.read', { handle: stream });
      chunks.push(base64Encoded ? Buffer.from(data, 'base64') : Buffer.from(data));
      if (eof) break;
    }
    await cdp.send('IO.close', { handle: stream });
    await writeFile(file, Buffer.concat(chunks));
    await cdp.detach();
  };
}

const folder = await mkdtemp(path.join(os.tmpdir(), 'talvenix-anki-bench-'));
const file = path.join(folder, 'Big.apkg');
execFileSync(
  process.execPath,
  [path.join(repo_root, 'tests/fixtures/anki-writer/write.js'), file, '--notes', String(NOTES)],
  {
    stdio: 'ignore',
  },
);

const { app } = await start_onboarded_app();
try {
  const page = await app.open(PAGES.main);
  await page.setViewportSize({ width: 1280, height: 860 });
  const dialog = page.getByRole('dialog', { name: 'Import from Anki' });
  const decks_page = async () => {
    await page.evaluate(() => (location.hash = '#/decks'));
    await page.getByRole('heading', { name: 'Decks', exact: true }).waitFor({ timeout: 60_000 });
  };
  const open = async () => {
    const started = await page.evaluate(
      (hash) => {
        location.hash = hash;
        return performance.now();
      },
      `#/decks?import=${encodeURIComponent(file)}`,
    );
    await dialog.getByText(`${COUNT} notes · 1 deck · 1 note type`).waitFor({ timeout: 60_000 });
    return (await page.evaluate(() => performance.now())) - started;
  };

  await decks_page();
  const ready = [];
  for (let i = 0; i < rounds + 2; i++) {
    ready.push(await open());
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
  }
  console.log(`path → Ready: ${summary(ready)}`);

  // Watch-list sends that have finished, counted by the program's answer reaching the page.
  let watch_sent = 0;
  page.on('requestfinished', (request) => {
    if (request.url().includes('/__ipc/watch_set_terms')) watch_sent++;
  });

  const seconds = [];
  const run_longest = [];
  const end_longest = [];
  for (let round = 0; round < rounds; round++) {
    const lang = LANGUAGES[round % LANGUAGES.length];
    const set = await app.ipc('settings_set', { patch: { targetLang: lang } });
    if (set.status !== 200) throw new Error(set.body);
    await page.reload({ waitUntil: 'load' });
    await decks_page();
    await open();
    await dialog.getByRole('textbox', { name: 'Deck name' }).fill(`Bench ${round}`);
    const sent_before = watch_sent;
    const started = await page.evaluate(
      ({ label, traced }) => {
        window.__long = [];
        // The toast's arrival, marked for a trace of the end.
        if (traced) {
          const marker = new MutationObserver(() => {
            if (!document.querySelector('[data-sonner-toast]')) return;
            performance.mark('toast');
            marker.disconnect();
          });
          marker.observe(document.body, { childList: true, subtree: true });
        }
        window.__observer = new PerformanceObserver((list) => window.__long.push(...list.getEntries()));
        window.__observer.observe({ type: 'longtask' });
        const button = [...document.querySelectorAll('[role="dialog"] button')].find((b) => b.textContent === label);
        const at = performance.now();
        button.click();
        return at;
      },
      { label: `Import ${COUNT} notes`, traced: Boolean(TRACE) },
    );
    let end_trace = null;
    if (TRACE) {
      await mkdir(TRACE, { recursive: true });
      await page.waitForFunction(
        (notes) => {
          const shown = document.querySelector('[role="dialog"] [role="status"] div.tabular-nums')?.textContent ?? '';
          return Number(shown.split(' of ')[0].replaceAll(',', '')) >= notes * 0.9;
        },
        NOTES,
        { timeout: 900_000, polling: 250 },
      );
      end_trace = await start_trace(page, path.join(TRACE, `anki-import-${round}.json`));
    }
    const toast = page.locator('[data-sonner-toast]').filter({ hasText: `Imported ${COUNT} words from Anki` });
    await toast.waitFor({ timeout: 900_000 });
    const toast_at = await page.evaluate(() => performance.now());
    // The end: the new deck's page lists its words and the watch list has gone out.
    await page.waitForFunction(
      () => location.hash.startsWith('#/decks/') && document.querySelector('[data-testid="deck-row"]'),
      null,
      {
        timeout: 120_000,
        polling: 'raf',
      },
    );
    const rows_at = await page.evaluate(() => performance.now());
    while (watch_sent === sent_before) await page.waitForEvent('requestfinished', { timeout: 120_000 });
    const sent_at = await page.evaluate(() => performance.now());
    const tasks = await page.evaluate(
      () =>
        new Promise((resolve) =>
          requestAnimationFrame(() =>
            requestIdleCallback(() => {
              window.__long.push(...window.__observer.takeRecords());
              window.__observer.disconnect();
              resolve(window.__long.map((e) => ({ start: e.startTime, duration: e.duration })));
            }),
          ),
        ),
    );
    await end_trace?.();
    const longest = (list) => Math.max(0, ...list.map((t) => t.duration));
    const run = tasks.filter((t) => t.start < toast_at - END_WINDOW_MS);
    const end = tasks.filter((t) => t.start >= toast_at - END_WINDOW_MS);
    seconds.push((toast_at - started) / 1000);
    run_longest.push(longest(run));
    end_longest.push(longest(end));
    const shown = (ms) => (ms ? `${ms.toFixed(0)} ms` : 'none over 50 ms');
    console.log(
      `import round ${round} (${lang}): ${seconds.at(-1).toFixed(1)} s, ${(NOTES / seconds.at(-1)).toFixed(0)} notes/s; ` +
        `longest task during the run ${shown(longest(run))}, at the end ${shown(longest(end))} ` +
        `(end tasks over 50 ms: ${end.map((t) => `${(t.start - toast_at).toFixed(0)}:${t.duration.toFixed(0)}`).join(' ') || 'none'}; ` +
        `after the toast, deck rows seen at +${(rows_at - toast_at).toFixed(0)} ms, watch list sent by +${(sent_at - toast_at).toFixed(0)} ms)`,
    );
  }
  console.log(
    `import: median ${median(seconds).toFixed(1)} s (${(NOTES / median(seconds)).toFixed(0)} notes/s); longest task median ` +
      `${median(run_longest).toFixed(0)} ms during the run, ${median(end_longest).toFixed(0)} ms at the end (0 = none over 50 ms)`,
  );
} finally {
  await app.stop();
}
