// The learner's library: saved words with their review cards, deck links and the encounter watch list.
import { in_shell } from '../bridge';
import { call_native_json } from '../bridge/native_api';
import type { WatchTerm } from '../bridge/native_types';
import {
  db_execute,
  db_select,
  db_select_one,
  json_parse,
  json_str,
  new_id,
  notify_db_changed,
  placeholders,
  type Params,
} from '../db';
import { engine_settings } from './settings';
import { yield_to_page } from '../lib/pacing';
import { chunk } from '../lib/lists';
import { normalize_term } from '../lib/text';

export const ITEM_STATUSES = ['new', 'learning', 'known', 'ignored'] as const;
export type ItemStatus = (typeof ITEM_STATUSES)[number];
export type ItemKind = 'word' | 'phrase' | 'sentence' | 'char' | (string & {});
export type CardTemplate = 'recognition' | 'production';

/** Statements take at most this many ids, so a deck of tens of thousands of words can be deleted. */
export const ID_CHUNK = 400;

export interface Item {
  id: string;
  lang: string;
  kind: ItemKind;
  term: string;
  termNorm: string;
  reading: string | null;
  lemma: string | null;
  pos: string | null;
  meaning: string;
  notes: string | null;
  forms: string[];
  data: Record<string, unknown> | null;
  status: ItemStatus;
  encStage: number;
  encStreak: number;
  encCount: number;
  context: string | null;
  contextTr: string | null;
  source: string | null;
  captureId: string | null;
  cropPath: string | null;
  audioPath: string | null;
  favorite: boolean;
  createdAt: number;
  updatedAt: number;
}

export interface ItemRow {
  id: string;
  lang: string;
  kind: string;
  term: string;
  term_norm: string;
  reading: string | null;
  lemma: string | null;
  pos: string | null;
  meaning: string | null;
  notes: string | null;
  forms: string | null;
  data: string | null;
  status: string;
  enc_stage: number;
  enc_streak: number;
  enc_count: number;
  context: string | null;
  context_tr: string | null;
  source: string | null;
  capture_id: string | null;
  crop_path: string | null;
  audio_path: string | null;
  favorite: number;
  created_at: number;
  updated_at: number;
}

function string_list(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : [];
}

export function to_item(row: ItemRow): Item {
  const data = json_parse<unknown>(row.data, null);
  return {
    id: row.id,
    lang: row.lang,
    kind: row.kind,
    term: row.term,
    termNorm: row.term_norm,
    reading: row.reading,
    lemma: row.lemma,
    pos: row.pos,
    meaning: row.meaning ?? '',
    notes: row.notes,
    forms: string_list(json_parse<unknown>(row.forms, [])),
    data: data && typeof data === 'object' && !Array.isArray(data) ? (data as Record<string, unknown>) : null,
    status: row.status as ItemStatus,
    encStage: row.enc_stage,
    encStreak: row.enc_streak,
    encCount: row.enc_count,
    context: row.context,
    contextTr: row.context_tr,
    source: row.source,
    captureId: row.capture_id,
    cropPath: row.crop_path,
    audioPath: row.audio_path,
    favorite: !!row.favorite,
    createdAt: row.created_at,
    updatedAt: row.updated_at,
  };
}

export async function get_item(id: string): Promise<Item | undefined> {
  const row = await db_select_one<ItemRow>('SELECT * FROM items WHERE id = $1', [id]);
  return row ? to_item(row) : undefined;
}

export async function get_items(ids: readonly string[]): Promise<Item[]> {
  const out: Item[] = [];
  for (const part of chunk(ids, ID_CHUNK)) {
    const rows = await db_select<ItemRow>(`SELECT * FROM items WHERE id IN (${placeholders(part.length)})`, part);
    out.push(...rows.map(to_item));
  }
  return out;
}

/** Every item of a language by id, kind and look-up key: what an import checks its notes against. */
export function item_keys_in(lang: string): Promise<{ id: string; kind: string; term_norm: string }[]> {
  return db_select<{ id: string; kind: string; term_norm: string }>(
    'SELECT id, kind, term_norm FROM items WHERE lang = $1',
    [lang],
  );
}

