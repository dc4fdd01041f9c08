// The page's handle on the library database and the three query helpers every repository uses.
// Parameters are positional, written $1, $2, ... in the SQL text; every value from data is bound.
import { create } from 'zustand';
import { coded_failure } from '../bridge/errors';
import { sql_execute, sql_load, sql_select, sql_set_aside, type SqlRow, type SqlValue } from '../bridge/services';
import { json_parse, json_str } from './values';

export const LIBRARY_DB = 'sqlite:vorn.db';

export type Params = readonly SqlValue[];

export interface ExecuteResult {
  rowsAffected: number;
  lastInsertId: number;
}

let handle: Promise<string> | undefined;

/** A library file the program found damaged: where it is, the name it is to be kept under, what is wrong. */
export interface LibraryDamage {
  file: string;
  asideAs: string;
  detail: string;
}

/** Set while the library file is damaged, so the window can say so instead of showing an empty library. */
export const LibraryHealth = create<{ damage: LibraryDamage | null }>(() => ({ damage: null }));

function damage_of(error: unknown): LibraryDamage | null {
  const coded = coded_failure(error);
  if (coded?.code !== 'library_damaged') return null;
  try {
    const reason = JSON.parse(coded.reason) as Partial<LibraryDamage>;
    return {
      file: String(reason.file ?? ''),
      asideAs: String(reason.asideAs ?? ''),
      detail: String(reason.detail ?? ''),
    };
  } catch {
    return { file: '', asideAs: '', detail: coded.reason };
  }
}

/**
 * Moves the damaged library aside so the next load starts a new one; answers where the file went. The
 * page reloads after it: every view it holds read from the damaged file.
 */
export async function set_damaged_library_aside(): Promise<string> {
  const aside = await sql_set_aside(LIBRARY_DB);
  handle = undefined;
  LibraryHealth.setState({ damage: null });
  return aside;
}

/**
 * The page's database, loaded on first use and kept for the page's life. A failed load is kept too:
 * every later query rejects with the same error and nothing retries, except for a damaged library,
 * which loads again once it was set aside.
 */
export function open_db(): Promise<string> {
  handle ??= (async () => {
    const db = await sql_load(LIBRARY_DB).catch((error: unknown) => {
      const damage = damage_of(error);
      if (damage) {
        handle = undefined;
        LibraryHealth.setState({ damage });
      }
      throw error;
    });
    // Per connection, so each page sends them itself; a database that refuses them still works. Sent
    // together: the page's first read waits for both, at start-up, when every round trip counts.
    await Promise.all(
      ['PRAGMA foreign_keys = ON', 'PRAGMA busy_timeout = 4000'].map((pragma) =>
        sql_execute(db, pragma).catch(() => {}),
      ),
    );
    return db;
  })();
  return handle;
}

export async function db_select<T = SqlRow>(sql: string, params: Params = []): Promise<T[]> {
  return (await sql_select(await open_db(), sql, params)) as T[];
}

export async function db_select_one<T = SqlRow>(sql: string, params: Params = []): Promise<T | undefined> {
  const rows = await db_select<T>(sql, params);
  return rows[0];
}

export async function db_execute(sql: string, params: Params = []): Promise<ExecuteResult> {
  const [rowsAffected, lastInsertId] = await sql_execute(await open_db(), sql, params);
  return { rowsAffected, lastInsertId };
}

/** A small key-value store beside the tables; the fallback when the key is absent or unreadable. */
export async function kv_get<T>(key: string, fallback: T): Promise<T> {
  const row = await db_select_one<{ value: string | null }>('SELECT value FROM kv WHERE key = $1', [key]);
  return row ? json_parse(row.value, fallback) : fallback;
}

/** Stores a value under a key. Announces no change: nothing lists these values live. */
export async function kv_set(key: string, value: unknown): Promise<void> {
  await db_execute('INSERT OR REPLACE INTO kv (key, value) VALUES ($1, $2)', [key, json_str(value)]);
}

/** "$first,$first+1,..." for a list of values bound one per placeholder. */
export function placeholders(count: number, first = 1): string {
  return Array.from({ length: count }, (_, i) => `$${first + i}`).join(',');
}
