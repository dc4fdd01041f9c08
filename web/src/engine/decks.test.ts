import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  DECK_ICONS,
  add_to_deck,
  create_deck,
  deck_ready_counts,
  delete_deck,
  deck_item_ids,
  find_or_create_deck,
  get_deck,
  list_decks,
  list_decks_with_ready,
  random_deck_color,
  remove_from_deck,
} from './decks';
import { set_item_status } from './items';
import { add_word } from './words';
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

  it('gives each listed deck its own counts, an empty one zeros', async () => {
    const a = await create_deck({ name: 'A', lang: 'ja' });
    const b = await create_deck({ name: 'B', lang: 'ja' });
    const empty = await create_deck({ name: 'C', lang: 'ja' });
    await add_word({ lang: 'ja', term: '一', deckIds: [a, b] });
    const known = await add_word({ lang: 'ja', term: '二', deckIds: [a] });
    await set_item_status(known.item, 'known');
    const counts = (await list_decks('ja'))
      .map(({ name, count, learning, known, due }) => ({ name, count, learning, known, due }))
      .sort((x, y) => x.name.localeCompare(y.name));
    expect(counts).toEqual([
      { name: 'A', count: 2, learning: 1, known: 1, due: 1 },
      { name: 'B', count: 1, learning: 1, known: 0, due: 1 },
      { name: 'C', count: 0, learning: 0, known: 0, due: 0 },
    ]);
    expect(await get_deck(empty)).toMatchObject({ count: 0, learning: 0, known: 0, due: 0 });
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

const MINUTE = 60_000;

/** A word of `lang` in `decks`, with cards given as [state, due, suspended]. */
function seed_item(id: string, lang: string, decks: string[], cards: [number, number, number?][] = []) {
  const db = lib.service.db;
  db.run(`INSERT INTO items (id, lang, term, term_norm, created_at, updated_at) VALUES (?, ?, ?, ?, 0, 0)`, [
    id,
    lang,
    id,
    id,
  ]);
  cards.forEach(([state, due, suspended = 0], n) =>
    db.run(`INSERT INTO cards (id, item_id, template, due, state, suspended) VALUES (?, ?, ?, ?, ?, ?)`, [
      `${id}-c${n}`,
      id,
      `t${n}`,
      due,
      state,
      suspended,
    ]),
  );
  for (const deck of decks) db.run('INSERT INTO deck_items (deck_id, item_id, added_at) VALUES (?, ?, 0)', [deck, id]);
}

describe('delete_deck', () => {
  async function two_decks_sharing_a_word() {
    const gone = await create_deck({ name: 'Gone', lang: 'ja' });
    const kept = await create_deck({ name: 'Kept', lang: 'ja' });
    seed_item('shared', 'ja', [gone, kept], [[0, 0]]);
    seed_item('own', 'ja', [gone], [[2, 0]]);
    seed_item('other', 'ja', [kept], [[2, 0]]);
    for (const deck of [gone, kept]) {
      lib.service.db.run('INSERT INTO lesson_progress (deck_id, lesson, best_score) VALUES (?, 0, 90)', [deck]);
    }
    return { gone, kept };
  }
  const members = (deck: string) =>
    lib
      .rows<{ item_id: string }>('SELECT item_id FROM deck_items WHERE deck_id = ? ORDER BY item_id', [deck])
      .map((r) => r.item_id);
  const ids = (sql: string) => lib.rows<{ id: string }>(sql).map((r) => r.id);

  it('without its words keeps the words and their other decks, and drops the lesson progress', async () => {
    const { gone, kept } = await two_decks_sharing_a_word();
    await delete_deck(gone);
    expect(ids('SELECT id FROM decks')).toEqual([kept]);
    expect(ids('SELECT id FROM items ORDER BY id')).toEqual(['other', 'own', 'shared']);
    expect(members(gone)).toEqual([]);
    expect(members(kept)).toEqual(['other', 'shared']);
    expect(lib.rows('SELECT deck_id FROM lesson_progress')).toEqual([{ deck_id: kept }]);
  });

  it('with its words removes them, their cards and their place in every other deck', async () => {
    const { gone, kept } = await two_decks_sharing_a_word();
    await delete_deck(gone, true);
    expect(ids('SELECT id FROM decks')).toEqual([kept]);
    expect(ids('SELECT id FROM items')).toEqual(['other']);
    expect(lib.rows('SELECT item_id FROM cards')).toEqual([{ item_id: 'other' }]);
    expect(members(kept)).toEqual(['other']);
    expect(lib.rows('SELECT deck_id FROM lesson_progress')).toEqual([{ deck_id: kept }]);
  });

  it('deletes a deck of 40,000 words with its words, each statement within the variable limit', async () => {
    const big = await create_deck({ name: 'Big', lang: 'ja' });
    const kept = await create_deck({ name: 'Kept', lang: 'ja' });
    seed_item('outsider', 'ja', [kept], [[0, 0]]);
    lib.service.db.run(
      `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40000)
       INSERT INTO items (id, lang, term, term_norm, created_at, updated_at) SELECT 'w' || i, 'ja', 'w' || i, 'w' || i, 0, 0 FROM n`,
    );
    lib.service.db.run(`INSERT INTO cards (id, item_id, due) SELECT 'c' || id, id, 0 FROM items WHERE id LIKE 'w%'`);
    lib.service.db.run(
      `INSERT INTO deck_items (deck_id, item_id, added_at) SELECT ?, id, 0 FROM items WHERE id LIKE 'w%'`,
      [big],
    );
    lib.service.db.run(`INSERT INTO deck_items (deck_id, item_id, added_at) VALUES (?, 'w7', 0)`, [kept]);

    await delete_deck(big, true);
    expect(lib.rows('SELECT COUNT(*) AS n FROM items')).toEqual([{ n: 1 }]);
    expect(lib.rows('SELECT COUNT(*) AS n FROM cards')).toEqual([{ n: 1 }]);
    expect(members(kept)).toEqual(['outsider']);
    expect(ids('SELECT id FROM decks')).toEqual([kept]);
  });
});

describe('deck_ready_counts', () => {
  it('adds due cards to the new cards today still allows, the allowance whole for every deck', async () => {
    vi.setSystemTime(new Date(2026, 5, 10, 12, 0).getTime());
    const now = Date.now();
    lib.settings({ srs: { newPerDay: 3 } });
    const a = await create_deck({ name: 'A', lang: 'ja' });
    const b = await create_deck({ name: 'B', lang: 'ja' });
    const french = await create_deck({ name: 'F', lang: 'fr' });
    // One new card started today in a review session: two new cards left for the day.
    seed_item('started', 'ja', [], [[1, now + MINUTE]]);
    lib.service.db.run(
      `INSERT INTO reviews (id, card_id, item_id, rating, state, mode, reviewed_at) VALUES ('r', 'started-c0', 'started', 3, 0, 'srs', ?)`,
      [now - MINUTE],
    );
    // Deck A: 4 new cards, 1 due review card, 1 review card due later, a suspended due card, and a
    // French word's due card that a Japanese count leaves out.
    seed_item(
      'a1',
      'ja',
      [a],
      [
        [0, now],
        [0, now],
        [2, now - MINUTE],
        [2, now + MINUTE],
      ],
    );
    seed_item(
      'a2',
      'ja',
      [a],
      [
        [0, now],
        [0, now],
        [2, now - MINUTE, 1],
      ],
    );
    seed_item('a-fr', 'fr', [a, french], [[2, now - MINUTE]]);
    // Deck B: one new card, capped by the same allowance as A's on its own.
    seed_item('b1', 'ja', [b], [[0, now]]);

    const ja = await deck_ready_counts('ja');
    expect(Object.fromEntries(ja)).toEqual({ [a]: 1 + 2, [b]: 1 });
    expect(Object.fromEntries(await deck_ready_counts('fr'))).toEqual({ [a]: 1, [french]: 1 });

    // New cards learned in a lesson do not use up the allowance.
    lib.service.db.run(
      `INSERT INTO reviews (id, card_id, item_id, rating, state, mode, reviewed_at) VALUES ('l', 'b1-c0', 'b1', 3, 0, 'lesson', ?)`,
      [now],
    );
    lib.settings({ srs: { newPerDay: 1 } });
    expect(Object.fromEntries(await deck_ready_counts('ja'))).toEqual({ [a]: 1, [b]: 0 });
  });

  it('comes with the listed decks in one read that agrees with list_decks and deck_ready_counts', async () => {
    vi.setSystemTime(new Date(2026, 5, 10, 12, 0).getTime());
    const now = Date.now();
    lib.settings({ srs: { newPerDay: 2 } });
    const a = await create_deck({ name: 'A', lang: 'ja' });
    const any = await create_deck({ name: 'Any' });
    await create_deck({ name: 'Empty', lang: 'ja' });
    await create_deck({ name: 'F', lang: 'fr' });
    // New, due, later, suspended and new-but-not-yet-due cards; a known word; a French word in the
    // deck without a language, whose due card the list counts but the Japanese ready count leaves out.
    seed_item(
      'a1',
      'ja',
      [a, any],
      [
        [0, now],
        [0, now + MINUTE],
        [2, now - MINUTE],
        [2, now + MINUTE],
      ],
    );
    seed_item(
      'a2',
      'ja',
      [a],
      [
        [0, now],
        [0, now],
        [0, now],
        [2, now - MINUTE, 1],
      ],
    );
    seed_item(
      'fr',
      'fr',
      [any],
      [
        [2, now - MINUTE],
        [0, now],
      ],
    );
    seed_item('bare', 'ja', [any]);
    lib.service.db.run(`UPDATE items SET status = 'known' WHERE id = 'a2'`);

    const together = await list_decks_with_ready('ja');
    const listed = await list_decks('ja');
    const ready = await deck_ready_counts('ja');
    expect(together.map((d) => d.name)).toEqual(listed.map((d) => d.name));
    expect(together).toEqual(listed.map((deck) => ({ ...deck, ready: ready.get(deck.id) ?? 0 })));
    const by_name = Object.fromEntries(
      together.map(({ name, count, learning, known, due, ready }) => [name, { count, learning, known, due, ready }]),
    );
    expect(by_name).toEqual({
      A: { count: 2, learning: 1, known: 1, due: 5, ready: 1 + 2 },
      Any: { count: 3, learning: 3, known: 0, due: 4, ready: 1 + 2 },
      Empty: { count: 0, learning: 0, known: 0, due: 0, ready: 0 },
    });
  });
});

describe('deck membership in bulk', () => {
  it('adds and removes 1,000 items in statements of at most 400 ids, keeping the order of the call', async () => {
    vi.setSystemTime(1_000);
    const deck = await create_deck({ name: 'Big', lang: 'en' });
    const ids: string[] = [];
    for (let i = 0; i < 1000; i++) {
      ids.push(`id-${String(999 - i).padStart(4, '0')}`);
      lib.service.db.run(
        "INSERT INTO items (id, lang, term, term_norm, created_at, updated_at) VALUES (?, 'en', ?, ?, 0, 0)",
        [ids[i], `w${i}`, `w${i}`],
      );
    }
    await add_to_deck(deck, ids.slice(0, 10));
    vi.setSystemTime(2_000);
    lib.fake.calls.length = 0;
    await add_to_deck(deck, ids);
    await remove_from_deck(deck, ids.slice(500));
    const executes = lib.native('plugin:sql|execute') as { query: string; values: unknown[] }[];
    expect(executes).toHaveLength(2);
    // Distinct values a statement binds: the deck, the time and at most 400 ids.
    const per_statement = executes.flatMap((e) => e.query.split(';').map((sql) => new Set(sql.match(/\$\d+/g)).size));
    expect(Math.max(...per_statement)).toBeLessThanOrEqual(400 + 2);

    expect(await deck_item_ids(deck)).toEqual(ids.slice(0, 500));
    expect(lib.rows('SELECT added_at, COUNT(*) AS n FROM deck_items GROUP BY added_at')).toEqual([
      { added_at: 1_000, n: 10 },
      { added_at: 2_000, n: 490 },
    ]);
    expect(lib.rows('SELECT updated_at FROM decks')).toEqual([{ updated_at: 2_000 }]);
  });
});