export async function find_item(lang: string, term: string, kind: ItemKind = 'word'): Promise<Item | undefined> {
  const row = await db_select_one<ItemRow>('SELECT * FROM items WHERE lang = $1 AND kind = $2 AND term_norm = $3', [
    lang,
    kind,
    normalize_term(term, lang),
  ]);
  return row ? to_item(row) : undefined;
}

export interface ItemFilter {
  lang?: string;
  status?: ItemStatus | readonly ItemStatus[];
  kind?: ItemKind | readonly ItemKind[];
  deckId?: string;
  source?: string;
  favorite?: boolean;
  search?: string;
}

/** `recent` and `newest` both put the newest saves first. */
export type ItemSort = 'recent' | 'newest' | 'alpha' | 'oldest' | 'status';

/**
 * A LIKE pattern (with `ESCAPE '\'`) that finds the text anywhere: searches take % and _ literally.
 * Compare it as `search_like(column, pattern)` so letters of any script match in either case.
 */
export function contains_pattern(text: string): string {
  return `%${text.replace(/[\\%_]/g, '\\$&')}%`;
}

/** `column` contains the `contains_pattern` bound at `param`, both sides case folded alike. */
export function search_like(column: string, param: string): string {
  return `casefold(${column}) LIKE casefold(${param}) ESCAPE '\\'`;
}

function filter_sql(filter: ItemFilter): { where: string; params: string[] } {
  const parts: string[] = [];
  const params: string[] = [];
  const bind = (value: string) => {
    params.push(value);
    return `$${params.length}`;
  };
  const one_of = (column: string, value: string | readonly string[]) => {
    const list = typeof value === 'string' ? [value] : [...value];
    if (list.length === 0) return '0';
    return `${column} IN (${list.map(bind).join(',')})`;
  };
  if (filter.lang !== undefined) parts.push(`lang = ${bind(filter.lang)}`);
  if (filter.status !== undefined) parts.push(one_of('status', filter.status));
  if (filter.kind !== undefined) parts.push(one_of('kind', filter.kind));
  if (filter.deckId !== undefined)
    parts.push(`id IN (SELECT item_id FROM deck_items WHERE deck_id = ${bind(filter.deckId)})`);
  if (filter.source !== undefined) parts.push(`source = ${bind(filter.source)}`);
  if (filter.favorite) parts.push('favorite = 1');
  const search = filter.search?.trim();
  if (search) {
    const p = bind(contains_pattern(search));
    const like = (column: string) => search_like(column, p);
    parts.push(
      `(${like('term')} OR ${like('meaning')} OR ${like("COALESCE(reading, '')")} OR ${like("COALESCE(context, '')")})`,
    );
  }
  return { where: parts.length ? `WHERE ${parts.join(' AND ')}` : '', params };
}

const SORTS: Record<string, string> = {
  recent: 'created_at DESC',
  alpha: 'term_norm COLLATE NOCASE ASC',
  oldest: 'created_at ASC',
  status: "CASE status WHEN 'learning' THEN 0 WHEN 'new' THEN 1 WHEN 'known' THEN 2 ELSE 3 END ASC, updated_at DESC",
};

export async function list_items(filter: ItemFilter = {}, sort: ItemSort | string = 'newest', limit = 500, offset = 0) {
  const { where, params } = filter_sql(filter);
  const order = SORTS[sort] ?? 'created_at DESC';
  const rows = await db_select<ItemRow>(
    `SELECT * FROM items ${where} ORDER BY ${order} LIMIT ${Math.max(0, Math.floor(limit))} OFFSET ${Math.max(0, Math.floor(offset))}`,
    params,
  );
  return rows.map(to_item);
}

export async function count_items(filter: ItemFilter = {}): Promise<number> {
  const { where, params } = filter_sql(filter);
  const row = await db_select_one<{ n: number }>(`SELECT COUNT(*) AS n FROM items ${where}`, params);
  return row?.n ?? 0;
}

/**
 * Each sort with a last tie-break on the row's key (save order), so equal values keep one order from
 * read to read and a listing can be read a part at a time.
 */
