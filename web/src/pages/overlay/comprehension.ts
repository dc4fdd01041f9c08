// How much of the screen the learner knows: distinct words by their saved status.
import type { StatusEntry } from '../../engine/items';
import { normalize_term } from '../../lib/text';
import { status_of, type LensLayout } from './layout';

export interface Comprehension {
  known: number;
  learning: number;
  unknown: number;
  total: number;
  /** known / total; 0 on a screen without words. */
  pct: number;
}

export function screen_comprehension(
  layout: LensLayout,
  index: ReadonlyMap<string, StatusEntry>,
  lang: string,
): Comprehension {
  const seen = new Set<string>();
  let known = 0;
  let learning = 0;
  let unknown = 0;
  for (const word of layout.words) {
    if (!word.isWord) continue;
    const key = word.token?.l ? normalize_term(word.token.l, lang) : word.norm;
    if (seen.has(key)) continue;
    seen.add(key);
    const status = status_of(word, index, lang)?.status;
    if (status === 'ignored') continue;
    if (status === 'known') known += 1;
    else if (status === 'learning') learning += 1;
    else unknown += 1;
  }
  const total = known + learning + unknown;
  return { known, learning, unknown, total, pct: total === 0 ? 0 : known / total };
}
