// A deck's trail of lessons: how its words are counted into lessons of eight, which of them are done or
// unlocked, and the reads the paths page draws from. Kept apart from loading and playing a lesson, whose
// AI and text code the paths page's first reads do not wait for.
import { db_select } from '../db';
import { type DeckInfo, get_deck, list_decks } from './decks';
import type { Item } from './items';

export const LESSON_SIZE = 8;

export type LessonState = 'done' | 'current' | 'open' | 'locked';

export interface ProgressRow {
  lesson: number;
  completed_at: number | null;
  best_score: number;
  attempts: number;
}

/** What a trail shows of a word: the path reads no more than this for its lessons. */
export type PathItem = Pick<Item, 'id' | 'term'>;

export interface LessonNode<T extends PathItem = PathItem> {
  index: number;
  items: T[];
  state: LessonState;
  bestScore: number;
  attempts: number;
  stars: number;
  completedAt: number | null;
}

export interface LessonPath {
  deck: DeckInfo;
  items: PathItem[];
  nodes: LessonNode[];
  done: number;
  current: number;
  next: number;
}

export interface PathSummary {
  deck: DeckInfo;
  lessons: number;
  done: number;
  need: number;
  lastAt: number | null;
}

// ---- Counting ----

export function lesson_count(n: number): number {
  if (n < LESSON_SIZE) return 0;
  return Math.floor(n / LESSON_SIZE) + (n % LESSON_SIZE >= 4 ? 1 : 0);
}

export function lesson_range(k: number, n: number): [number, number] {
  return [LESSON_SIZE * k, Math.min(n, LESSON_SIZE * k + LESSON_SIZE)];
}

export function words_to_next_lesson(n: number): number {
  return n < LESSON_SIZE ? LESSON_SIZE - n : lesson_count(n) * LESSON_SIZE + 4 - n;
}

export function stars_for_score(score: number): number {
  return score >= 95 ? 3 : score >= 80 ? 2 : score >= 60 ? 1 : 0;
}

/** The lessons of a deck from its items in deck order and its progress rows. */
export function path_nodes<T extends PathItem>(items: readonly T[], rows: readonly ProgressRow[]): LessonNode<T>[] {
  const by_lesson = new Map(rows.map((r) => [r.lesson, r]));
  const finished = (t: number) => by_lesson.get(t)?.completed_at != null;
  const nodes: LessonNode<T>[] = [];
  let current_seen = false;
  for (let t = 0; t < lesson_count(items.length); t++) {
    const row = by_lesson.get(t);
    const done = finished(t);
    const unlocked = done || t === 0 || finished(t - 1);
    let state: LessonState = 'locked';
    if (done) state = 'done';
    else if (unlocked) {
      state = current_seen ? 'open' : 'current';
      current_seen = true;
    }
    const [from, to] = lesson_range(t, items.length);
    nodes.push({
      index: t,
      items: items.slice(from, to),
      state,
      bestScore: row?.best_score ?? 0,
      attempts: row?.attempts ?? 0,
      stars: done ? stars_for_score(row?.best_score ?? 0) : 0,
      completedAt: row?.completed_at ?? null,
    });
  }
  return nodes;
}

// ---- Reads ----

export function progress_rows(deck_id: string): Promise<ProgressRow[]> {
  return db_select<ProgressRow>(
    'SELECT lesson, completed_at, best_score, attempts FROM lesson_progress WHERE deck_id = $1 ORDER BY lesson',
    [deck_id],
  );
}

/** A deck's words in deck order with only what the trail shows; words that no longer exist are left out. */
function path_items(deck_id: string): Promise<PathItem[]> {
  return db_select<PathItem>(
    `SELECT i.id, i.term FROM deck_items d JOIN items i ON i.id = d.item_id
     WHERE d.deck_id = $1 ORDER BY d.added_at ASC, d.rowid ASC`,
    [deck_id],
  );
}

export async function load_path(deck_id: string): Promise<LessonPath | null> {
  const [deck, items, rows] = await Promise.all([get_deck(deck_id), path_items(deck_id), progress_rows(deck_id)]);
  if (!deck) return null;
  const nodes = path_nodes(items, rows);
  return {
    deck,
    items,
    nodes,
    done: nodes.filter((n) => n.state === 'done').length,
    current: nodes.findIndex((n) => n.state === 'current' || n.state === 'open'),
    next: words_to_next_lesson(items.length),
  };
}

export async function paths_overview(lang: string): Promise<PathSummary[]> {
  const [decks, completions] = await Promise.all([
    list_decks(lang),
    db_select<{ deck_id: string; done: number; last: number | null }>(
      'SELECT deck_id, COUNT(*) AS done, MAX(completed_at) AS last FROM lesson_progress WHERE completed_at IS NOT NULL GROUP BY deck_id',
    ),
  ]);
  const by_deck = new Map(completions.map((c) => [c.deck_id, c]));
  return decks.map((deck) => {
    const lessons = lesson_count(deck.count);
    const row = by_deck.get(deck.id);
    return {
      deck,
      lessons,
      done: Math.min(lessons, row?.done ?? 0),
      need: lessons > 0 ? 0 : LESSON_SIZE - deck.count,
      lastAt: row?.last ?? null,
    };
  });
}