const KEYED_SORTS: Record<string, string> = {
  recent: `${SORTS.recent}, rowid DESC`,
  oldest: `${SORTS.oldest}, rowid ASC`,
  alpha: `${SORTS.alpha}, rowid ASC`,
  status: `${SORTS.status}, rowid DESC`,
};

/**
 * The row keys of every item of the filter, in the sort's order. Only the keys are sorted, so a long
 * listing is ordered once and its rows are then read a page at a time with `items_by_keys`.
 */
export async function item_keys(filter: ItemFilter = {}, sort: ItemSort | string = 'newest'): Promise<number[]> {
  const { where, params } = filter_sql(filter);
  const order = KEYED_SORTS[sort] ?? KEYED_SORTS.recent;
  const rows = await db_select<{ k: number }>(`SELECT rowid AS k FROM items ${where} ORDER BY ${order}`, params);
  return rows.map((row) => row.k);
}

/** The items of the given row keys, in the keys' order; keys whose items are gone are skipped. */
export async function items_by_keys(keys: readonly number[]): Promise<Item[]> {
  const found = new Map<number, Item>();
  for (const part of chunk(keys, ID_CHUNK)) {
    const rows = await db_select<ItemRow & { row_key: number }>(
      `SELECT rowid AS row_key, * FROM items WHERE rowid IN (${placeholders(part.length)})`,
      part,
    );
    for (const row of rows) found.set(row.row_key, to_item(row));
  }
  return keys.flatMap((key) => found.get(key) ?? []);
}

export type StatusCounts = Record<ItemStatus, number>;

export async function status_counts(lang?: string): Promise<StatusCounts> {
  const rows = lang
    ? await db_select<{ status: string; n: number }>(
        'SELECT status, COUNT(*) AS n FROM items WHERE lang = $1 GROUP BY status',
        [lang],
      )
    : await db_select<{ status: string; n: number }>('SELECT status, COUNT(*) AS n FROM items GROUP BY status');
  const counts: StatusCounts = { new: 0, learning: 0, known: 0, ignored: 0 };
  for (const row of rows) if (row.status in counts) counts[row.status as ItemStatus] = row.n;
  return counts;
}

export async function sources(lang?: string): Promise<{ source: string; n: number }[]> {
  const lang_clause = lang ? 'AND lang = $1' : '';
  return db_select(
    `SELECT source, COUNT(*) AS n FROM items WHERE source IS NOT NULL AND source != '' ${lang_clause} GROUP BY source ORDER BY n DESC`,
    lang ? [lang] : [],
  );
}

export async function random_items(lang: string, n: number, excluded: readonly string[] = []): Promise<Item[]> {
  const params: string[] = [lang, ...excluded];
  const not_in = excluded.length ? `AND id NOT IN (${placeholders(excluded.length, 2)})` : '';
  const rows = await db_select<ItemRow>(
    `SELECT * FROM items WHERE lang = $1 AND meaning != '' ${not_in} ORDER BY random() LIMIT ${Math.max(0, Math.floor(n))}`,
    params,
  );
  return rows.map(to_item);
}

export interface StatusEntry {
  id: string;
  status: ItemStatus;
  meaning: string;
  term: string;
}

/** Normalised text to the item it names; a term's own key beats another item's form or lemma. */
export async function status_index(lang: string): Promise<Map<string, StatusEntry>> {
  const rows = await db_select<Pick<ItemRow, 'id' | 'status' | 'term' | 'term_norm' | 'forms' | 'meaning' | 'lemma'>>(
    "SELECT id, status, term, term_norm, forms, meaning, lemma FROM items WHERE lang = $1 AND kind IN ('word', 'phrase', 'char')",
    [lang],
  );
  const index = new Map<string, StatusEntry>();
  const own_keys = new Set<string>();
  const entries = rows.map((row) => ({
    row,
    entry: { id: row.id, status: row.status as ItemStatus, meaning: row.meaning ?? '', term: row.term },
  }));
  for (const { row, entry } of entries) {
    index.set(row.term_norm, entry);
    own_keys.add(row.term_norm);
  }
  for (const { row, entry } of entries) {
    for (const text of [...string_list(json_parse<unknown>(row.forms, [])), row.lemma ?? '']) {
      const key = normalize_term(text, lang);
      if (key && !index.has(key)) index.set(key, entry);
    }
  }
  return index;
}

