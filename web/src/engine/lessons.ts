// Lessons: loading one with a practice pool, its AI example sentences, and what finishing one writes. How
// a deck is cut into lessons and which are unlocked is the trail's (`lesson_paths`), exported here too.
import { writes_without_spaces } from '../lib/languages';
import { db_execute, db_select, notify_db_changed, placeholders } from '../db';
import { segment_sentences } from '../lib/segment';
import { pick_random, chunk } from '../lib/lists';
import { type DeckInfo, deck_item_ids, get_deck } from './decks';
import { ID_CHUNK, type Item, type ItemRow, to_item } from './items';
import { XP, add_activity } from './progress';
import { fold_text, normalize_term } from '../lib/text';
import { track_event } from './usage';
import { lesson_count, lesson_range, progress_rows, stars_for_score } from './lesson_paths';

export {
  LESSON_SIZE,
  type LessonState,
  type ProgressRow,
  type PathItem,
  type LessonNode,
  type LessonPath,
  type PathSummary,
  lesson_count,
  lesson_range,
  words_to_next_lesson,
  stars_for_score,
  path_nodes,
  load_path,
  paths_overview,
} from './lesson_paths';

/** Neighbours before the lesson, a random sample from elsewhere, and the most the pool keeps. */
const POOL_BEFORE = 24;
const POOL_SAMPLE = 24;
const POOL_MAX = 44;
const SENTENCE_MAX = 220;
/** How long a settled sentence request keeps serving callers asking for the same lesson. */
const SHARE_MS = 1_500;

export type LessonLoad =
  | {
      ok: true;
      deckId: string;
      deck: DeckInfo;
      index: number;
      total: number;
      lang: string;
      items: Item[];
      pool: Item[];
      replay: boolean;
      best: number;
    }
  | {
      ok: false;
      deckId: string;
      reason: 'missing' | 'range' | 'locked';
      deck?: DeckInfo;
      index: number;
      total: number;
    };

export interface ExampleSentence {
  term: string;
  sentence: string;
  translation: string;
  reading?: string;
}

export interface SentenceEntry {
  term?: string;
  sentence?: string;
  reading?: string;
  translation?: string;
  [member: string]: unknown;
}

/** The model's task that writes one example sentence per term. */
export type AskSentences = (items: { term: string; meaning: string }[], lang: string) => Promise<unknown>;

// ---- Reads ----

/** Items for ids in the ids' order, missing ones dropped; the groups of ids are read in parallel. */
export async function get_items_ordered(ids: readonly string[]): Promise<Item[]> {
  const groups = await Promise.all(
    chunk(ids, ID_CHUNK).map((part) =>
      db_select<ItemRow>(`SELECT * FROM items WHERE id IN (${placeholders(part.length)})`, part),
    ),
  );
  const by_id = new Map<string, Item>();
  for (const rows of groups) for (const row of rows) by_id.set(row.id, to_item(row));
  const out: Item[] = [];
  for (const id of ids) {
    const item = by_id.get(id);
    if (item) out.push(item);
  }
  return out;
}

/** One lesson of a deck with its practice pool; `index` is whatever the route held. */
export async function load_lesson(deck_id: string, index: number | string, fallback_lang: string): Promise<LessonLoad> {
  const at = typeof index === 'number' ? index : Number(index);
  const deck = await get_deck(deck_id);
  if (!deck) return { ok: false, deckId: deck_id, reason: 'missing', index: at, total: 0 };
  const [ids, rows] = await Promise.all([deck_item_ids(deck_id), progress_rows(deck_id)]);
  const total = lesson_count(ids.length);
  // A blank or non-numeric route piece must not read as lesson 0.
  const valid = (typeof index === 'number' || String(index).trim() !== '') && Number.isInteger(at);
  if (!valid || at < 0 || at >= total) return { ok: false, deckId: deck_id, reason: 'range', deck, index: at, total };
  const finished = (t: number) => rows.some((r) => r.lesson === t && r.completed_at != null);
  if (at > 0 && !finished(at - 1) && !finished(at))
    return { ok: false, deckId: deck_id, reason: 'locked', deck, index: at, total };

  const [from, to] = lesson_range(at, ids.length);
  const lesson_ids = ids.slice(from, to);
  const outside = [...ids.slice(0, from), ...ids.slice(to)];
  const pool_ids = [
    ...new Set([...ids.slice(Math.max(0, from - POOL_BEFORE), from), ...pick_random(outside, POOL_SAMPLE)]),
  ].slice(0, POOL_MAX);
  const [items, pool] = await Promise.all([get_items_ordered(lesson_ids), get_items_ordered(pool_ids)]);
  const row = rows.find((r) => r.lesson === at);
  return {
    ok: true,
    deckId: deck_id,
    deck,
    index: at,
    total,
    lang: items[0]?.lang || deck.lang || fallback_lang,
    items,
    pool,
    replay: row?.completed_at != null,
    best: row?.best_score ?? 0,
  };
}

// ---- Example sentences ----

const shared_requests = new Map<string, Promise<SentenceEntry[]>>();

