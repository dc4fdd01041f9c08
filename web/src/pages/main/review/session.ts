// The pure parts of a review session: the queue the page holds, re-insertion after Again, the split
// of a context sentence around the word, and the summary.
import type { Item } from '../../../engine/items';
import type { CardRow, Grade1to4, QueueEntry } from '../../../engine/srs';

export interface SessionResult {
  cardId: string;
  term: string;
  grade: Grade1to4;
}

/** An Again that brings the card back within this long puts it back in the queue. */
export const REINSERT_WITHIN_MS = 20 * 60_000;

/**
 * The queue after grading the card at `position`: a card failed with Again that is due again soon
 * comes back after three other cards (or at the end).
 */
export function after_grade(
  queue: readonly QueueEntry[],
  position: number,
  grade: Grade1to4,
  next: CardRow,
  now: number,
): QueueEntry[] {
  if (grade !== 1 || next.due - now >= REINSERT_WITHIN_MS) return [...queue];
  const out = [...queue];
  const at = Math.min(out.length, position + 4);
  out.splice(at, 0, { card: next, item: queue[position].item });
  return out;
}

/** The context split around the first occurrence of the word as it appears there. */
export function split_context(
  context: string,
  item: Pick<Item, 'term' | 'forms'>,
): { before: string; word: string; after: string } | null {
  const used = item.forms.find((f) => f && context.includes(f)) ?? item.term;
  const at = used ? context.indexOf(used) : -1;
  if (at < 0) return null;
  return { before: context.slice(0, at), word: used, after: context.slice(at + used.length) };
}

export interface SessionSummary {
  count: number;
  share: number;
  minutes: number;
  tricky: string[];
  celebrate: boolean;
}

export function summarize(results: readonly SessionResult[], elapsed_ms: number): SessionSummary {
  const count = results.length;
  const recalled = results.filter((r) => r.grade >= 3).length;
  const share = count ? recalled / count : 0;
  const tricky = [...new Set(results.filter((r) => r.grade === 1).map((r) => r.term))];
  return {
    count,
    share,
    minutes: Math.max(1, Math.round(elapsed_ms / 60_000)),
    tricky,
    celebrate: count >= 5 && share >= 0.8,
  };
}
