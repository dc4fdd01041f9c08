// Writes what the service sent into the library: words, then cards, then reviews. Beyond last write
// wins it settles the same word saved on two devices, two cards for one word and template, cards
// that come before their word, and the reviews and deck links those decisions move.
import { db_execute, db_select } from '../../db/database';
import { sync_constants } from './constants';
import { clear_sent, delete_by_ids, requeue, select_in_chunks, value_groups } from './outbox';
import {
  CARD_COLUMNS,
  ITEM_COLUMNS,
  LOCAL_ITEM_COLUMNS,
  REVIEW_COLUMNS,
  change_key,
  row_from_change,
  type OutboxRow,
  type SqlScalar,
  type SyncChange,
  type SyncRow,
  type SyncRunContext,
} from './records';

const names = (columns: readonly { name: string }[]) => columns.map((c) => c.name);
const ITEM_NAMES = names(ITEM_COLUMNS);
const CARD_NAMES = names(CARD_COLUMNS);
const REVIEW_NAMES = names(REVIEW_COLUMNS);

function upsert_sql(table: string, columns: readonly string[], rows: number, update: readonly string[]): string {
  const conflict = update.length
    ? `DO UPDATE SET ${update.map((c) => `${c} = excluded.${c}`).join(', ')}`
    : 'DO NOTHING';
  return `INSERT INTO ${table} (${columns.join(', ')}) VALUES ${value_groups(rows, columns.length)} ON CONFLICT(id) ${conflict}`;
}

/**
 * Inserts or updates rows by id, as many per statement as 900 bound values allow. When a statement
 * fails its rows are written one by one, and a row that still fails is logged and skipped.
 * `columns` and `update` must come from the fixed column lists.
 */
export async function upsert_rows(
  table: 'items' | 'cards' | 'reviews',
  columns: readonly string[],
  rows: readonly SyncRow[],
  update: readonly string[] = columns.filter((c) => c !== 'id'),
): Promise<void> {
  const per = Math.max(1, Math.floor(sync_constants.max_binds / columns.length));
  const values_of = (run: readonly SyncRow[]) => run.flatMap((row) => columns.map((c) => row[c] ?? null));
  const write_alone = async (row: SyncRow) => {
    try {
      await db_execute(upsert_sql(table, columns, 1, update), values_of([row]));
    } catch (error) {
      console.warn(`sync: couldn't write ${table} row`, row.id, error);
    }
  };
  for (let i = 0; i < rows.length; i += per) {
    const run = rows.slice(i, i + per);
    if (run.length === 1) {
      await write_alone(run[0]);
      continue;
    }
    try {
      await db_execute(upsert_sql(table, columns, run.length, update), values_of(run));
    } catch {
      for (const row of run) await write_alone(row);
    }
  }
}

/** Removes a word with its cards and deck links. */
export async function delete_item_locally(id: string): Promise<void> {
  await db_execute('DELETE FROM cards WHERE item_id = $1', [id]);
  await db_execute('DELETE FROM deck_items WHERE item_id = $1', [id]);
  await db_execute('DELETE FROM items WHERE id = $1', [id]);
}

interface WordStamp {
  id: string;
  created_at: unknown;
  updated_at?: unknown;
}

/** Whether copy `a` of a word is older than copy `b`; the older copy survives a merge. */
export function older_word(a: WordStamp, b: WordStamp): boolean {
  const ca = Number(a.created_at);
  const cb = Number(b.created_at);
  return ca === cb ? String(a.id) < String(b.id) : ca < cb;
}

const natural_key = (row: { [column: string]: unknown }) =>
  `${String(row.lang)}|${String(row.kind)}|${String(row.term_norm)}`;

interface LocalWord extends WordStamp {
  lang?: string;
  kind?: string;
  term_norm?: string;
  capture_id?: string | null;
  crop_path?: string | null;
  audio_path?: string | null;
}

function drop_pointing_at(map: Map<string, LocalWord>, id: string): void {
  for (const [key, word] of map) if (word.id === id) map.delete(key);
}

