// Decks: named, coloured groups of items of one language (or of any).
import { db_execute, db_select, db_select_one, new_id, notify_db_changed, placeholders, type Params } from '../db';
import { random_int } from '../lib/random';
import { chunk } from '../lib/lists';
import { ID_CHUNK, delete_items } from './items';
import { new_allowance } from './srs';

export const DECK_COLORS = [
  'violet',
  'sky',
  'emerald',
  'amber',
  'rose',
  'fuchsia',
  'orange',
  'teal',
  'indigo',
  'slate',
] as const;
export type DeckColor = (typeof DECK_COLORS)[number];

export const DECK_GRADIENTS: Record<DeckColor, { from: string; to: string; glow: string }> = {
  violet: { from: '#7c3aed', to: '#a855f7', glow: 'rgb(139 92 246 / 0.45)' },
  sky: { from: '#0284c7', to: '#38bdf8', glow: 'rgb(56 189 248 / 0.4)' },
  emerald: { from: '#059669', to: '#34d399', glow: 'rgb(52 211 153 / 0.4)' },
  amber: { from: '#d97706', to: '#fbbf24', glow: 'rgb(251 191 36 / 0.4)' },
  rose: { from: '#e11d48', to: '#fb7185', glow: 'rgb(251 113 133 / 0.4)' },
  fuchsia: { from: '#c026d3', to: '#e879f9', glow: 'rgb(232 121 249 / 0.4)' },
  orange: { from: '#ea580c', to: '#fb923c', glow: 'rgb(251 146 60 / 0.4)' },
  teal: { from: '#0d9488', to: '#2dd4bf', glow: 'rgb(45 212 191 / 0.4)' },
  indigo: { from: '#4338ca', to: '#818cf8', glow: 'rgb(129 140 248 / 0.4)' },
  slate: { from: '#334155', to: '#64748b', glow: 'rgb(100 116 139 / 0.35)' },
};

export const DECK_KINDS = [
  { kind: 'custom', filter: 'Custom', badge: null },
  { kind: 'game', filter: 'Games', badge: 'Game' },
  { kind: 'generated', filter: 'Generated', badge: 'Generated' },
  { kind: 'anki', filter: 'Anki', badge: 'Anki' },
  { kind: 'system', filter: 'Built-in', badge: 'Built-in' },
] as const;

export const DECK_ICONS =
  '📚.🗂️.🎮.🕹️.👾.⚔️.🛡️.🐉.🧙.🏰.🗺️.🔮.💎.🪙.🧪.🎲.🃏.🍜.🍣.🍵.🌸.⛩️.🏙️.✈️.🎵.🐱.🌿.🔥.⚡.🌙.🧠.💬'.split('.');
export const DEFAULT_DECK_ICON = '📚';

export interface DeckInfo {
  id: string;
  name: string;
  description: string | null;
  color: DeckColor;
  icon: string | null;
  lang: string | null;
  kind: string;
  sort: number;
  createdAt: number;
  updatedAt: number;
  count: number;
  learning: number;
  known: number;
  due: number;
}

/** Never slate: that one is only chosen by hand. */
export function random_deck_color(): DeckColor {
  return DECK_COLORS[random_int(9)];
}

export function deck_color(value: unknown): DeckColor {
  return DECK_COLORS.includes(value as DeckColor) ? (value as DeckColor) : 'violet';
}

interface DeckRow {
  id: string;
  name: string;
  description: string | null;
  color: string;
  icon: string | null;
  lang: string | null;
  kind: string;
  sort: number;
  created_at: number;
  updated_at: number;
  count: number | null;
  learning: number | null;
  known: number | null;
  due: number | null;
}

interface ReadyDeckRow extends DeckRow {
  ready_due: number | null;
  fresh: number | null;
}

/**
 * Per deck, among its words of the language `lang` names: the reviewed cards due at `now` and the new
 * cards, suspended ones left out.
 */
const ready_parts = (lang: string, now: string) => `
SELECT di.deck_id,
  SUM(CASE WHEN c.state <> 0 AND c.due <= ${now} THEN 1 ELSE 0 END) AS due,
  SUM(CASE WHEN c.state = 0 THEN 1 ELSE 0 END) AS fresh
FROM deck_items di
  JOIN items i INDEXED BY idx_items_id_lang_status ON i.id = di.item_id
  JOIN cards c ON c.item_id = di.item_id
WHERE i.lang = ${lang} AND c.suspended = 0
GROUP BY di.deck_id`;