/** Rows of the watch list read at a time: each read, and the work on its rows, stays a short task. */
const WATCH_PAGE_ROWS = 2500;

/** The watch list of a language a page at a time, in row order: learning words, phrases and characters. */
async function* watch_term_pages(lang: string): AsyncGenerator<WatchTerm[]> {
  for (let after = 0; ;) {
    const rows = await db_select<Pick<ItemRow, 'id' | 'term' | 'forms'> & { k: number }>(
      `SELECT rowid AS k, id, term, forms FROM items
       WHERE lang = $1 AND status = 'learning' AND kind IN ('word', 'phrase', 'char') AND rowid > $2
       ORDER BY rowid LIMIT ${WATCH_PAGE_ROWS}`,
      [lang, after],
    );
    yield rows.map((row) => {
      const forms = [row.term, ...string_list(json_parse<unknown>(row.forms, []))].filter((f) => f.trim() !== '');
      return { itemId: row.id, forms: [...new Set(forms)] };
    });
    if (rows.length < WATCH_PAGE_ROWS) return;
    after = rows[rows.length - 1].k;
    await yield_to_page();
  }
}

export async function watch_terms(lang: string): Promise<WatchTerm[]> {
  const terms: WatchTerm[] = [];
  for await (const page of watch_term_pages(lang)) terms.push(...page);
  return terms;
}

/**
 * The arguments of `watch_set_terms` for a language's whole watch list as JSON text in UTF-8, written
 * and encoded a page at a time: joining the pages' bytes at the end is a short copy.
 */
export async function watch_args_json(lang: string): Promise<Uint8Array> {
  const encoder = new TextEncoder();
  const parts = [encoder.encode('{"terms":[')];
  for await (const page of watch_term_pages(lang)) {
    if (page.length) parts.push(encoder.encode((parts.length > 1 ? ',' : '') + JSON.stringify(page).slice(1, -1)));
  }
  parts.push(encoder.encode(']}'));
  const text = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
  let at = 0;
  for (const part of parts) {
    text.set(part, at);
    at += part.length;
  }
  return text;
}

export interface ItemEntry {
  lang: string;
  term: string;
  kind?: ItemKind;
  reading?: string | null;
  lemma?: string | null;
  pos?: string | null;
  meaning?: string | null;
  notes?: string | null;
  forms?: readonly string[];
  data?: Record<string, unknown> | null;
  status?: ItemStatus;
  context?: string | null;
  contextTr?: string | null;
  source?: string | null;
  captureId?: string | null;
  cropPath?: string | null;
}

const ITEM_COLUMNS = `id, lang, kind, term, term_norm, reading, lemma, pos, meaning, notes, forms, data, status,
  context, context_tr, source, capture_id, crop_path, created_at, updated_at`;
const ITEM_COLUMN_COUNT = 20;
/** More spellings than one word ever has: the stored forms are ordered after the given ones. */
const MAX_FORMS = 1_000_000;

/** A new item's row in `ITEM_COLUMNS` order. */
function new_item_values(id: string, entry: ItemEntry, forms: readonly string[], now: number): Params {
  return [
    id,
    entry.lang,
    entry.kind ?? 'word',
    entry.term.trim(),
    normalize_term(entry.term, entry.lang),
    entry.reading ?? null,
    entry.lemma ?? null,
    entry.pos ?? null,
    entry.meaning ?? '',
    entry.notes ?? null,
    json_str(forms),
    json_str(entry.data ?? null),
    entry.status ?? 'learning',
    entry.context ?? null,
    entry.contextTr ?? null,
    entry.source ?? null,
    entry.captureId ?? null,
    entry.cropPath ?? null,
    now,
    now,
  ];
}

const distinct_forms = (...lists: readonly (readonly unknown[])[]): string[] => [
  ...new Set(lists.flat().filter((f): f is string => typeof f === 'string' && f !== '')),
];

