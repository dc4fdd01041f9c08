// What the library page and the item drawer compute from items and word analyses, apart from drawing.
import type { WordAnalysis } from '../../../ai/lens_tasks';
import type { Item, ItemFilter, ItemPatch, ItemStatus } from '../../../engine/items';
import type { WordEntry } from '../../../engine/words';

export type StatusFilter = 'all' | Exclude<ItemStatus, 'new'>;
export type KindFilter = 'all' | 'word' | 'phrase' | 'sentence';
export type LibrarySort = 'recent' | 'oldest' | 'alpha' | 'status';

export const FIRST_ROWS = 200;
export const MORE_ROWS = 300;

export interface LibraryFilters {
  lang: string;
  search: string;
  status: StatusFilter;
  kind: KindFilter;
  source: string;
}

/** The filter of the list and its count: members that select everything are left out. */
export function library_filter({ lang, search, status, kind, source }: LibraryFilters): ItemFilter {
  const filter: ItemFilter = { lang, search };
  if (status !== 'all') filter.status = status;
  if (kind !== 'all') filter.kind = kind;
  if (source) filter.source = source;
  return filter;
}

/** Whether the learner narrowed the list, so an empty list means "nothing matches" rather than "nothing saved". */
export function is_narrowed({ search, status, kind, source }: LibraryFilters): boolean {
  return search.trim() !== '' || status !== 'all' || kind !== 'all' || source !== '';
}

export interface MarkedText {
  before: string;
  mark: string;
  after: string;
}

function escape_pattern(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

/**
 * The context with the item's word marked: the first form written exactly in the context, else the
 * term; its first occurrence, found exactly or (in the drawer) without regard to case. Null when the
 * word does not occur, so the context is shown plain.
 */
export function mark_in_context(
  context: string,
  item: Pick<Item, 'term' | 'forms'>,
  { ignore_case = false }: { ignore_case?: boolean } = {},
): MarkedText | null {
  const word = item.forms.find((form) => form !== '' && context.includes(form)) ?? item.term;
  if (!word) return null;
  let start = -1;
  let length = word.length;
  if (ignore_case) {
    const found = new RegExp(escape_pattern(word), 'iu').exec(context);
    if (found) {
      start = found.index;
      length = found[0].length;
    }
  } else {
    start = context.indexOf(word);
  }
  if (start < 0) return null;
  return {
    before: context.slice(0, start),
    mark: context.slice(start, start + length),
    after: context.slice(start + length),
  };
}

const text_of = (value: unknown): string => (typeof value === 'string' ? value.trim() : '');
const strings = (value: unknown): string[] =>
  Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string' && v !== '') : [];

/** The entry a word typed by hand is saved with, from the typed word, its sentence and the analysis. */
export function typed_word_entry(word: string, sentence: string, analysis: WordAnalysis, lang: string): WordEntry {
  const typed = word.trim();
  const term = text_of(analysis.lemma) || typed;
  return {
    lang,
    term,
    kind: /\s/.test(term) ? 'phrase' : 'word',
    reading: text_of(analysis.lemmaReading) || text_of(analysis.reading) || null,
    pos: text_of(analysis.pos) || null,
    meaning: text_of(analysis.gloss),
    forms: [typed, ...strings(analysis.forms)],
    data: analysis,
    context: sentence.trim() || null,
    source: 'Added by hand',
    gameDeck: false,
  };
}

/** What an explanation adds to an item: what the learner already has stays, forms are merged. */
export function explained_patch(item: Item, analysis: WordAnalysis): ItemPatch {
  return {
    data: analysis,
    forms: [...new Set([...item.forms, ...strings(analysis.forms)])],
    reading: item.reading || text_of(analysis.lemmaReading) || text_of(analysis.reading) || null,
    pos: item.pos || text_of(analysis.pos) || null,
    meaning: item.meaning || text_of(analysis.gloss),
  };
}

/** The ids of the selection that are among the listed rows, as the rows to change. */
export function loaded_selection<T extends { id: string }>(rows: readonly T[], selection: ReadonlySet<string>): T[] {
  return rows.filter((row) => selection.has(row.id));
}
