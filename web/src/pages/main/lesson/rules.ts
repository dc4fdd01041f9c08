// Small rules of the exercise screens, kept apart from the views so they can be checked on their own.
import type { Item } from '../../../engine/items';
import { meaning_text, short_meaning } from '../../../engine/lessons';
import { fold_text } from '../../../lib/text';
import { random, random_int } from '../../../lib/random';

const code_points = (text: string) => [...text].length;

/** The font size of a term in px: larger on the intro card, smaller as the term grows. */
export function display_size(term: string, intro = false): number {
  const n = code_points(term);
  if (intro) return n <= 5 ? 68 : n <= 9 ? 56 : n <= 15 ? 44 : n <= 26 ? 34 : 26;
  return n <= 6 ? 46 : n <= 12 ? 38 : n <= 22 ? 30 : 23;
}

/** Choices sit in two columns when every text is short: 14 code points for words, 22 for meanings. */
export function two_columns(texts: readonly string[], terms: boolean): boolean {
  const limit = terms ? 14 : 22;
  return texts.every((t) => code_points(t) <= limit);
}

/** The digit keys of a matching with k pairs: terms 1..k, meanings (k + j + 1) mod 10. */
export function match_keys(k: number): { left: string[]; right: string[] } {
  return {
    left: Array.from({ length: k }, (_, i) => String(i + 1)),
    right: Array.from({ length: k }, (_, j) => String((k + j + 1) % 10)),
  };
}

export interface SpeedCard {
  item: Item;
  meaning: string;
  truth: boolean;
}

/** The next card of the speed round: never the previous card's word when there is another to show. */
export function next_speed_card(items: readonly Item[], decoys: readonly string[], previous?: Item): SpeedCard {
  const pool = items.length > 1 && previous ? items.filter((i) => i.id !== previous.id) : items;
  const item = pool[random_int(pool.length)];
  const truth = short_meaning(meaning_text(item), 42);
  if (random() < 0.5) return { item, meaning: truth, truth: true };
  const key = fold_text(truth);
  const others = decoys.filter((d) => fold_text(d) !== key);
  if (!others.length) return { item, meaning: truth, truth: true };
  return { item, meaning: others[random_int(others.length)], truth: false };
}

/** How long the play button shows itself busy when speech never reports its end. */
export function listen_busy_ms(term: string, slow: boolean): number {
  const ms = Math.min(7_000, 900 + 170 * code_points(term));
  return slow ? ms * 1.8 : ms;
}

/** Elapsed time as m:ss. */
export function minutes_seconds(ms: number): string {
  const total = Math.max(0, Math.round(ms / 1000));
  return `${Math.floor(total / 60)}:${String(total % 60).padStart(2, '0')}`;
}

/** Whether a built sentence reads as the answer once joined and white space is evened out. */
export function built_matches(placed: readonly string[], answer: readonly string[], joiner: string): boolean {
  const even = (parts: readonly string[]) => parts.join(joiner).replace(/\s+/gu, ' ').trim();
  return even(placed) === even(answer);
}

export const ease_out = (t: number) => 1 - (1 - t) ** 3;