/**
 * Saves a word: a new item, or the stored one of the same key merged with what is given. One statement,
 * so two windows saving the same word at once both succeed on the one row.
 */
export async function save_item(entry: ItemEntry): Promise<{ item: Item; created: boolean }> {
  const id = new_id();
  const forms = distinct_forms([entry.term], entry.forms ?? []);
  const values = new_item_values(id, entry, forms, Date.now());
  // Given values replace stored ones; the first sighting (context, source, capture) is never replaced.
  // The new spellings come first in the forms, then the stored ones not among them.
  const [row] = await db_select<{ id: string }>(
    `INSERT INTO items (${ITEM_COLUMNS}) VALUES (${placeholders(ITEM_COLUMN_COUNT)})
     ON CONFLICT (lang, kind, term_norm) DO UPDATE SET
       reading = COALESCE(excluded.reading, reading), lemma = COALESCE(excluded.lemma, lemma),
       pos = COALESCE(excluded.pos, pos), notes = COALESCE(excluded.notes, notes),
       data = COALESCE(excluded.data, data), status = COALESCE($21, status),
       meaning = COALESCE(NULLIF(excluded.meaning, ''), meaning),
       forms = (SELECT json_group_array(value) FROM (
         SELECT value FROM (
           SELECT value, key AS at FROM json_each(excluded.forms)
           UNION ALL
           SELECT value, ${MAX_FORMS} + key FROM json_each(CASE WHEN json_valid(items.forms)
             AND json_type(items.forms) = 'array' THEN items.forms ELSE '[]' END) WHERE type = 'text'
         ) WHERE value <> '' GROUP BY value ORDER BY MIN(at))),
       context = COALESCE(context, excluded.context), context_tr = COALESCE(context_tr, excluded.context_tr),
       source = COALESCE(source, excluded.source), capture_id = COALESCE(capture_id, excluded.capture_id),
       crop_path = COALESCE(crop_path, excluded.crop_path), updated_at = excluded.updated_at
     RETURNING id`,
    [...values, entry.status ?? null],
  );
  notify_db_changed('items');
  return { item: (await get_item(row.id))!, created: row.id === id };
}

export interface ItemPatch {
  term?: string;
  reading?: string | null;
  lemma?: string | null;
  pos?: string | null;
  meaning?: string;
  notes?: string | null;
  forms?: readonly string[];
  data?: Record<string, unknown> | null;
  status?: ItemStatus;
  context?: string | null;
  contextTr?: string | null;
  favorite?: boolean;
  encStage?: number;
  encStreak?: number;
  encCount?: number;
  cropPath?: string | null;
  audioPath?: string | null;
}

const PATCH_COLUMNS: Record<keyof ItemPatch, string> = {
  term: 'term',
  reading: 'reading',
  lemma: 'lemma',
  pos: 'pos',
  meaning: 'meaning',
  notes: 'notes',
  forms: 'forms',
  data: 'data',
  status: 'status',
  context: 'context',
  contextTr: 'context_tr',
  favorite: 'favorite',
  encStage: 'enc_stage',
  encStreak: 'enc_streak',
  encCount: 'enc_count',
  cropPath: 'crop_path',
  audioPath: 'audio_path',
};

export async function update_item(id: string, patch: ItemPatch): Promise<void> {
  const sets: string[] = [];
  const params: Params[number][] = [id];
  const bind = (column: string, value: Params[number]) => {
    params.push(value);
    sets.push(`${column} = $${params.length}`);
  };
  for (const [member, value] of Object.entries(patch) as [keyof ItemPatch, unknown][]) {
    const column = PATCH_COLUMNS[member];
    if (!column) throw new Error(`an item patch cannot change ${member}`);
    if (value === undefined) continue;
    if (member === 'forms' || member === 'data') bind(column, json_str(value));
    else if (member === 'favorite') bind(column, value ? 1 : 0);
    else bind(column, value as Params[number]);
  }
  if (sets.length === 0) return;
  if (patch.term !== undefined) {
    const row = await db_select_one<{ lang: string }>('SELECT lang FROM items WHERE id = $1', [id]);
    if (row) bind('term_norm', normalize_term(patch.term, row.lang));
  }
  bind('updated_at', Date.now());
  await db_execute(`UPDATE items SET ${sets.join(', ')} WHERE id = $1`, params);
  notify_db_changed('items');
}

