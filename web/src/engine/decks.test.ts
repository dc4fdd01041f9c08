import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  DECK_ICONS,
  add_to_deck,
  create_deck,
  deck_item_ids,
  find_or_create_deck,
  get_deck,
  list_decks,
  random_deck_color,
  remove_from_deck,
} from './decks';
import { add_word, set_item_status } from './items';
import { use_test_library } from './testing';

const lib = use_test_library();

beforeEach(() => vi.useFakeTimers({ toFake: ['Date'] }));
afterEach(() => vi.useRealTimers());

describe('decks', () => {
  it('re-adding an item keeps its first time but moves the deck to the top; removing does not', async () => {
    vi.setSystemTime(1_000);
    const a = await create_deck({ name: ' A ', lang: 'ja' });
    vi.setSystemTime(2_000);
    const b = await create_deck({ name: 'B', lang: 'ja' });
    const { item } = await add_word({ lang: 'ja', term: '犬' });
    vi.setSystemTime(3_000);
    await add_to_deck(a, [item.id]);
    vi.setSystemTime(4_000);
    await add_to_deck(b, [item.id]);
    vi.setSystemTime(5_000);
    await add_to_deck(a, [item.id]);
    expect(lib.rows('SELECT added_at FROM deck_items WHERE deck_id = ?', [a])).toEqual([{ added_at: 3_000 }]);
    expect((await list_decks('ja')).map((d) => d.name)).toEqual(['A', 'B']);
    vi.setSystemTime(6_000);
    await remove_from_deck(a, [item.id]);
    expect((await list_decks('ja')).map((d) => d.name)).toEqual(['A', 'B']);
    expect(await deck_item_ids(a)).toEqual([]);
  });

  it('counts members, learning, known and due cards; lists decks without a language everywhere', async () => {
    const any = await create_deck({ name: 'Any', color: 'nonsense' as never });
    const one = await add_word({ lang: 'ja', term: '一', deckIds: [any] });
    const two = await add_word({ lang: 'ja', term: '二', deckIds: [any] });
    await set_item_status(two.item, 'known');
    const deck = await get_deck(any);
    expect(deck).toMatchObject({ count: 2, learning: 1, known: 1, due: 1, color: 'violet', lang: null });
    expect((await list_decks('fr')).map((d) => d.id)).toEqual([any]);
    expect(await deck_item_ids(any)).toEqual([one.item.id, two.item.id]);
  });

  it('find_or_create_deck matches name and language, null equal to null', async () => {
    const ja = await find_or_create_deck('Quest', 'ja', 'game', '🎮');
    expect(await find_or_create_deck('Quest', 'ja', 'game', '🎮')).toBe(ja);
    expect(await find_or_create_deck('Quest', 'fr', 'game', '🎮')).not.toBe(ja);
    const none = await find_or_create_deck('Tutor', null, 'custom', '🎓');
    expect(await find_or_create_deck('Tutor', null, 'custom', '🎓')).toBe(none);
    expect(lib.rows('SELECT COUNT(*) AS n FROM decks')).toEqual([{ n: 3 }]);
  });

  it('never draws slate at random, and offers 32 icons', () => {
    const drawn = new Set(Array.from({ length: 2000 }, random_deck_color));
    expect(drawn.has('slate')).toBe(false);
    expect(drawn.size).toBe(9);
    expect(DECK_ICONS).toHaveLength(32);
    expect(DECK_ICONS[1]).toBe('🗂️');
  });
});
