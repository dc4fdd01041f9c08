// Run by hand: TALVENIX_BIN=build/native/talvenix node bench/e2e/study_pages_bench.mjs
// Through the http backend in Chromium, signed in to the service double:
// - translator: the double's first byte of a reply (its request time; the reply starts at once) to the
//   first option painted, 20 translations of distinct lines;
// - /journal with 500 entries and /grammar with 2,000 points: route change to the first card painted;
// - a key press in the grammar search to the filtered grid painted, with 2,000 points.
import {
  PAGES,
  Talvenix,
  double_control,
  invoke_in,
  service_double_env,
  start_double,
} from '../../tests/e2e/harness.mjs';
import { report } from '../stats.mjs';

const double = await start_double();
const control = (route, body) => double_control(double.ports, route, body);
const app = new Talvenix();
await app.start(service_double_env(double.ports));

async function sql(query, values = []) {
  const reply = await app.ipc('plugin:sql|execute', { db: 'sqlite:vorn.db', query, values });
  if (reply.status !== 200) throw new Error(reply.body);
}

/** Epoch ms at the first frame after `selector` exists in the page. */
const painted_when = (page, selector) =>
  page.evaluate(
    (selector) =>
      new Promise((resolve) => {
        const done = () => requestAnimationFrame(() => resolve(performance.timeOrigin + performance.now()));
        if (document.querySelector(selector)) return done();
        const observer = new MutationObserver(() => {
          if (!document.querySelector(selector)) return;
          observer.disconnect();
          done();
        });
        observer.observe(document.body, { childList: true, subtree: true });
      }),
    selector,
  );

try {
  await control('reset', {});
  await app.ipc('settings_set', { patch: { onboarded: true, targetLang: 'ja', nativeLang: 'en' } });
  const page = await app.open(PAGES.main);
  await page.setViewportSize({ width: 1280, height: 900 });
  const start = await invoke_in(page, 'account_start', { email: 'bench@example.com' });
  await invoke_in(page, 'account_verify', { email: 'bench@example.com', code: start.value });

  // Translator.
  await page.evaluate(() => (window.location.hash = '#/translator'));
  await page.getByText('Translations appear here').waitFor({ timeout: 30_000 });
  const translator = [];
  for (let i = 0; i < 20; i++) {
    const line = `宿屋へようこそ、旅人${i}！`;
    const reply = JSON.stringify({
      detected: 'ja',
      options: [{ text: `Welcome to the inn, traveller ${i}!` }, { text: 'Welcome!' }],
    });
    await control('task', {
      task: 'translate',
      match: line,
      pieces: reply.match(/.{1,20}/gsu).map((text) => ({ text })),
    });
    await control('clear', {});
    const clear = page.getByRole('button', { name: 'Clear', exact: true }).first();
    if (await clear.isVisible()) await clear.click();
    await page.waitForFunction(() => !document.querySelector('[data-option]'));
    await page.getByRole('textbox', { name: 'Text to translate' }).fill(line);
    const painted = painted_when(page, '[data-option="0"]');
    await page.getByRole('textbox', { name: 'Text to translate' }).press('Control+Enter');
    const at = await painted;
    let request;
    while (!request)
      [request] = (await control('requests')).filter((r) => r.headers['x-talvenix-task'] === 'translate');
    translator.push(at - request.time);
  }
  report('translator: first byte to first option painted', translator);

  // Journal with 500 entries, grammar with 2,000 points.
  const now = Date.now();
  const body = JSON.stringify({
    summary: '勇者は宿屋に泊まった。一晩10ゴールドだった。',
    summaryTr: 'The hero stayed at the inn.',
    highlights: [{ t: '宿屋', g: 'inn' }],
    grammar: [],
    quiz: [{ q: 'Where?', options: ['inn', 'cave'], answer: 0 }],
  });
  for (let chunk = 0; chunk < 500; chunk += 100) {
    const rows = Array.from({ length: 100 }, (_, k) => {
      const i = chunk + k;
      const day = new Date(now - i * 3_600_000 * 7).toISOString().slice(0, 10);
      return `('j${i}', '${day}', 'ja', 'Dragon Tale', 'Entry ${i}', '${body}', '[]', ${now - i * 3_600_000 * 7})`;
    });
    await sql(
      `INSERT INTO journal (id, day, lang, source, title, body, capture_ids, created_at) VALUES ${rows.join(',')}`,
    );
  }
  for (let chunk = 0; chunk < 2000; chunk += 200) {
    const rows = Array.from({ length: 200 }, (_, k) => {
      const i = chunk + k;
      const examples = JSON.stringify([
        { text: `例文${i}を食べてから行く。`, translation: `Example ${i}`, source: 'Dragon Tale' },
      ]);
      return `('g${i}', 'ja', 'k${i}', '〜パターン${i}', 'Pattern ${i}', NULL, 'N${(i % 5) + 1}', '${examples}', 1, 'new', ${now - i}, ${now - i})`;
    });
    await sql(
      `INSERT INTO grammar (id, lang, key, pattern, name, explanation, level, examples, seen, status, created_at, updated_at) VALUES ${rows.join(',')}`,
    );
  }

  const route_to_paint = async (route, selector) => {
    const runs = [];
    for (let i = 0; i < 7; i++) {
      await page.evaluate(() => (window.location.hash = '#/'));
      await page.getByText('Home', { exact: true }).first().waitFor();
      const painted = painted_when(page, selector);
      const started = await page.evaluate((route) => {
        const at = performance.timeOrigin + performance.now();
        window.location.hash = route;
        return at;
      }, route);
      runs.push((await painted) - started);
    }
    return runs;
  };
  report(
    '/journal with 500 entries: route change to first entry painted',
    await route_to_paint('#/journal', 'article[data-entry]'),
  );
  report(
    '/grammar with 2,000 points: route change to first card painted',
    await route_to_paint('#/grammar', '[data-point]'),
  );

  // Search key press to filtered grid painted.
  const search = page.getByRole('textbox', { name: 'Search patterns or examples' });
  await search.waitFor();
  const keys = [];
  for (let i = 0; i < 20; i++) {
    // "Pattern 19" shows 111 points; the key "9" narrows it to the 11 of "Pattern 199".
    await search.fill('Pattern 19');
    await page.waitForFunction(() => document.querySelectorAll('[data-point]').length === 111);
    const measured = page.evaluate(
      () =>
        new Promise((resolve) => {
          const input = document.querySelector('input[aria-label="Search patterns or examples"]');
          let pressed = 0;
          input.addEventListener('keydown', () => (pressed = performance.now()), { once: true });
          const observer = new MutationObserver(() => {
            if (!pressed || document.querySelectorAll('[data-point]').length !== 11) return;
            observer.disconnect();
            requestAnimationFrame(() => resolve(performance.now() - pressed));
          });
          observer.observe(document.body, { childList: true, subtree: true });
        }),
    );
    await search.press('9');
    keys.push(await measured);
  }
  report('grammar search: key press to filtered grid painted (2,000 points)', keys);
} finally {
  await app.stop();
  double.child.kill('SIGTERM');
}