/** Takes a local word's place: its reviews, deck links and local picture and audio pass to `survivor`. */
async function replace_local_word(local: LocalWord, survivor: string, ctx: SyncRunContext) {
  const reviews = await db_select<{ id: string }>('SELECT id FROM reviews WHERE item_id = $1', [local.id]);
  const cards = await db_select<{ id: string }>('SELECT id FROM cards WHERE item_id = $1', [local.id]);
  const links = await db_select<{ deck_id: string; added_at: number }>(
    'SELECT deck_id, added_at FROM deck_items WHERE item_id = $1',
    [local.id],
  );
  await db_execute('UPDATE reviews SET item_id = $2 WHERE item_id = $1', [local.id, survivor]);
  await delete_item_locally(local.id);
  const after = typeof local.updated_at === 'number' ? local.updated_at : 0;
  await requeue(ctx, 'item', [local.id], after);
  await requeue(
    ctx,
    'card',
    cards.map((c) => c.id),
    after,
  );
  await requeue(
    ctx,
    'review',
    reviews.map((r) => r.id),
    after,
  );
  const carried: Record<string, SqlScalar> = {};
  for (const column of LOCAL_ITEM_COLUMNS) {
    const value = local[column];
    if (typeof value === 'string' && value !== '') carried[column] = value;
  }
  ctx.replacedBy.set(local.id, survivor);
  for (const tag of ['cards', 'reviews', 'decks'] as const) ctx.tables.add(tag);
  return { carried, links };
}

export async function apply_items(records: readonly SyncChange[], ctx: SyncRunContext): Promise<void> {
  if (records.length === 0) return;
  ctx.tables.add('items');
  const built = records.map((record) => (record.deleted ? undefined : row_from_change('item', record)));
  const norms = built.flatMap((b) => (b ? [String(b.row.term_norm)] : []));
  const locals = await select_in_chunks<LocalWord>(
    'SELECT id, lang, kind, term_norm, created_at, updated_at, capture_id, crop_path, audio_path FROM items WHERE term_norm IN',
    norms,
  );
  const by_key = new Map(locals.map((word) => [natural_key({ ...word }), word]));

  for (const [index, record] of records.entries()) {
    try {
      if (record.deleted) {
        await delete_item_locally(record.id);
        drop_pointing_at(by_key, record.id);
        ctx.tables.add('cards');
        ctx.tables.add('decks');
        continue;
      }
      const entry = built[index];
      if (!entry) {
        console.warn('sync: skipped a word without language or term', record.id);
        continue;
      }
      const { row, present } = entry;
      const id = String(row.id);
      let carried: Record<string, SqlScalar> = {};
      let links: { deck_id: string; added_at: number }[] = [];
      const local = by_key.get(natural_key(row));
      if (local && local.id !== id) {
        if (older_word(local, { id, created_at: row.created_at })) {
          // The local copy stays; the incoming id goes back to the service as a deletion.
          ctx.replacedBy.set(id, local.id);
          await requeue(ctx, 'item', [id], record.updated_at);
          continue;
        }
        ({ carried, links } = await replace_local_word(local, id, ctx));
        drop_pointing_at(by_key, local.id);
      }

      const update = present.filter((c) => c !== 'id');
      if ((update.includes('term') || update.includes('lang')) && !update.includes('term_norm')) {
        update.push('term_norm');
      }
      const carried_names = LOCAL_ITEM_COLUMNS.filter((c) => c in carried);
      await upsert_rows(
        'items',
        [...ITEM_NAMES, ...carried_names],
        [{ ...row, ...carried }],
        [...update, ...carried_names],
      );
      for (const link of links) {
        await db_execute('INSERT OR IGNORE INTO deck_items (deck_id, item_id, added_at) VALUES ($1, $2, $3)', [
          link.deck_id,
          id,
          link.added_at,
        ]);
      }
      drop_pointing_at(by_key, id);
      by_key.set(natural_key(row), { id, created_at: row.created_at, updated_at: row.updated_at });
    } catch (error) {
      console.warn("sync: couldn't apply a word", record.id, error);
    }
  }
}

interface CardHolder {
  id: string;
  /** The record, when the holder joined from this batch. */
  record?: SyncChange;
  row?: SyncRow;
}

export async function apply_cards(records: readonly SyncChange[], ctx: SyncRunContext): Promise<void> {
  if (records.length === 0) return;
  ctx.tables.add('cards');
  await delete_by_ids(
    'cards',
    records.filter((r) => r.deleted).map((r) => r.id),
  );

  const candidates: { record: SyncChange; row: SyncRow }[] = [];
  for (const record of records) {
    if (record.deleted) continue;
    const row = row_from_change('card', record)?.row;
    if (!row) continue;
    if (ctx.replacedBy.has(String(row.item_id))) {
      // Its word lost a merge: the card goes back to the service as a deletion.
      await requeue(ctx, 'card', [String(row.id)], record.updated_at);
      continue;
    }
    candidates.push({ record, row });
  }

  const item_ids = candidates.map((c) => String(c.row.item_id));
  const stored_words = new Set(
    (await select_in_chunks<{ id: string }>('SELECT id FROM items WHERE id IN', item_ids)).map((w) => w.id),
  );
  const ready = candidates.filter((c) => {
    if (stored_words.has(String(c.row.item_id))) return true;
    ctx.waiting.push(c.record);
    return false;
  });

  const holders = new Map<string, CardHolder>();
  const stored_cards = await select_in_chunks<{ id: string; item_id: string; template: string }>(
    'SELECT id, item_id, template FROM cards WHERE item_id IN',
    ready.map((c) => String(c.row.item_id)),
  );
  for (const card of stored_cards) holders.set(`${card.item_id}|${card.template}`, { id: card.id });

  const batch = new Map<string, CardHolder>();
  const doomed: string[] = [];
  for (const { record, row } of ready) {
    const id = String(row.id);
    const key = `${String(row.item_id)}|${String(row.template)}`;
    const holder = holders.get(key);
    if (holder && holder.id !== id) {
      if (holder.id < id) {
        await requeue(ctx, 'card', [id], record.updated_at);
        continue;
      }
      if (holder.record) batch.delete(holder.id);
      else doomed.push(holder.id);
      await requeue(ctx, 'card', [holder.id], holder.record?.updated_at ?? 0);
    }
    const mine = { id, record, row };
    holders.set(key, mine);
    batch.set(id, mine);
  }
  await delete_by_ids('cards', doomed);
  await upsert_rows(
    'cards',
    CARD_NAMES,
    [...batch.values()].map((h) => h.row as SyncRow),
  );
}

