// Items for page-logic tests: every field present, the ones that matter given.
import type { Item } from './items';

let next = 0;

export function test_item(term: string, extra: Partial<Item> = {}): Item {
  next += 1;
  return {
    id: `i${next}`,
    lang: 'en',
    kind: 'word',
    term,
    termNorm: term,
    reading: null,
    lemma: null,
    pos: null,
    meaning: `meaning of ${term}`,
    notes: null,
    forms: [],
    data: null,
    status: 'learning',
    encStage: 0,
    encStreak: 0,
    encCount: 0,
    context: null,
    contextTr: null,
    source: null,
    captureId: null,
    cropPath: null,
    audioPath: null,
    favorite: false,
    createdAt: 0,
    updatedAt: 0,
    ...extra,
  };
}
