// What phone sync exchanges: the synced columns of words, cards and reviews with their types and
// defaults, the record sent and received, and the conversions between a record and a table row.
// Column names in SQL text come only from these lists, never from the members of an incoming record.
import type { ChangeTag } from '../../db/changes';
import { normalize_term } from '../../lib/text';
import { sync_constants } from './constants';

export type SyncKind = 'item' | 'card' | 'review';
export type SyncTable = 'items' | 'cards' | 'reviews';

/** Kinds in the order of every per-kind pass: words, then cards, then reviews. */
export const SYNC_KINDS: readonly SyncKind[] = ['item', 'card', 'review'];
export const TABLE_OF: Record<SyncKind, SyncTable> = { item: 'items', card: 'cards', review: 'reviews' };

export type ColumnType = 'text' | 'json' | 'int' | 'real';
export type SqlScalar = string | number | null;

export interface SyncColumn {
  name: string;
  type: ColumnType;
  required?: boolean;
  default?: SqlScalar;
}

const col = (name: string, type: ColumnType, rest: Partial<SyncColumn> = {}): SyncColumn => ({ name, type, ...rest });
const required = { required: true };

export const ITEM_COLUMNS: readonly SyncColumn[] = [
  col('id', 'text', required),
  col('lang', 'text', required),
  col('kind', 'text', { default: 'word' }),
  col('term', 'text', required),
  col('term_norm', 'text'),
  col('reading', 'text'),
  col('lemma', 'text'),
  col('pos', 'text'),
  col('meaning', 'text', { default: '' }),
  col('notes', 'text'),
  col('forms', 'json', { default: '[]' }),
  col('data', 'json'),
  col('status', 'text', { default: 'learning' }),
  col('enc_stage', 'int', { default: 0 }),
  col('enc_streak', 'int', { default: 0 }),
  col('enc_count', 'int', { default: 0 }),
  col('context', 'text'),
  col('context_tr', 'text'),
  col('source', 'text'),
  col('favorite', 'int', { default: 0 }),
  col('created_at', 'int'),
  col('updated_at', 'int'),
  col('geo', 'json'),
];

export const CARD_COLUMNS: readonly SyncColumn[] = [
  col('id', 'text', required),
  col('item_id', 'text', required),
  col('template', 'text', { default: 'recognition' }),
  col('due', 'int'),
  col('stability', 'real', { default: 0 }),
  col('difficulty', 'real', { default: 0 }),
  col('elapsed_days', 'real', { default: 0 }),
  col('scheduled_days', 'real', { default: 0 }),
  col('learning_steps', 'int', { default: 0 }),
  col('reps', 'int', { default: 0 }),
  col('lapses', 'int', { default: 0 }),
  col('state', 'int', { default: 0 }),
  col('last_review', 'int'),
  col('suspended', 'int', { default: 0 }),
];

export const REVIEW_COLUMNS: readonly SyncColumn[] = [
  col('id', 'text', required),
  col('card_id', 'text'),
  col('item_id', 'text', required),
  col('rating', 'int', required),
  col('state', 'int', { default: 0 }),
  col('mode', 'text', { default: 'srs' }),
  col('duration_ms', 'int'),
  col('reviewed_at', 'int', required),
];

export const COLUMNS_OF: Record<SyncKind, readonly SyncColumn[]> = {
  item: ITEM_COLUMNS,
  card: CARD_COLUMNS,
  review: REVIEW_COLUMNS,
};

/** Word columns that never leave this computer; a duplicate-word merge carries them over. */
export const LOCAL_ITEM_COLUMNS = ['capture_id', 'crop_path', 'audio_path'] as const;

/** One record of the exchange, both ways. */
export interface SyncChange {
  kind: SyncKind;
  id: string;
  updated_at: number;
  deleted: boolean;
  data: Record<string, unknown> | null;
}

/** An outbox row: one changed row waiting to be sent. */
export interface OutboxRow {
  kind: SyncKind;
  id: string;
  updated_at: number;
}

export type SyncRow = Record<string, SqlScalar>;

