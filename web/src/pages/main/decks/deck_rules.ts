// What the decks page and the deck visuals decide, apart from drawing it.
import {
  DECK_ICONS,
  DECK_KINDS,
  DEFAULT_DECK_ICON,
  random_deck_color,
  type DeckColor,
  type DeckInfo,
} from '../../../engine/decks';
import { plural } from '../../../ui/utils';

export interface DeckFormValues {
  name: string;
  description: string;
  icon: string;
  color: DeckColor;
}

/** A fresh form: no name, the default icon and a colour drawn at random (never the hand-picked slate). */
export function new_deck_values(): DeckFormValues {
  return { name: '', description: '', icon: DEFAULT_DECK_ICON, color: random_deck_color() };
}

/** The share of a deck's words that are known, as a whole percentage; 0 for an empty deck. */
export function known_percent(known: number, count: number): number {
  return count > 0 ? Math.round((known / count) * 100) : 0;
}

/** The icons the picker offers: a current icon that is not one of ours comes first and takes the last place. */
export function icon_choices(current: string | null | undefined): string[] {
  if (current && !DECK_ICONS.includes(current)) return [current, ...DECK_ICONS.slice(0, DECK_ICONS.length - 1)];
  return [...DECK_ICONS];
}

export const SEARCH_ABOVE = 6;

export interface KindOption {
  kind: string;
  label: string;
  count: number;
}

export interface FilterRow {
  /** The kinds present, in the kinds table's order; the kind control shows only with more than one. */
  kinds: KindOption[];
  search: boolean;
  shown: boolean;
  total: string;
}

export function filter_row(decks: readonly Pick<DeckInfo, 'kind'>[]): FilterRow {
  const kinds = DECK_KINDS.map(({ kind, filter }) => ({
    kind,
    label: filter,
    count: decks.filter((d) => d.kind === kind).length,
  })).filter((k) => k.count > 0);
  const search = decks.length > SEARCH_ABOVE;
  return {
    kinds,
    search,
    shown: kinds.length > 1 || search,
    total: plural(decks.length, 'deck'),
  };
}

export const ALL_KINDS = 'all';

/** The kind the filter acts on: a kind that no deck has any more acts as "All". */
export function effective_kind(decks: readonly Pick<DeckInfo, 'kind'>[], kind: string): string {
  return kind !== ALL_KINDS && decks.some((d) => d.kind === kind) ? kind : ALL_KINDS;
}

export function filter_decks<D extends Pick<DeckInfo, 'kind' | 'name' | 'description'>>(
  decks: readonly D[],
  kind: string,
  search: string,
): D[] {
  const wanted = effective_kind(decks, kind);
  const needle = search.trim().toLowerCase();
  return decks.filter(
    (d) =>
      (wanted === ALL_KINDS || d.kind === wanted) &&
      (!needle || `${d.name} ${d.description ?? ''}`.toLowerCase().includes(needle)),
  );
}
