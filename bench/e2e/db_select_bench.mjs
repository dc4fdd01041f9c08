// Time of a 200-row `select` through IPC as a page makes it, run by hand (not a test):
//   TALVENIX_BIN=build/native/talvenix node bench/e2e/db_select_bench.mjs [rounds] [http|gtk]
// `http`: the loopback backend with the main page in headless Chromium; `gtk`: the desktop program
// under Xvfb with the page in WebKitGTK. Either way the page calls the SQL service as its database
// layer does (fetch, native SQLite, JSON both ways); a one-row select shows the fixed cost.
import { PAGES, Talvenix } from '../../tests/e2e/harness.mjs';
import { summary } from '../stats.mjs';

const rounds = Number(process.argv[2] ?? 300);
const backend = process.argv[3] ?? 'http';

const stats = (values) => summary(values, { digits: 2 });

// Runs in the page.
async function measure(rounds) {
  const db = 'sqlite:vorn.db';
  const invoke = window.__VORN__.invoke;
  await invoke('plugin:sql|load', { db });
  const now = Date.now();
  for (let i = 0; i < 200; i++) {
    await invoke('plugin:sql|execute', {
      db,
      query: `INSERT INTO items (id, lang, kind, term, term_norm, reading, meaning, forms, data, context, source,
                                 created_at, updated_at)
              VALUES ($1, 'ja', 'word', $2, $2, $3, $4, $5, $6, $7, 'Game', $8, $8)`,
      values: [
        crypto.randomUUID(),
        `単語${i}`,
        `たんご${i}`,
        `word number ${i}`,
        JSON.stringify([`単語${i}`]),
        JSON.stringify({ gloss: `word ${i}`, examples: [{ t: `これは単語${i}です。`, tr: `This is word ${i}.` }] }),
        `ゲームの中で単語${i}を見つけた。`,
        now + i,
      ],
    });
  }
  const select = (query) => invoke('plugin:sql|select', { db, query, values: [] });
  const query = 'SELECT * FROM items ORDER BY created_at DESC LIMIT 200';
  const first = await select(query);
  if (first.length !== 200) throw new Error(`expected 200 rows, got ${first.length}`);
  for (let i = 0; i < 20; i++) await select(query); // warm up
  const time = async (read) => {
    const times = [];
    for (let i = 0; i < rounds; i++) {
      const start = performance.now();
      await read();
      times.push(performance.now() - start);
    }
    return times;
  };
  const one = await time(() => select('SELECT 1 AS one'));
  const rows = await time(() => select(query));
  return { one, rows, bytes: JSON.stringify(first).length };
}

let result;
if (backend === 'gtk') {
  const { Desktop, XServer, make_folders } = await import('../../tests/e2e/gtk_harness.mjs');
  const server = new XServer();
  await server.start();
  const app = new Desktop(server);
  try {
    await app.start({ folders: await make_folders('talvenix-bench-') });
    result = await app.evaluate('main', measure, rounds);
  } finally {
    await app.stop();
    await server.stop();
  }
} else {
  const app = new Talvenix();
  await app.start();
  try {
    const page = await app.open(PAGES.main);
    result = await page.evaluate(measure, rounds);
  } finally {
    await app.stop();
  }
}
console.log(`${backend}: select of 200 rows (${(result.bytes / 1024).toFixed(1)} KiB of JSON): ${stats(result.rows)}`);
console.log(`${backend}: select of 1 row:                                ${stats(result.one)}`);