/**
 * Decks matching `where` (over `d`, with `$1` the time due cards are counted at) and their counts. The
 * words' counts come from one pass over the chosen decks' memberships; the covering indexes keep the
 * lookups off the wide item and card rows (without statistics the planner would take the primary key).
 * With `ready_lang` (a parameter such as `$2`), each deck also gets its `ready_parts` in the same read.
 */
const deck_select = (where: string, ready_lang?: string) => `
SELECT d.*, s.count, s.learning, s.known,
  (SELECT COUNT(*) FROM deck_items di JOIN cards c ON c.item_id = di.item_id
     WHERE di.deck_id = d.id AND c.suspended = 0 AND c.due <= $1) AS due${ready_lang ? ', r.due AS ready_due, r.fresh' : ''}
FROM decks d
  LEFT JOIN (
    SELECT di.deck_id, COUNT(*) AS count, SUM(i.status = 'learning') AS learning, SUM(i.status = 'known') AS known
    FROM deck_items di LEFT JOIN items i INDEXED BY idx_items_id_lang_status ON i.id = di.item_id
    WHERE di.deck_id IN (SELECT d.id FROM decks d WHERE ${where})
    GROUP BY di.deck_id
  ) s ON s.deck_id = d.id${
    ready_lang
      ? `
  LEFT JOIN (${ready_parts(ready_lang, '$1')}) r ON r.deck_id = d.id`
      : ''
  }
WHERE ${where}`;

function to_deck(row: DeckRow): DeckInfo {
  return {
    id: row.id,
    name: row.name,
    description: row.description,
    color: deck_color(row.color),
    icon: row.icon,
    lang: row.lang,
    kind: row.kind,
    sort: row.sort,
    createdAt: row.created_at,
    updatedAt: row.updated_at,
    count: row.count ?? 0,
    learning: row.learning ?? 0,
    known: row.known ?? 0,
    due: row.due ?? 0,
  };
}

export async function list_decks(lang?: string): Promise<DeckInfo[]> {
  const now = Date.now();
  const rows = lang
    ? await db_select<DeckRow>(
        `${deck_select('d.lang = $2 OR d.lang IS NULL')} ORDER BY d.sort ASC, d.updated_at DESC`,
        [now, lang],
      )
    : await db_select<DeckRow>(`${deck_select('1')} ORDER BY d.sort ASC, d.updated_at DESC`, [now]);
  return rows.map(to_deck);
}

/**
 * The decks of a language, as `list_decks` gives them, each with the cards it could study now (see
 * `deck_ready_counts`), in one read: the overview shows both.
 */
export async function list_decks_with_ready(lang: string): Promise<(DeckInfo & { ready: number })[]> {
  const [rows, new_left] = await Promise.all([
    db_select<ReadyDeckRow>(
      `${deck_select('d.lang = $2 OR d.lang IS NULL', '$2')} ORDER BY d.sort ASC, d.updated_at DESC`,
      [Date.now(), lang],
    ),
    new_allowance(lang),
  ]);
  return rows.map((row) => ({ ...to_deck(row), ready: ready_count(row.ready_due, row.fresh, new_left) }));
}

export async function get_deck(id: string): Promise<DeckInfo | undefined> {
  const row = await db_select_one<DeckRow>(deck_select('d.id = $2'), [Date.now(), id]);
  return row ? to_deck(row) : undefined;
}

export interface NewDeck {
  name: string;
  description?: string | null;
  color?: DeckColor | null;
  icon?: string | null;
  lang?: string | null;
  kind?: string | null;
}

export async function create_deck(deck: NewDeck): Promise<string> {
  const id = new_id();
  const now = Date.now();
  await db_execute(
    `INSERT INTO decks (id, name, description, color, icon, lang, kind, sort, created_at, updated_at)
     VALUES ($1, $2, $3, $4, $5, $6, $7, 0, $8, $8)`,
    [
      id,
      deck.name.trim(),
      deck.description || null,
      deck.color || random_deck_color(),
      deck.icon || null,
      deck.lang || null,
      deck.kind || 'custom',
      now,
    ],
  );
  notify_db_changed('decks');
  return id;
}

