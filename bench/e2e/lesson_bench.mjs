// Time of the lesson player, run by hand (not a test):
//   TALVENIX_BIN=build/native/talvenix node bench/e2e/lesson_bench.mjs [rounds]
// A 40,000-word deck in the http backend with headless Chromium, signed in to the service double:
// from a route change to the first exercise painted, from an answer key to the feedback bar painted, from
// Continue to the next exercise painted (all three timed inside the page), and from the last Continue to
// the end screen shown with the progress row written (timed from the test, so with its round trips).
import {
  PAGES,
  Talvenix,
  double_control,
  invoke_in,
  service_double_env,
  start_double,
} from '../../tests/e2e/harness.mjs';
import { init_page, learner } from '../../tests/e2e/lesson_common.mjs';
import { summary } from '../stats.mjs';

const rounds = Number(process.argv[2] ?? 10);
const full_rounds = Math.min(rounds, 3);
const DB = 'sqlite:vorn.db';
const WORDS = 40_000;

/** In the page: runs `act`, then resolves with the ms until `ready()` holds and a frame was painted. */
function timed(page, act, ready, arg) {
  return page.evaluate(
    ([act, ready, arg]) => {
      const run = new Function('arg', act);
      const check = new Function('arg', `return (${ready})`);
      return new Promise((resolve) => {
        const start = performance.now();
        const done = () => requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start)));
        const observer = new MutationObserver(() => {
          if (!check(arg)) return;
          observer.disconnect();
          done();
        });
        observer.observe(document, { subtree: true, childList: true, attributes: true });
        run(arg);
      });
    },
    [act, ready, arg],
  );
}

const key = (k) =>
  `window.dispatchEvent(new KeyboardEvent('keydown', { key: ${JSON.stringify(k)}, bubbles: true, cancelable: true }))`;
const FIRST_EXERCISE = `document.querySelector('[data-exercise-id] [data-testid^="exercise-"]')`;
const BAR = `document.querySelector('[data-testid="feedback-bar"]')`;

const double = await start_double();
const app = new Talvenix();
await app.start(service_double_env(double.ports));
try {
  const sql = async (query, values = []) => {
    const reply = await app.ipc('plugin:sql|execute', { db: DB, query, values });
    if (reply.status !== 200) throw new Error(reply.body);
  };
  await app.ipc('plugin:sql|load', { db: DB });
  await app.ipc('settings_set', { patch: { onboarded: true, targetLang: 'es', nativeLang: 'en' } });
  await sql(
    "INSERT INTO decks (id, name, color, lang, created_at, updated_at) VALUES ('big', 'Big', 'sky', 'es', 1, 1)",
  );
  const words = Array.from({ length: WORDS }, (_, i) => [`palabra${i}`, `meaning ${i}`]);
  for (let start = 0; start < words.length; start += 100) {
    const part = words.slice(start, start + 100);
    await sql(
      `INSERT INTO items (id, lang, term, term_norm, meaning, created_at, updated_at) VALUES ${part.map((_, k) => `($${2 * k + 1}, 'es', $${2 * k + 1}, $${2 * k + 1}, $${2 * k + 2}, 1, 1)`).join(', ')}`,
      part.flat(),
    );
    await sql(
      `INSERT INTO deck_items (deck_id, item_id, added_at) VALUES ${part.map((_, k) => `('big', $${2 * k + 1}, $${2 * k + 2})`).join(', ')}`,
      part.flatMap(([term], k) => [term, start + k]),
    );
  }
  await double_control(double.ports, 'task', { task: 'lesson', reply: JSON.stringify({ sentences: [] }) });

  /** A main page past sign-in; with `clock`, under Playwright's clock so the speed round can be run through. */
  async function open({ clock }) {
    return app.open(PAGES.main, {
      route: '/paths',
      prepare: async (page) => {
        await page.addInitScript(init_page, { seed: 5 });
        if (clock) await page.clock.install();
        await page.setViewportSize({ width: 1280, height: 860 });
      },
    });
  }
  const first = await open({ clock: false });
  const start = await invoke_in(first, 'account_start', { email: 'bench@example.com' });
  await invoke_in(first, 'account_verify', { email: 'bench@example.com', code: start.value });
  const { next_screen, answer, bar } = learner(words.slice(0, 8), { lang: 'es' });

  /** Opens lesson 1 from a page that reads nothing and goes past the two intro cards; answers the route time. */
  async function start_lesson(page) {
    // Not from /paths: its read of the whole deck would still be running and share the connection.
    await page.evaluate(() => (location.hash = '#/journal'));
    await page.waitForFunction(() => !document.querySelector('[data-exercise-id]'));
    await sql('DELETE FROM lesson_progress');
    const took = await timed(page, "location.hash = '#/lesson/big/0'", FIRST_EXERCISE);
    let screen = await next_screen(page, null);
    for (let i = 0; i < 2; i++) {
      await page.keyboard.press('Enter');
      screen = await next_screen(page, screen.id);
    }
    return { took, screen };
  }

  // Real time: route, answer and Continue.
  const route = [];
  const feedback = [];
  const next = [];
  for (let r = 0; r < rounds; r++) {
    const { took } = await start_lesson(first);
    route.push(took);
    feedback.push(await timed(first, key('1'), BAR));
    const shown = await first.evaluate(() => document.querySelector('[data-exercise-id]').dataset.exerciseId);
    next.push(
      await timed(
        first,
        key('Enter'),
        `!${BAR} && document.querySelector('[data-exercise-id]')?.dataset.exerciseId !== arg`,
        shown,
      ),
    );
  }
  await first.close();

  // Whole lessons under the page clock, which runs the 30 s speed round through at once.
  const ending = [];
  const page = await open({ clock: true });
  for (let r = 0; r < full_rounds; r++) {
    let { screen } = await start_lesson(page);
    for (;;) {
      await answer(page, screen, {});
      if (screen.kind !== 'intro') {
        await bar(page).waitFor();
        if (screen.kind === 'speed') break;
        await page.keyboard.press('Enter');
        await bar(page).waitFor({ state: 'detached' });
      }
      screen = await next_screen(page, screen.id);
    }
    const started = Date.now();
    await page.keyboard.press('Enter');
    await page.getByTestId('lesson-end').waitFor();
    for (;;) {
      const rows = await app.ipc('plugin:sql|select', { db: DB, query: 'SELECT 1 FROM lesson_progress', values: [] });
      if (JSON.parse(rows.body).length) break;
    }
    ending.push(Date.now() - started);
  }
  console.log(`route to the first exercise painted: ${summary(route)}`);
  console.log(`answer key to the feedback bar painted: ${summary(feedback)}`);
  console.log(`Continue to the next exercise painted: ${summary(next)}`);
  if (ending.length) console.log(`last Continue to the end screen, progress written: ${summary(ending)}`);
} finally {
  await app.stop();
  double.child.kill('SIGTERM');
}
