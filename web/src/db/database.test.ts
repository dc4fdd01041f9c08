import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fake_shell, install_shell, type FakeShell } from '../bridge/fake_shell';
import { sql_js_service, type SqlJsService } from './testing/sql_js_service';

// open_db keeps its handle for the page's life: every test gets a fresh page.
async function fresh_page() {
  vi.resetModules();
  return import('./database');
}

let fake: FakeShell;
let service: SqlJsService;

beforeEach(async () => {
  service = await sql_js_service();
  fake = fake_shell('main');
  fake.answer = service.answer;
  install_shell(fake);
});

afterEach(() => install_shell());

describe('open_db', () => {
  it('loads once, then sends each pragma as its own statement, however many callers race', async () => {
    const { open_db, db_select } = await fresh_page();
    const handles = await Promise.all([open_db(), open_db(), db_select('SELECT 1 AS one'), open_db()]);
    expect(handles[0]).toBe('sqlite:vorn.db');
    expect(handles[2]).toEqual([{ one: 1 }]);
    expect(fake.calls.slice(0, 3).map((c) => [c.cmd, (c.args as { query?: string }).query])).toEqual([
      ['plugin:sql|load', undefined],
      ['plugin:sql|execute', 'PRAGMA foreign_keys = ON'],
      ['plugin:sql|execute', 'PRAGMA busy_timeout = 4000'],
    ]);
    expect(service.calls.load).toBe(1);
  });

  it('keeps working when a pragma is refused', async () => {
    fake.answer = (cmd, args) =>
      (args as { query?: string }).query?.startsWith('PRAGMA')
        ? Promise.reject('not allowed')
        : service.answer(cmd, args);
    const { db_select_one } = await fresh_page();
    await expect(db_select_one('SELECT 2 AS two')).resolves.toEqual({ two: 2 });
  });

  it('keeps a failed load: every later query rejects with the same text and nothing retries', async () => {
    fake.answer = (cmd, args) =>
      cmd === 'plugin:sql|load' ? Promise.reject('migration 2 "sync" failed: boom') : service.answer(cmd, args);
    const { db_select, db_execute, kv_get } = await fresh_page();
    await expect(db_select('SELECT 1')).rejects.toMatchObject({ text: 'migration 2 "sync" failed: boom' });
    await expect(db_execute('DELETE FROM kv')).rejects.toMatchObject({ text: 'migration 2 "sync" failed: boom' });
    await expect(kv_get('k', 1)).rejects.toMatchObject({ text: 'migration 2 "sync" failed: boom' });
    expect(fake.calls.filter((c) => c.cmd === 'plugin:sql|load')).toHaveLength(1);
  });
});

describe('queries on the real schema', () => {
  const item = (id: string, term: string, now = 1_767_225_600_000) => [id, 'ja', term, term, now, now];
  const INSERT_ITEM =
    'INSERT INTO items (id, lang, term, term_norm, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $6)';

  it('binds $n by name, so a statement may use its values out of order and twice', async () => {
    const { db_select_one } = await fresh_page();
    await expect(db_select_one('SELECT $2 AS b, $1 AS a, $2 AS again', [1, 2])).resolves.toEqual({
      b: 2,
      a: 1,
      again: 2,
    });
    await expect(db_select_one('SELECT $3 AS c', [1, 2])).rejects.toMatchObject({ text: expect.stringMatching(/\$3/) });
  });

  it('writes and reads rows keyed by column name, with the counts of execute', async () => {
    const { db_execute, db_select, db_select_one } = await fresh_page();
    await expect(db_execute(INSERT_ITEM, item('i1', '猫'))).resolves.toEqual({ rowsAffected: 1, lastInsertId: 1 });
    await db_execute(INSERT_ITEM, item('i2', '犬'));
    const changed = await db_execute('UPDATE items SET status = $1 WHERE lang = $2', ['known', 'ja']);
    expect(changed.rowsAffected).toBe(2);

    const rows = await db_select<{ id: string; status: string; forms: string; created_at: number }>(
      'SELECT id, status, forms, created_at FROM items ORDER BY id',
    );
    expect(rows).toEqual([
      { id: 'i1', status: 'known', forms: '[]', created_at: 1_767_225_600_000 },
      { id: 'i2', status: 'known', forms: '[]', created_at: 1_767_225_600_000 },
    ]);
    await expect(db_select_one('SELECT id FROM items WHERE id = $1', ['none'])).resolves.toBeUndefined();
    // Epoch milliseconds must be stored as integers, or comparisons with integer columns go wrong.
    await expect(db_select_one("SELECT typeof(created_at) AS t FROM items WHERE id = 'i1'")).resolves.toEqual({
      t: 'integer',
    });
  });

  it('rejects with the SQLite error text', async () => {
    const { db_execute } = await fresh_page();
    await db_execute(INSERT_ITEM, item('i1', '猫'));
    await expect(db_execute(INSERT_ITEM, item('i2', '猫'))).rejects.toMatchObject({
      text: expect.stringMatching(/UNIQUE constraint failed/),
    });
    await expect(db_execute('SELEC 1')).rejects.toMatchObject({ text: expect.stringMatching(/syntax error/) });
  });

  it('has foreign keys on, so deleting an item removes its cards and deck membership', async () => {
    const { db_execute, db_select } = await fresh_page();
    await db_execute(INSERT_ITEM, item('i1', '猫'));
    await db_execute("INSERT INTO cards (id, item_id, due) VALUES ('c1', 'i1', 0)");
    await db_execute("INSERT INTO decks (id, name, created_at, updated_at) VALUES ('d1', 'Cats', 0, 0)");
    await db_execute("INSERT INTO deck_items (deck_id, item_id, added_at) VALUES ('d1', 'i1', 0)");
    await db_execute('DELETE FROM items WHERE id = $1', ['i1']);
    expect(await db_select('SELECT id FROM cards')).toEqual([]);
    expect(await db_select('SELECT item_id FROM deck_items')).toEqual([]);
  });
});

describe('kv', () => {
  it('round-trips JSON values and overwrites', async () => {
    const { kv_get, kv_set } = await fresh_page();
    await kv_set('translator.history', [{ text: 'a' }]);
    await kv_set('sync_state', { userId: 'u', cursor: null });
    await kv_set('sync_state', { userId: 'u', cursor: 'c2' });
    expect(await kv_get('translator.history', [])).toEqual([{ text: 'a' }]);
    expect(await kv_get('sync_state', null)).toEqual({ userId: 'u', cursor: 'c2' });
  });

  it.each([
    ['an absent key', null],
    ['a NULL value', 'NULL'],
    ['unreadable text', "'{broken'"],
  ])('gives the fallback for %s', async (_, stored) => {
    const { kv_get, db_execute } = await fresh_page();
    if (stored) await db_execute(`INSERT INTO kv (key, value) VALUES ('k', ${stored})`);
    expect(await kv_get('k', 'fallback')).toBe('fallback');
  });
});
