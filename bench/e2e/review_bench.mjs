// Answer key -> next card shown in a review session, in the desktop program (gtk backend) on Xvfb with
// openbox. Run by hand, after a build:
//   TALVENIX_BIN=build/native/talvenix node bench/e2e/review_bench.mjs [answers]
// Each card is revealed, then answered PAUSE_MS later (default 1000: a learner reads the answer first).
// Measured in the main page: from the keydown of "3" (Good) to the next card in the page, laid out, at the
// end of that task. (Animation frames are not a usable end here: WebKitGTK on Xvfb runs them only now
// and then, seconds apart.) Prints median and p95, where the time goes (key -> the grade's request
// sent, its round trip, the answer -> the next card in the page), and the IPC calls the page made per
// answer (before the next card showed, and in the half second after it).
import { Desktop, XServer, eventually, sleep } from '../../tests/e2e/gtk_harness.mjs';
import { median, p95, summary } from '../stats.mjs';

const ANSWERS = Number(process.argv[2] ?? 50);
const CARDS = ANSWERS + 1;
const DAY = 86_400_000;
const mean = (values) => values.reduce((a, b) => a + b, 0) / values.length;

const server = new XServer();
await server.start();
const app = new Desktop(server);
const phase = (text) => console.error(`${new Date().toISOString().slice(11, 23)} ${text}`);
try {
  await app.start({ settings: { onboarded: true, targetLang: 'ja' } });
  await app.evaluate(
    'main',
    async ({ cards, day }) => {
      const sql = (query, values = []) =>
        window.__VORN__.invoke('plugin:sql|execute', { db: 'sqlite:vorn.db', query, values });
      await window.__VORN__.invoke('plugin:sql|load', { db: 'sqlite:vorn.db' });
      const now = Date.now();
      const items = [];
      const cards_ = [];
      const values = [];
      const next = () => `$${values.length}`;
      for (let i = 0; i < cards; i++) {
        const v = (x) => (values.push(x), next());
        items.push(
          `(${v(`i${i}`)}, 'ja', ${v(`言葉${i}`)}, ${v(`言葉${i}`)}, ${v(`word ${i}`)}, ${v(`これは言葉${i}です。`)}, 'Star Quest', ${v(now - 10 * day)}, ${v(now - 10 * day)})`,
        );
        cards_.push(
          `(${v(`c${i}`)}, ${v(`i${i}`)}, 'recognition', ${v(now - day - (cards - i) * 60_000)}, 4, 5, 3, 4, 0, 3, 0, 2, ${v(now - 5 * day)}, 0)`,
        );
      }
      await sql(
        `INSERT INTO items (id, lang, term, term_norm, meaning, context, source, created_at, updated_at) VALUES ${items.join(', ')};
         INSERT INTO cards (id, item_id, template, due, stability, difficulty, elapsed_days, scheduled_days,
           learning_steps, reps, lapses, state, last_review, suspended) VALUES ${cards_.join(', ')}`,
        values,
      );
    },
    { cards: CARDS, day: DAY },
  );

  phase('seeded');
  // Into a session; every IPC call of the page is counted from here on.
  await app.evaluate('main', () => {
    // The bridge is frozen; its requests go through fetch.
    const fetch_ = window.fetch.bind(window);
    window.__calls = [];
    window.fetch = (url, ...rest) => {
      const call = { cmd: decodeURIComponent(String(url).split('/').pop()), at: performance.now(), ms: NaN };
      window.__calls.push(call);
      return fetch_(url, ...rest).finally(() => (call.ms = performance.now() - call.at));
    };
    location.hash = '#/review';
  });
  await eventually(
    () =>
      app.evaluate('main', () => {
        const start = [...document.querySelectorAll('button')].find((b) => b.textContent.includes('Start review'));
        start?.click();
        return !!start;
      }),
    { what: 'start button' },
  );

  phase('session started');
  const samples = [];
  const before = [];
  const executes = [];
  const sent = [];
  const rendered = [];
  const after = [];
  for (let i = 0; i < ANSWERS; i++) {
    const position = (n) => `${n}/${CARDS}`;
    await eventually(
      () =>
        app.evaluate(
          'main',
          (text) => document.querySelector('[data-testid="review-position"]')?.textContent === text,
          position(i + 1),
        ),
      { what: `card ${i + 1}`, every: 10 },
    );
    await sleep(150);
    await app.evaluate('main', () => window.dispatchEvent(new KeyboardEvent('keydown', { key: ' ', bubbles: true })));
    await eventually(() => app.evaluate('main', () => !!document.querySelector('[data-testid="review-meaning"]')), {
      what: 'answer shown',
      every: 10,
    });
    await sleep(Number(process.env.PAUSE_MS ?? 1000));
    const sample = await app.evaluate(
      'main',
      (next) =>
        new Promise((resolve) => {
          const shown = () => document.querySelector('[data-testid="review-position"]')?.textContent === next;
          const observer = new MutationObserver(() => {
            if (!shown()) return;
            const at_dom = performance.now();
            observer.disconnect();
            // Laid out and the task over: what is left is the paint itself.
            document.querySelector('[data-testid="review-card"]')?.getBoundingClientRect();
            setTimeout(() => {
              const ms = performance.now() - t0;
              const calls = window.__calls.filter((c) => c.at >= t0);
              const execute = calls.find((c) => c.cmd === 'plugin:sql|execute');
              resolve({
                ms,
                t0,
                calls: calls.length,
                execute: execute?.ms,
                sent: execute ? execute.at - t0 : NaN,
                in_dom: at_dom - t0,
              });
            });
          });
          observer.observe(document.body, { subtree: true, childList: true, characterData: true });
          setTimeout(() => {
            const text = document.querySelector('[data-testid="review-position"]')?.textContent;
            resolve({ failed: `still at ${text}: ${document.body.innerText.slice(-300)}` });
          }, 10_000);
          const t0 = performance.now();
          window.dispatchEvent(new KeyboardEvent('keydown', { key: '3', bubbles: true }));
        }),
      position(i + 2),
    );
    if (sample.failed) throw new Error(`answer ${i + 1} did not show the next card: ${sample.failed}`);
    samples.push(sample.ms);
    before.push(sample.calls);
    executes.push(sample.execute);
    sent.push(sample.sent);
    rendered.push(sample.in_dom - sample.sent - sample.execute);
    await sleep(500);
    after.push(
      await app.evaluate('main', (t0) => window.__calls.filter((c) => c.at >= t0).length, sample.t0 + sample.ms),
    );
  }
  console.log(`answer key -> next card shown (gtk): ${summary(samples)}`);
  const split = (label, values) => `${label} ${median(values).toFixed(1)} (p95 ${p95(values).toFixed(1)})`;
  console.log(
    `where it goes, median ms: ${split('key -> grade sent', sent)}, ${split('its round trip', executes)}, ` +
      `${split('answer -> next card in the page', rendered)}`,
  );
  console.log(
    `IPC calls per answer: ${mean(before).toFixed(1)} before the next card, ${mean(after).toFixed(1)} in the 0.5 s after`,
  );
  const kinds = await app.evaluate('main', () => {
    const counts = {};
    for (const c of window.__calls) counts[c.cmd] = (counts[c.cmd] ?? 0) + 1;
    return counts;
  });
  console.log(`IPC calls over the session: ${JSON.stringify(kinds)}`);
} finally {
  await app.stop();
  await server.stop();
}
