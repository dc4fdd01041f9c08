// Run by hand: `npx vitest bench lessons` in web/. Loading one lesson of a 40,000-word deck
// (sql.js on the real schema, so slower than the program's SQLite) and planning an 8-word lesson.
import { bench, describe } from 'vitest';
import { fake_shell, install_shell } from '../../web/src/bridge/fake_shell';
import { sql_js_service } from '../../web/src/db/testing/sql_js_service';
import { plan_lesson } from '../../web/src/engine/exercises';
import type { Item } from '../../web/src/engine/items';
import { load_lesson } from '../../web/src/engine/lessons';

const WORDS = 40_000;
const service = await sql_js_service();
const fake = fake_shell('main');
install_shell(fake);
fake.answer = (cmd, args) => service.answer(cmd, args);
await service.answer('plugin:sql|load', { db: 'sqlite:vorn.db' });
service.db.run("INSERT INTO decks (id, name, lang, created_at, updated_at) VALUES ('big', 'Big', 'es', 1, 1)");
service.db.run('BEGIN');
for (let i = 0; i < WORDS; i++) {
  service.db.run(
    'INSERT INTO items (id, lang, term, term_norm, meaning, created_at, updated_at) VALUES (?, ?, ?, ?, ?, 1, 1)',
    [`w${i}`, 'es', `palabra${i}`, `palabra${i}`, `meaning ${i}`],
  );
  service.db.run("INSERT INTO deck_items (deck_id, item_id, added_at) VALUES ('big', ?, ?)", [`w${i}`, i]);
}
service.db.run(
  "INSERT INTO lesson_progress (deck_id, lesson, completed_at, best_score, attempts) VALUES ('big', 2499, 1, 90, 1)",
);
service.db.run('COMMIT');

const lesson = await load_lesson('big', 2500, 'es');
if (!lesson.ok) throw new Error(`the benchmark lesson did not load: ${lesson.reason}`);
const { items, pool } = lesson;

describe('lessons', () => {
  bench('load_lesson, 40,000-word deck', async () => {
    await load_lesson('big', 2500, 'es');
  });
  bench('plan_lesson, 8 words with a 44-word pool', () => {
    plan_lesson(items as Item[], null, { pool });
  });
});