/** The status itself with what goes with it: the encounter stage, the cards and their suspension. */
async function apply_status(id: string, status: ItemStatus): Promise<void> {
  await update_item(id, status === 'learning' ? { status } : { status, encStage: 0, encStreak: 0 });
  if (status === 'learning') {
    await create_cards(id);
    await suspend_cards(id, false);
  } else {
    await suspend_cards(id, true);
  }
}

export async function set_item_status(item: Pick<Item, 'id' | 'status'>, status: ItemStatus): Promise<void> {
  if (item.status === status) return;
  await apply_status(item.id, status);
  void sync_watch_terms();
}

/**
 * Gives many items one status, skipping those that have it already: the same changes as
 * `set_item_status` for each, written as one transaction of statements over chunks of ids (a commit
 * per item would make thousands of words take minutes). The watch list is pushed once, and only when
 * something changed. Answers how many changed.
 */
export async function set_status_many(
  items: readonly Pick<Item, 'id' | 'status'>[],
  status: ItemStatus,
): Promise<number> {
  const ids = [...new Set(items.filter((item) => item.status !== status).map((item) => item.id))];
  if (ids.length === 0) return 0;
  const now = Date.now();
  const params: Params[number][] = [status, now];
  const bind = (value: Params[number]) => {
    params.push(value);
    return `$${params.length}`;
  };
  const statements: string[] = [];
  const reset = status === 'learning' ? '' : ', enc_stage = 0, enc_streak = 0';
  for (const part of chunk(ids, ID_CHUNK / 2)) {
    const refs = part.map(bind);
    const list = refs.join(',');
    statements.push(`UPDATE items SET status = $1${reset}, updated_at = $2 WHERE id IN (${list})`);
    if (status === 'learning') {
      for (const template of default_templates()) {
        const due = bind(template === 'recognition' ? now : now + 60_000);
        const kind = bind(template);
        const rows = refs.map((ref) => `(${bind(new_id())}, ${ref}, ${kind}, ${due}, 0, 0, 0, 0, 0, 0, 0, 0, NULL, 0)`);
        statements.push(
          `INSERT OR IGNORE INTO cards (id, item_id, template, due, stability, difficulty, elapsed_days, scheduled_days,
             learning_steps, reps, lapses, state, last_review, suspended) VALUES ${rows.join(', ')}`,
        );
      }
    }
    statements.push(`UPDATE cards SET suspended = ${status === 'learning' ? 0 : 1} WHERE item_id IN (${list})`);
  }
  await db_execute(statements.join(';\n'), params);
  notify_db_changed('items', 'cards');
  void sync_watch_terms();
  return ids.length;
}

/** The status of each found item, read ID_CHUNK ids at a time. */
export async function item_statuses(ids: readonly string[]): Promise<{ id: string; status: ItemStatus }[]> {
  const out: { id: string; status: ItemStatus }[] = [];
  for (const part of chunk(ids, ID_CHUNK)) {
    const rows = await db_select<{ id: string; status: string }>(
      `SELECT id, status FROM items WHERE id IN (${placeholders(part.length)})`,
      part,
    );
    out.push(...rows.map((row) => ({ id: row.id, status: row.status as ItemStatus })));
  }
  return out;
}

export async function delete_items(ids: readonly string[]): Promise<void> {
  if (ids.length === 0) return;
  // At most ID_CHUNK ids a statement (SQLite limits the values of one statement), all statements in one
  // execute: one transaction, so a failure leaves nothing half deleted and there is one commit, not one
  // per statement. Dependents first: the database runs without cascades we can rely on.
  const lists = chunk(ids, ID_CHUNK).map((part, n) => placeholders(part.length, n * ID_CHUNK + 1));
  const statements = [
    ...lists.map((list) => `DELETE FROM cards WHERE item_id IN (${list})`),
    ...lists.map((list) => `DELETE FROM deck_items WHERE item_id IN (${list})`),
    ...lists.map((list) => `DELETE FROM items WHERE id IN (${list})`),
  ];
  await db_execute(statements.join(';\n'), ids);
  notify_db_changed('items', 'cards', 'decks');
}

