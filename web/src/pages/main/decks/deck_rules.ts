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

type Rgb = [number, number, number];
const WHITE: Rgb = [255, 255, 255];
const BLACK: Rgb = [0, 0, 0];
const rgb_of = (hex: string): Rgb => [1, 3, 5].map((at) => parseInt(hex.slice(at, at + 2), 16)) as Rgb;
const over = (top: Rgb, alpha: number, under: Rgb): Rgb => top.map((c, i) => c * alpha + under[i] * (1 - alpha)) as Rgb;
function luminance(colour: Rgb): number {
  const [r, g, b] = colour.map((c) => (c / 255 <= 0.04045 ? c / 255 / 12.92 : ((c / 255 + 0.055) / 1.055) ** 2.4));
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}
const contrast = (a: Rgb, b: Rgb) => {
  const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (light + 0.05) / (dark + 0.05);
};

/**
 * How much black the deck page's band lays over the deck's colours: the least that keeps its text at
 * 4.5:1 on either end of the gradient, both the faint lines (white at 85 % on the band) and the figures'
 * labels (white on a tile of white at 15 %). The light colours (amber, sky, teal) need the most.
 */
export function band_shade(stops: { from: string; to: string }): number {
  for (let step = 0; step < 16; step++) {
    const shade = step / 20;
    const readable = [stops.from, stops.to].every((stop) => {
      const band = over(BLACK, shade, rgb_of(stop));
      const tile = over(WHITE, 0.15, band);
      return contrast(over(WHITE, 0.85, band), band) >= 4.5 && contrast(WHITE, tile) >= 4.5;
    });
    if (readable) return shade;
  }
  return 0.8;
}

/** The deck's first colour under the band's shade, for small white text set on that colour alone. */
export function shaded_first(stops: { from: string; to: string }): string {
  const [r, g, b] = over(BLACK, band_shade(stops), rgb_of(stops.from)).map(Math.round);
  return `rgb(${r}, ${g}, ${b})`;
}
