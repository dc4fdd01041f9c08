// Run by hand: `npx vitest bench apply` in web/. Applying one phone-sync reply of 500 cards to
// a library of 10,000 words and 20,000 cards with sync on (sql.js on the real schema, so slower than
// the program's SQLite): updates of stored cards, and new cards.
import { bench, describe } from 'vitest';
import { fake_shell, install_shell } from '../../web/src/bridge/fake_shell';
import { sql_js_service } from '../../web/src/db/testing/sql_js_service';
import { apply_remote_changes } from '../../web/src/engine/sync/apply';
import { new_run_context } from '../../web/src/engine/sync/records';

const WORDS = 10_000;
const service = await sql_js_service();
const fake = fake_shell('main');
install_shell(fake);
fake.answer = (cmd, args) => service.answer(cmd, args);
await service.answer('plugin:sql|load', { db: 'sqlite:vorn.db' });
service.db.run('BEGIN');
for (let i = 0; i < WORDS; i++) {
  service.db.run('INSERT INTO items (id, lang, term, term_norm, created_at, updated_at) VALUES (?, ?, ?, ?, 1, 1)', [
    `w${i}`,
    'es',
    `palabra${i}`,
    `palabra${i}`,
  ]);
  for (const template of ['recognition', 'recall']) {
    service.db.run('INSERT INTO cards (id, item_id, template, due) VALUES (?, ?, ?, 0)', [
      `c${i}-${template}`,
      `w${i}`,
      template,
    ]);
  }
}
service.db.run(`INSERT INTO kv (key, value) VALUES ('sync_on', 'true')`);
service.db.run('COMMIT');

let round = 0;
const card = (id: string, item_id: string, template: string) => ({
  kind: 'card',
  id,
  updated_at: Date.now(),
  deleted: false,
  data: { item_id, template, due: Date.now() + round, stability: 2.5, difficulty: 5, reps: round, state: 2 },
});

describe('applying a reply', () => {
  bench(
    '500 updated cards',
    async () => {
      round++;
      const start = (round * 500) % WORDS;
      const reply = Array.from({ length: 500 }, (_, i) =>
        card(`c${start + i}-recognition`, `w${start + i}`, 'recognition'),
      );
      await apply_remote_changes(reply, new Set(), new_run_context());
    },
    { time: 6_000 },
  );
  bench(
    '500 new cards',
    async () => {
      round++;
      const start = (round * 500) % WORDS;
      const reply = Array.from({ length: 500 }, (_, i) => card(`n${round}-${i}`, `w${start + i}`, `t${round}`));
      await apply_remote_changes(reply, new Set(), new_run_context());
    },
    { time: 6_000 },
  );
});
