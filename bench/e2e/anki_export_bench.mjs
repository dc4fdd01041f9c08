// Time of "Send to Anki" for a deck of 1,000 words, run by hand (not a test):
//   TALVENIX_BIN=build/native/talvenix node bench/e2e/anki_export_bench.mjs [rounds]
// In the http backend with headless Chromium, against the AnkiConnect double (emptied before each round):
// from the call of the page's send until its final toast, and the number of requests AnkiConnect got.
import { summary } from '../stats.mjs';
import { PAGES, Talvenix, double_control, start_double } from '../../tests/e2e/harness.mjs';

const rounds = Number(process.argv[2] ?? 9);
const WORDS = 1_000;

const double = await start_double();
const app = new Talvenix();
await app.start();
try {
  const db = 'sqlite:vorn.db';
  const sql = async (query, values = []) => {
    const reply = await app.ipc('plugin:sql|execute', { db, query, values });
    if (reply.status !== 200) throw new Error(reply.body);
  };
  await app.ipc('plugin:sql|load', { db });
  await app.ipc('settings_set', {
    patch: { onboarded: true, targetLang: 'ja', anki: { url: `http://127.0.0.1:${double.ports.anki}` } },
  });
  await sql(`INSERT INTO decks (id, name, lang, created_at, updated_at) VALUES ('bench', 'Bench', 'ja', 1, 1)`);
  await sql(
    `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${WORDS - 1})
     INSERT INTO items (id, lang, term, term_norm, reading, meaning, context, created_at, updated_at)
     SELECT 'w' || i, 'ja', '語' || i, '語' || i, 'ご' || i, 'word <' || i || '> & more', '例文' || i, i, i FROM n`,
  );
  await sql(`INSERT INTO deck_items (deck_id, item_id, added_at) SELECT 'bench', id, 1 FROM items`);

  const page = await app.open_with_hook(PAGES.main);
  const times = [];
  let requests = 0;
  for (let round = 0; round < rounds; round++) {
    await double_control(double.ports, 'reset', {}, 'anki');
    times.push(
      await page.evaluate(async () => {
        const start = performance.now();
        await window.__vorn_test__.anki.send_deck_to_anki({ id: 'bench', name: 'Bench' });
        return performance.now() - start;
      }),
    );
    requests = (await double_control(double.ports, 'requests', undefined, 'anki')).length;
    const { decks } = await double_control(double.ports, 'anki', undefined, 'anki');
    if (decks['Talvenix::Bench']?.length !== WORDS)
      throw new Error(`Anki got ${decks['Talvenix::Bench']?.length} notes`);
  }
  console.log(`Send to Anki, ${WORDS} words: ${summary(times)}; ${requests} requests a send`);
} finally {
  await app.stop();
  double.child.kill('SIGTERM');
}