/** What one run remembers between the replies it applies. */
export interface SyncRunContext {
  /** A word id that lost a duplicate merge → the id that replaced it. */
  replacedBy: Map<string, string>;
  /** Card records whose word is not stored yet. */
  waiting: SyncChange[];
  /** Tables changed by applying, announced after each exchange. */
  tables: Set<ChangeTag>;
  /** "kind|id" → times that row was re-queued in this run. */
  queued: Map<string, number>;
}

export function new_run_context(): SyncRunContext {
  return { replacedBy: new Map(), waiting: [], tables: new Set(), queued: new Map() };
}

/** The key that tells an echo of a record just sent: kind, id and time. */
export function change_key(change: { kind: string; id: string; updated_at: unknown }): string {
  return `${change.kind}|${change.id}|${String(change.updated_at)}`;
}

function as_number(value: unknown): number {
  if (typeof value === 'number') return value;
  if (typeof value === 'boolean') return value ? 1 : 0;
  if (typeof value === 'string') return value.trim() === '' ? 0 : Number(value);
  return Number.NaN;
}

/** An incoming value converted to what its column stores; null when absent or unusable. */
export function coerce_value(value: unknown, type: ColumnType): SqlScalar {
  if (value === undefined || value === null) return null;
  switch (type) {
    case 'text':
      if (typeof value === 'string') return value;
      return typeof value === 'object' ? JSON.stringify(value) : String(value);
    case 'json':
      return typeof value === 'string' ? value : JSON.stringify(value);
    case 'int': {
      const n = as_number(value);
      return Number.isFinite(n) ? Math.round(n) : null;
    }
    case 'real': {
      const n = as_number(value);
      return Number.isFinite(n) ? n : null;
    }
  }
}

/**
 * The row an incoming record gives, with the columns it named. Nothing when a required column has no
 * usable value. The record's own id wins over an `id` inside its data.
 */
export function row_from_change(
  kind: SyncKind,
  change: { id: unknown; updated_at?: unknown; data?: unknown },
): { row: SyncRow; present: string[] } | undefined {
  const data = change.data && typeof change.data === 'object' && !Array.isArray(change.data) ? change.data : {};
  const source: Record<string, unknown> = { ...(data as Record<string, unknown>), id: change.id };
  const row: SyncRow = {};
  const present: string[] = [];
  for (const column of COLUMNS_OF[kind]) {
    if (Object.hasOwn(source, column.name)) present.push(column.name);
    let value = coerce_value(source[column.name], column.type);
    if (value === null && column.default !== undefined) value = column.default;
    if (value === null && column.required) return undefined;
    row[column.name] = value;
  }
  if (kind === 'item') {
    if (row.term_norm === null || row.term_norm === '') {
      row.term_norm = normalize_term(String(row.term), String(row.lang));
    }
    row.updated_at ??= coerce_value(change.updated_at, 'int');
    row.created_at ??= row.updated_at;
  } else if (kind === 'card') {
    row.due ??= Date.now();
  }
  return { row, present };
}

const encoder = new TextEncoder();

/** Bytes of a value's compact JSON text, as the service counts them. */
export function json_bytes(value: unknown): number {
  return encoder.encode(JSON.stringify(value)).length;
}

function parse_json(text: unknown): unknown {
  if (typeof text !== 'string') return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

/**
 * A stored row as the `data` of a record to send, or nothing when it is too large. A word too large
 * only because of its AI analysis goes without it.
 */
export function record_data(kind: SyncKind, stored: Record<string, unknown>): Record<string, unknown> | undefined {
  const data: Record<string, unknown> = {};
  for (const { name } of COLUMNS_OF[kind]) {
    if (name === 'geo') {
      const geo = parse_json(stored.geo);
      if (geo !== undefined && geo !== null) data.geo = geo;
    } else {
      data[name] = stored[name] ?? null;
    }
  }
  const limit = sync_constants.record_data_bytes;
  if (json_bytes(data) <= limit) return data;
  if (kind !== 'item') return undefined;
  delete data.data;
  return json_bytes(data) <= limit ? data : undefined;
}
