// The outbox of rows changed since the last push: reading a batch to send, clearing what was sent,
// putting rows back, and the first run's seeding and the reset that turns sync off locally.
import { db_execute, db_select, db_select_one, kv_set, placeholders } from '../../db/database';
import type { SqlRow } from '../../bridge/services';
import { sync_constants } from './constants';
import {
  SYNC_KINDS,
  TABLE_OF,
  json_bytes,
  record_data,
  type OutboxRow,
  type SyncChange,
  type SyncKind,
  type SyncRunContext,
  type SyncTable,
} from './records';

function chunks<T>(list: readonly T[], size: number): T[][] {
  const out: T[][] = [];
  for (let i = 0; i < list.length; i += size) out.push(list.slice(i, i + size));
  return out;
}

/** "($1, $2, $3), ($4, $5, $6), …": `rows` groups of `width` numbered placeholders. */
export function value_groups(rows: number, width: number, cast?: (n: number, column: number) => string): string {
  return Array.from({ length: rows }, (_, r) => {
    const cells = Array.from({ length: width }, (_, c) => {
      const n = r * width + c + 1;
      return cast ? cast(n, c) : `$${n}`;
    });
    return `(${cells.join(', ')})`;
  }).join(', ');
}

/** Runs `prefix (…ids)` over the distinct ids, a bounded run of ids per query, and joins the rows. */
export async function select_in_chunks<T = SqlRow>(prefix: string, ids: readonly string[]): Promise<T[]> {
  const rows: T[] = [];
  for (const run of chunks([...new Set(ids)], sync_constants.ids_per_query)) {
    rows.push(...(await db_select<T>(`${prefix} (${placeholders(run.length)})`, run)));
  }
  return rows;
}

export async function delete_by_ids(table: SyncTable, ids: readonly string[]): Promise<void> {
  for (const run of chunks(ids, sync_constants.ids_per_query)) {
    await db_execute(`DELETE FROM ${table} WHERE id IN (${placeholders(run.length)})`, run);
  }
}

/**
 * The next records to send, words before cards before reviews, oldest first, and the outbox rows they
 * cover. The first record always goes; later ones stop at the byte budget. A row too large to send
 * is taken without being sent, so it cannot hold the outbox up.
 */
export async function read_push_batch(): Promise<{ changes: SyncChange[]; taken: OutboxRow[] }> {
  const queued = await db_select<OutboxRow>(
    `SELECT kind, id, updated_at FROM sync_outbox
     ORDER BY CASE kind WHEN 'item' THEN 0 WHEN 'card' THEN 1 ELSE 2 END, updated_at LIMIT $1`,
    [sync_constants.push_rows],
  );
  const stored = new Map<string, Record<string, unknown>>();
  for (const kind of SYNC_KINDS) {
    const ids = queued.filter((row) => row.kind === kind).map((row) => row.id);
    if (ids.length === 0) continue;
    const rows = await select_in_chunks<Record<string, unknown>>(`SELECT * FROM ${TABLE_OF[kind]} WHERE id IN`, ids);
    for (const row of rows) stored.set(`${kind}|${String(row.id)}`, row);
  }

  const changes: SyncChange[] = [];
  const taken: OutboxRow[] = [];
  let bytes = 0;
  for (const entry of queued) {
    const row = stored.get(`${entry.kind}|${entry.id}`);
    const data = row ? record_data(entry.kind, row) : null;
    if (data === undefined) {
      console.warn('sync: a record is too large to sync, skipped', entry.kind, entry.id);
      taken.push(entry);
      continue;
    }
    const change: SyncChange = {
      kind: entry.kind,
      id: entry.id,
      updated_at: entry.updated_at,
      deleted: row === undefined,
      data,
    };
    const size = json_bytes(change);
    if (changes.length > 0 && bytes + size > sync_constants.push_bytes) break;
    bytes += size;
    changes.push(change);
    taken.push(entry);
  }
  return { changes, taken };
}

/** Removes sent rows by exact kind, id and time: a row changed again meanwhile stays queued. */
export async function clear_sent(rows: readonly OutboxRow[]): Promise<void> {
  for (const run of chunks(rows, sync_constants.outbox_rows_per_statement)) {
    const values = run.flatMap((row) => [row.kind, row.id, row.updated_at]);
    const groups = value_groups(run.length, 3, (n, column) => (column === 2 ? `CAST($${n} AS INTEGER)` : `$${n}`));
    await db_execute(`DELETE FROM sync_outbox WHERE (kind, id, updated_at) IN (VALUES ${groups})`, values);
  }
}

/**
 * Puts rows (back) into the outbox, newer than `after` (a time, as a number or its text), so the service learns of a change made while
 * applying. A row goes back at most twice per run, so two devices that keep disagreeing cannot loop.
 */
export async function requeue(
  ctx: SyncRunContext,
  kind: SyncKind,
  ids: readonly string[],
  after: unknown = 0,
): Promise<void> {
  // The service may send its times as text: "1700…" + 1 would be a time ten times too late.
  const time = Math.max(Date.now(), (Number(after) || 0) + 1);
  const kept: string[] = [];
  for (const id of ids) {
    const key = `${kind}|${id}`;
    const count = ctx.queued.get(key) ?? 0;
    ctx.queued.set(key, count + 1);
    if (count < sync_constants.requeue_per_run) kept.push(id);
  }
  for (const run of chunks(kept, sync_constants.outbox_rows_per_statement)) {
    await db_execute(
      `INSERT INTO sync_outbox (kind, id, updated_at) VALUES ${value_groups(run.length, 3)}
       ON CONFLICT (kind, id) DO UPDATE SET updated_at = MAX(updated_at, excluded.updated_at)`,
      run.flatMap((id) => [kind, id, time]),
    );
  }
}

/** Arms the triggers, then queues every word, card and review for the first push. */
export async function seed_outbox(): Promise<void> {
  await kv_set('sync_on', true);
  await db_execute("INSERT OR IGNORE INTO sync_outbox (kind, id, updated_at) SELECT 'item', id, updated_at FROM items");
  await db_execute(
    "INSERT OR IGNORE INTO sync_outbox (kind, id, updated_at) SELECT 'card', id, COALESCE(last_review, 0) FROM cards",
  );
  await db_execute(
    "INSERT OR IGNORE INTO sync_outbox (kind, id, updated_at) SELECT 'review', id, reviewed_at FROM reviews",
  );
}

/** Disarms the triggers and forgets the user, the cursor and everything queued. */
export async function reset_sync_state(): Promise<void> {
  await db_execute('DELETE FROM kv WHERE key IN ($1, $2)', ['sync_on', 'sync_state']);
  await db_execute('DELETE FROM sync_outbox');
}

/** Whether any change still waits to be sent. */
export async function outbox_has_rows(): Promise<boolean> {
  return !!(await db_select_one('SELECT 1 AS x FROM sync_outbox LIMIT 1'));
}

/** Drops the pending deletion of the server copy once it was sent. */
export async function forget_server_wipe(): Promise<void> {
  await db_execute('DELETE FROM kv WHERE key = $1', ['sync_wipe']);
}