/** The AI's example sentence entries for a lesson; concurrent asks for the same lesson share one request. */
export function lesson_sentences(items: readonly Item[], lang: string, ask: AskSentences): Promise<SentenceEntry[]> {
  const key = JSON.stringify([lang, items.map((i) => i.id)]);
  const pending = shared_requests.get(key);
  if (pending) return pending;
  const terms = items.map((i) => ({ term: i.term, meaning: i.meaning }));
  const request = ask(terms, lang).then((reply: unknown) =>
    (Array.isArray(reply) ? reply : []).filter(
      (e): e is SentenceEntry =>
        !!e && typeof e === 'object' && typeof e.sentence === 'string' && e.sentence.trim() !== '',
    ),
  );
  shared_requests.set(key, request);
  const forget = () => setTimeout(() => shared_requests.delete(key), SHARE_MS);
  request.then(forget, forget);
  return request;
}

function collapse(value: unknown): string {
  return typeof value === 'string' ? value.replace(/\s+/gu, ' ').trim() : '';
}

/** Each lesson word's example: the entry naming its term, else the entry in its place. */
export function map_sentences(items: readonly Item[], entries: readonly SentenceEntry[]): Map<string, ExampleSentence> {
  const out = new Map<string, ExampleSentence>();
  items.forEach((item, p) => {
    const key = normalize_term(item.term, item.lang);
    const entry =
      entries.find((e) => typeof e.term === 'string' && normalize_term(e.term, item.lang) === key) ?? entries[p];
    if (!entry) return;
    const sentence = collapse(entry.sentence);
    if (!sentence || sentence.length > SENTENCE_MAX) return;
    const example: ExampleSentence = {
      term: collapse(entry.term) || item.term,
      sentence,
      translation: collapse(entry.translation),
    };
    const reading = collapse(entry.reading);
    if (reading) example.reading = reading;
    out.set(item.id, example);
  });
  return out;
}

// ---- Finishing ----

/** Score over the single-answer exercises: right answers among all given; 100 when none was asked. */
export function lesson_score(correct: number, answers: number): number {
  return answers > 0 ? Math.round((100 * correct) / answers) : 100;
}

/**
 * What finishing a lesson writes. The activity is counted even when the progress write fails; the
 * promise then rejects with that failure, for the page to tell.
 */
export async function record_lesson_completion(
  deck_id: string,
  index: number,
  score: number,
): Promise<{ stars: number }> {
  track_event('lesson_done', { score });
  try {
    await db_execute(
      'INSERT INTO lesson_progress (deck_id, lesson, completed_at, best_score, attempts) VALUES ($1,$2,$3,$4,1)\n' +
        'ON CONFLICT(deck_id, lesson) DO UPDATE SET completed_at = excluded.completed_at,\n' +
        'best_score = MAX(lesson_progress.best_score, excluded.best_score), attempts = lesson_progress.attempts + 1',
      [deck_id, index, Date.now(), score],
    );
    notify_db_changed('lessons');
  } finally {
    add_activity({ lessons: 1, xp: XP.lessonComplete }).catch(() => {});
  }
  return { stars: stars_for_score(score) };
}

// ---- Texts shared by the lesson screens ----

function first_string(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

export function meaning_text(item: Pick<Item, 'meaning' | 'data'>): string {
  const data = item.data ?? {};
  const meanings = Array.isArray(data.meanings) ? data.meanings : [];
  for (const candidate of [item.meaning, first_string(data.gloss), first_string(meanings[0])]) {
    const text = collapse(candidate);
    if (text) return text;
  }
  return '';
}

export function has_meaning(item: Pick<Item, 'meaning' | 'data'>): boolean {
  return meaning_text(item) !== '';
}

export function short_meaning(text: string, max = 42): string {
  const head = text.split(/\s*(?:[;\n\r]|\s\/\s)\s*/u)[0].trim() || text.trim();
  return head.length > max ? `${head.slice(0, max - 1).trimEnd()}…` : head;
}

export function strip_term_notes(term: string): string {
  return term
    .replace(/\([^()]*\)|（[^（）]*）/gu, '')
    .replace(/[~〜～]/gu, '')
    .trim();
}

export function choice_key(text: string, lang: string): string {
  return writes_without_spaces(lang) ? normalize_term(text, lang) : fold_text(text);
}

const OWN_EXAMPLE_MAX = 160;
const OWN_EXAMPLE_CUT = 178;
const OWN_EXAMPLE_LONG = 180;

/** An example from where the word was found, when the item keeps one. */
export function own_example(
  item: Pick<Item, 'context' | 'contextTr' | 'term' | 'lang'>,
): { text: string; translation: string | null } | null {
  const context = collapse(item.context);
  if (!context) return null;
  if (context.length <= OWN_EXAMPLE_MAX) return { text: context, translation: item.contextTr };
  const sentence = segment_sentences(context, item.lang).find((s) => s.text.includes(item.term))?.text ?? context;
  return {
    text: sentence.length > OWN_EXAMPLE_LONG ? `${sentence.slice(0, OWN_EXAMPLE_CUT)}…` : sentence,
    translation: null,
  };
}