export async function apply_reviews(records: readonly SyncChange[], ctx: SyncRunContext): Promise<void> {
  if (records.length === 0) return;
  ctx.tables.add('reviews');
  await delete_by_ids(
    'reviews',
    records.filter((r) => r.deleted).map((r) => r.id),
  );
  const rows: SyncRow[] = [];
  const redirected: string[] = [];
  let latest = 0;
  for (const record of records) {
    if (record.deleted) continue;
    const row = row_from_change('review', record)?.row;
    if (!row) continue;
    const survivor = ctx.replacedBy.get(String(row.item_id));
    if (survivor !== undefined) {
      row.item_id = survivor;
      redirected.push(String(row.id));
      latest = Math.max(latest, Number(record.updated_at) || 0);
    }
    rows.push(row);
  }
  await upsert_rows('reviews', REVIEW_NAMES, rows);
  // The corrected word goes back up.
  await requeue(ctx, 'review', redirected, latest);
}

/**
 * Forgets the rows this page marked as being written from the service. The marks are the page's own,
 * kept by its connection: they never hold back another page's edits and end with the page.
 */
export async function clear_applying(): Promise<void> {
  await db_execute('SELECT sync_unmark()');
}

function is_change(value: unknown): value is SyncChange {
  const v = value as SyncChange;
  return typeof v === 'object' && v !== null && (v.kind === 'item' || v.kind === 'card' || v.kind === 'review');
}

/**
 * Applies one reply. Echoes of what was just sent and records older than a pending local change are
 * dropped; the rows being written are marked meanwhile so the triggers do not send them back; local
 * changes the reply superseded leave the outbox.
 */
export async function apply_remote_changes(
  changes: readonly unknown[],
  sent_keys: ReadonlySet<string>,
  ctx: SyncRunContext,
): Promise<void> {
  const fresh = changes.filter(is_change).filter((c) => !sent_keys.has(change_key(c)));
  if (fresh.length === 0 && ctx.waiting.length === 0) return;

  const pending = new Map<string, OutboxRow>();
  const loaded = await select_in_chunks<OutboxRow>(
    'SELECT kind, id, updated_at FROM sync_outbox WHERE id IN',
    fresh.map((c) => String(c.id)),
  );
  for (const row of loaded) pending.set(`${row.kind}|${row.id}`, row);
  const superseded: OutboxRow[] = [];
  const accepted = fresh.filter((change) => {
    const local = pending.get(`${change.kind}|${change.id}`);
    if (!local) return true;
    if (Number(local.updated_at) > Number(change.updated_at)) return false; // ours is newer: it goes up
    superseded.push(local);
    return true;
  });
  const waiting = ctx.waiting;
  ctx.waiting = [];
  const writing = [...accepted, ...waiting];
  if (writing.length === 0) return;

  await clear_applying();
  for (let i = 0; i < writing.length; i += sync_constants.applying_rows_per_statement) {
    const run = writing.slice(i, i + sync_constants.applying_rows_per_statement);
    await db_execute(
      `SELECT sync_mark(column1, column2) FROM (VALUES ${value_groups(run.length, 2)})`,
      run.flatMap((c) => [c.kind, String(c.id)]),
    );
  }
  try {
    const of = (kind: SyncChange['kind']) => accepted.filter((c) => c.kind === kind);
    await apply_items(of('item'), ctx);
    await apply_cards([...waiting, ...of('card')], ctx);
    await apply_reviews(of('review'), ctx);
  } finally {
    await clear_applying().catch(() => {});
  }
  await clear_sent(superseded);
}
