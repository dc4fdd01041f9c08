import { afterEach, describe, expect, it } from 'vitest';
import { DECK_COLORS, DECK_ICONS } from '../../../engine/decks';
import { contrast_ratio } from '../../../testing/contrast';
import { seeded_source, set_random_source } from '../../../lib/random';
import { DECK_GRADIENTS } from '../../../engine/decks';
import {
  band_shade,
  effective_kind,
  filter_decks,
  filter_row,
  icon_choices,
  known_percent,
  new_deck_values,
} from './deck_rules';

const decks = (...kinds: string[]) =>
  kinds.map((kind, i) => ({ kind, name: `Deck ${i}`, description: i === 0 ? 'Spells of the North' : null }));

describe('the filter row', () => {
  it.each([
    { kinds: [], shown: false, search: false, controls: 0 },
    { kinds: Array(6).fill('custom'), shown: false, search: false, controls: 1 },
    { kinds: Array(7).fill('custom'), shown: true, search: true, controls: 1 },
    { kinds: ['anki', 'custom'], shown: true, search: false, controls: 2 },
  ])('with decks of kinds $kinds: row $shown, search $search', ({ kinds, shown, search, controls }) => {
    const row = filter_row(decks(...kinds));
    expect(row).toMatchObject({ shown, search });
    expect(row.kinds).toHaveLength(controls);
  });

  it('lists the kinds present in the table order with their counts, and the total', () => {
    const row = filter_row(decks('anki', 'game', 'custom', 'game', 'mystery'));
    expect(row.kinds).toEqual([
      { kind: 'custom', label: 'Custom', count: 1 },
      { kind: 'game', label: 'Games', count: 2 },
      { kind: 'anki', label: 'Anki', count: 1 },
    ]);
    expect(row.total).toBe('5 decks');
    expect(filter_row(decks('custom')).total).toBe('1 deck');
  });
});

describe('filtering decks', () => {
  const list = decks('custom', 'game', 'game');

  it('matches the kind and the trimmed search over name and description, in any case', () => {
    expect(filter_decks(list, 'game', '').map((d) => d.name)).toEqual(['Deck 1', 'Deck 2']);
    expect(filter_decks(list, 'all', '  NORTH ').map((d) => d.name)).toEqual(['Deck 0']);
    expect(filter_decks(list, 'all', 'deck 0 spells').map((d) => d.name)).toEqual(['Deck 0']);
    expect(filter_decks(list, 'game', 'north')).toEqual([]);
  });

  it('treats a kind that no deck has any more as "All"', () => {
    expect(effective_kind(list, 'anki')).toBe('all');
    expect(filter_decks(list, 'anki', '')).toHaveLength(3);
  });
});

describe('deck visuals', () => {
  afterEach(() => set_random_source(Math.random));

  it('shows a deck of 3 words with 1 known as 33 %, an empty one as 0 %', () => {
    expect(known_percent(1, 3)).toBe(33);
    expect(known_percent(2, 3)).toBe(67);
    expect(known_percent(0, 0)).toBe(0);
  });

  it('offers the 32 icons in order, an unknown current icon first in place of the last', () => {
    expect(icon_choices(null)).toEqual(DECK_ICONS);
    expect(icon_choices('🎮')).toEqual(DECK_ICONS);
    const own = icon_choices('🦊');
    expect(own).toHaveLength(32);
    expect(own.slice(0, 3)).toEqual(['🦊', '📚', '🗂️']);
    expect(own.at(-1)).toBe('🧠');
    expect(DECK_ICONS.join('.')).toBe(
      '📚.🗂️.🎮.🕹️.👾.⚔️.🛡️.🐉.🧙.🏰.🗺️.🔮.💎.🪙.🧪.🎲.🃏.🍜.🍣.🍵.🌸.⛩️.🏙️.✈️.🎵.🐱.🌿.🔥.⚡.🌙.🧠.💬',
    );
  });

  it('starts a new deck blank with the books icon and a colour from the first nine', () => {
    set_random_source(seeded_source(21));
    const colors = new Set(Array.from({ length: 500 }, () => new_deck_values().color));
    expect([...colors].sort()).toEqual(DECK_COLORS.filter((c) => c !== 'slate').sort());
    expect(new_deck_values()).toMatchObject({ name: '', description: '', icon: '📚' });
  });
});

describe('the deck page band', () => {
  it.each(DECK_COLORS.map((c) => [c]))('white text reads at 4.5:1 on %s, at either end', (color) => {
    const shade = band_shade(DECK_GRADIENTS[color]);
    for (const hex of [DECK_GRADIENTS[color].from, DECK_GRADIENTS[color].to]) {
      const band = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16) * (1 - shade));
      const faint = band.map((v) => 255 * 0.85 + v * 0.15);
      const tile = band.map((v) => 255 * 0.15 + v * 0.85);
      expect(contrast_ratio(faint, band), `${color} ${hex}`).toBeGreaterThanOrEqual(4.5);
      expect(contrast_ratio([255, 255, 255], tile), `${color} ${hex}`).toBeGreaterThanOrEqual(4.5);
    }
  });
});