export function default_templates(): CardTemplate[] {
  return engine_settings().srs?.production === false ? ['recognition'] : ['recognition', 'production'];
}

const CARD_COLUMNS = `id, item_id, template, due, stability, difficulty, elapsed_days, scheduled_days,
  learning_steps, reps, lapses, state, last_review, suspended`;

/** New cards' rows, four bound values each (from `$first` on): due now for recognition, a minute later for production. */
function new_card_rows(item_ids: readonly string[], templates: readonly CardTemplate[], now: number, first = 1) {
  const rows: string[] = [];
  const values: Params[number][] = [];
  for (const item_id of item_ids) {
    for (const template of templates) {
      const at = first + values.length;
      rows.push(`($${at}, $${at + 1}, $${at + 2}, $${at + 3}, 0, 0, 0, 0, 0, 0, 0, 0, NULL, 0)`);
      values.push(new_id(), item_id, template, template === 'recognition' ? now : now + 60_000);
    }
  }
  return { rows, values };
}

export async function create_cards(item_id: string, templates: readonly CardTemplate[] = default_templates()) {
  const { rows, values } = new_card_rows([item_id], templates, Date.now());
  if (rows.length) await db_execute(`INSERT OR IGNORE INTO cards (${CARD_COLUMNS}) VALUES ${rows.join(', ')}`, values);
  notify_db_changed('cards');
}

/**
 * Inserts items the caller knows to be new, under the ids it chose, with the default cards of those
 * saved as learning: one write for the lot (all of it or none). Announces nothing: the caller tells
 * `items` and `cards` when its run has written enough to be worth a refresh.
 */
export async function insert_new_items(entries: readonly (ItemEntry & { id: string })[]): Promise<void> {
  if (entries.length === 0) return;
  const now = Date.now();
  const item_values = entries.flatMap((entry) =>
    new_item_values(entry.id, entry, distinct_forms([entry.term], entry.forms ?? []), now),
  );
  const item_rows = entries.map((_, i) => `(${placeholders(ITEM_COLUMN_COUNT, i * ITEM_COLUMN_COUNT + 1)})`);
  const learning = entries.filter((entry) => (entry.status ?? 'learning') === 'learning').map((entry) => entry.id);
  const cards = new_card_rows(learning, default_templates(), now, item_values.length + 1);
  const statements = [`INSERT INTO items (${ITEM_COLUMNS}) VALUES ${item_rows.join(', ')}`];
  if (cards.rows.length)
    statements.push(`INSERT OR IGNORE INTO cards (${CARD_COLUMNS}) VALUES ${cards.rows.join(', ')}`);
  await db_execute(statements.join(';\n'), [...item_values, ...cards.values]);
}

export async function suspend_cards(item_id: string, suspended: boolean): Promise<void> {
  await db_execute('UPDATE cards SET suspended = $2 WHERE item_id = $1', [item_id, suspended ? 1 : 0]);
  notify_db_changed('cards');
}

// The watch list goes out whole, one send at a time. A send reads the library afresh when it starts,
// so a change made while one runs is covered by the next; calls made before that next one starts
// share it. The last send to go out is then always the list as it stands.
let next_send: Promise<void> | null = null;
let last_send: Promise<void> = Promise.resolve();

/** Hands the target language's watch list to the encounter watcher; never rejects. */
export function sync_watch_terms(): Promise<void> {
  if (!in_shell()) return Promise.resolve();
  if (next_send) return next_send;
  const send = last_send.then(async () => {
    next_send = null;
    try {
      await call_native_json('watch_set_terms', await watch_args_json(engine_settings().targetLang));
    } catch (error) {
      console.warn('watch sync failed', error);
    }
  });
  next_send = last_send = send;
  return send;
}