export async function update_deck(
  id: string,
  changes: Partial<Pick<NewDeck, 'name' | 'description' | 'color' | 'icon' | 'lang'>>,
): Promise<void> {
  const sets: string[] = [];
  const params: Params[number][] = [id, Date.now()];
  for (const key of ['name', 'description', 'color', 'icon', 'lang'] as const) {
    if (changes[key] === undefined) continue;
    params.push(changes[key]);
    sets.push(`${key} = $${params.length}`);
  }
  sets.push('updated_at = $2');
  await db_execute(`UPDATE decks SET ${sets.join(', ')} WHERE id = $1`, params);
  notify_db_changed('decks');
}

/**
 * One INSERT OR IGNORE per chunk of ids, all with the same `added_at` (an existing membership keeps its
 * earlier one), and the deck moves to the top even when nothing was new; one transaction in all.
 */
export async function add_to_deck(deck_id: string, item_ids: readonly string[]): Promise<void> {
  const now = Date.now();
  const inserts = chunk(item_ids, ID_CHUNK).map((part, n) => {
    const rows = part.map((_, i) => `($1, $${n * ID_CHUNK + i + 3}, $2)`);
    return `INSERT OR IGNORE INTO deck_items (deck_id, item_id, added_at) VALUES ${rows.join(', ')}`;
  });
  await db_execute([...inserts, 'UPDATE decks SET updated_at = $2 WHERE id = $1'].join(';\n'), [
    deck_id,
    now,
    ...item_ids,
  ]);
  notify_db_changed('decks');
}

/** Deletes the memberships one chunk of ids per statement; the deck's `updated_at` stays as it was. */
export async function remove_from_deck(deck_id: string, item_ids: readonly string[]): Promise<void> {
  if (item_ids.length === 0) return;
  const deletes = chunk(item_ids, ID_CHUNK).map(
    (part, n) =>
      `DELETE FROM deck_items WHERE deck_id = $1 AND item_id IN (${placeholders(part.length, n * ID_CHUNK + 2)})`,
  );
  await db_execute(deletes.join(';\n'), [deck_id, ...item_ids]);
  notify_db_changed('decks');
}

export async function deck_ids_of_item(item_id: string): Promise<string[]> {
  const rows = await db_select<{ deck_id: string }>('SELECT deck_id FROM deck_items WHERE item_id = $1', [item_id]);
  return rows.map((r) => r.deck_id);
}

export async function deck_item_ids(deck_id: string): Promise<string[]> {
  const rows = await db_select<{ item_id: string }>(
    'SELECT item_id FROM deck_items WHERE deck_id = $1 ORDER BY added_at ASC, rowid ASC',
    [deck_id],
  );
  return rows.map((r) => r.item_id);
}

export async function find_or_create_deck(
  name: string,
  lang: string | null,
  kind: string,
  icon: string | null,
  color?: DeckColor | null,
): Promise<string> {
  const found = await db_select_one<{ id: string }>(
    'SELECT id FROM decks WHERE name = $1 AND (lang = $2 OR (lang IS NULL AND $2 IS NULL)) ORDER BY created_at ASC, rowid ASC LIMIT 1',
    [name, lang],
  );
  if (found) return found.id;
  return create_deck({ name, lang, kind, icon, color });
}

/**
 * Deletes a deck, its memberships and its lesson progress; with `with_items`, first the deck's words
 * themselves (their cards and every other membership go with them).
 */
export async function delete_deck(id: string, with_items = false): Promise<void> {
  if (with_items) await delete_items(await deck_item_ids(id));
  await db_execute(
    `DELETE FROM deck_items WHERE deck_id = $1;
     DELETE FROM lesson_progress WHERE deck_id = $1;
     DELETE FROM decks WHERE id = $1`,
    [id],
  );
  notify_db_changed('decks', 'items');
}

/**
 * Cards each deck could study now in a language: the due cards plus the new ones that today's
 * allowance still admits. Every deck gets the whole allowance; it is not shared out between decks.
 */
export async function deck_ready_counts(lang: string): Promise<Map<string, number>> {
  const read = db_select<{ deck_id: string; due: number | null; fresh: number | null }>(ready_parts('$1', '$2'), [
    lang,
    Date.now(),
  ]);
  const [rows, new_left] = await Promise.all([read, new_allowance(lang)]);
  return new Map(rows.map((r) => [r.deck_id, ready_count(r.due, r.fresh, new_left)]));
}

/** Due cards plus the new ones today's allowance still admits; every deck gets the whole allowance. */
function ready_count(due: number | null, fresh: number | null, new_left: number): number {
  return (due ?? 0) + Math.min(fresh ?? 0, new_left);
}
