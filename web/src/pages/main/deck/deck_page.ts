// What the page of one deck decides, apart from drawing it.
import type { DeckInfo } from '../../../engine/decks';
import type { ItemFilter, ItemStatus } from '../../../engine/items';
import { plural } from '../../../ui/utils';

export type StatusFilter = 'all' | 'learning' | 'known' | 'new';
export type DeckSort = 'recent' | 'oldest' | 'alpha' | 'status';

export const SORT_LABELS: Record<DeckSort, string> = {
  recent: 'Newest first',
  oldest: 'Oldest first',
  alpha: 'A → Z',
  status: 'By status',
};

/** Rows loaded at first and added each time the end of the list comes near. */
export const PAGE_ROWS = 200;
/** "Select all" and the export take every word, whatever the deck's size. */
export const EVERY_ROW = 1_000_000;

/** Generated and imported decks read in the order their words were made; the others newest first. */
export function effective_sort(kind: string, chosen: DeckSort | null): DeckSort {
  if (chosen) return chosen;
  return kind === 'generated' || kind === 'anki' ? 'oldest' : 'recent';
}

export function word_filter(deck_id: string, status: StatusFilter, search: string): ItemFilter {
  const filter: ItemFilter = { deckId: deck_id, search };
  if (status !== 'all') filter.status = status;
  return filter;
}

export const words = (n: number) => plural(n, 'word');

/** The header's select box: checked when every loaded row is selected, mixed when some are. */
export function header_check(loaded: readonly { id: string }[], selection: ReadonlySet<string>): boolean | 'mixed' {
  if (selection.size === 0 || loaded.length === 0) return selection.size > 0 ? 'mixed' : false;
  const chosen = loaded.filter((row) => selection.has(row.id)).length;
  if (chosen === loaded.length) return true;
  return 'mixed';
}

/**
 * Whether "Select all {total}" is offered: every loaded row is selected and more match, which are not
 * all selected already.
 */
export function offers_select_all(
  loaded: readonly { id: string }[],
  selection: ReadonlySet<string>,
  total: number,
): boolean {
  return (
    loaded.length > 0 && total > loaded.length && selection.size < total && loaded.every((row) => selection.has(row.id))
  );
}

/**
 * The selected ids with their statuses: loaded rows are known in place, the others come from `read`
 * (which may skip ids whose items are gone).
 */
export async function selected_statuses(
  selection: ReadonlySet<string>,
  loaded: readonly { id: string; status: ItemStatus }[],
  read: (ids: string[]) => Promise<{ id: string; status: ItemStatus }[]>,
): Promise<{ id: string; status: ItemStatus }[]> {
  const in_place = new Map(loaded.map((row) => [row.id, row.status]));
  const known: { id: string; status: ItemStatus }[] = [];
  const missing: string[] = [];
  for (const id of selection) {
    const status = in_place.get(id);
    if (status) known.push({ id, status });
    else missing.push(id);
  }
  return missing.length ? [...known, ...(await read(missing))] : known;
}

/** The deck's language, else the learner's target language. */
export const deck_lang = (deck: Pick<DeckInfo, 'lang'>, target: string) => deck.lang || target;
