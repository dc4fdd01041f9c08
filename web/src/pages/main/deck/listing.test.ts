import { describe, expect, it } from 'vitest';
import { add_to_deck, create_deck, remove_from_deck } from '../../../engine/decks';
import { item_keys, items_by_keys, list_items, set_status_many, type ItemFilter } from '../../../engine/items';
import { add_word } from '../../../engine/words';
import { use_test_library } from '../../../engine/testing';
import { word_filter, type DeckSort, type StatusFilter } from './deck_page';
import { extend_listing, has_more, read_listing, type Listing, type ListingSource } from './listing';

const lib = use_test_library();
const WORDS = 450;

/** A deck of 450 new words saved one millisecond apart, w1 the oldest; a few share a millisecond. */
async function big_deck(): Promise<string> {
  const deck = await create_deck({ name: 'Big', lang: 'ja' });
  lib.service.db.run(
    `WITH RECURSIVE seq(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM seq WHERE i < ${WORDS})
     INSERT INTO items (id, lang, term, term_norm, status, created_at, updated_at)
     SELECT 'w' || i, 'ja', 'word ' || i, 'word ' || i, 'new', 1000 + i - (i % 7 = 0), 1000 + i FROM seq;
     INSERT INTO deck_items (deck_id, item_id, added_at) SELECT '${deck}', id, 1 FROM items`,
  );
  return deck;
}

const source = (filter: ItemFilter, sort: DeckSort): ListingSource => ({
  keys: () => item_keys(filter, sort),
  rows: items_by_keys,
});

async function to_end(from: ListingSource, listing: Listing): Promise<Listing> {
  let at = listing;
  while (has_more(at)) at = await extend_listing(from, at, 200);
  return at;
}

const ids = (listing: Listing) => listing.rows.map((row) => row.id);

interface Change {
  name: string;
  status: StatusFilter;
  sort: DeckSort;
  change: (deck: string) => Promise<unknown>;
}

const changes: Change[] = [
  {
    name: 'words removed, loaded and not',
    status: 'all',
    sort: 'recent',
    change: (deck) => remove_from_deck(deck, ['w450', 'w300', 'w10']),
  },
  {
    name: 'words removed and put back (undo)',
    status: 'all',
    sort: 'oldest',
    change: async (deck) => {
      await remove_from_deck(deck, ['w1', 'w250']);
      await add_to_deck(deck, ['w1', 'w250']);
    },
  },
  {
    name: 'words re-marked out of the status shown',
    status: 'new',
    sort: 'recent',
    change: () =>
      set_status_many(
        ['w449', 'w5', 'w200'].map((id) => ({ id, status: 'new' as const })),
        'known',
      ),
  },
  {
    name: 'words re-marked within a sort by status',
    status: 'all',
    sort: 'status',
    change: () =>
      set_status_many(
        ['w1', 'w2', 'w400'].map((id) => ({ id, status: 'new' as const })),
        'learning',
      ),
  },
  {
    name: 'a word added while viewing',
    status: 'all',
    sort: 'recent',
    change: (deck) => add_word({ lang: 'ja', term: 'あたらしい', deckIds: [deck], gameDeck: false }),
  },
  {
    name: 'a word moved out, sorted A → Z',
    status: 'all',
    sort: 'alpha',
    change: (deck) => remove_from_deck(deck, ['w100']),
  },
];

describe('a deck listing read a page at a time', () => {
  it.each(changes)('$name: every row once and in order', async ({ status, sort, change }) => {
    const deck = await big_deck();
    const filter = word_filter(deck, status, '');
    const from = source(filter, sort);
    const first = await read_listing(from, 200);
    expect(first.rows).toHaveLength(200);

    await change(deck);
    const fresh = (await list_items(filter, sort, 1_000_000)).map((item) => item.id);

    // A page read before the view has read the change: the rows stay those of one order, each once.
    const stale = await extend_listing(from, first, 200);
    expect(ids(stale).slice(0, 200)).toEqual(ids(first));
    expect(new Set(ids(stale)).size).toBe(stale.rows.length);
    expect(stale.read).toBe(400);

    // The view reads as many rows as it had afresh, then pages on to the end.
    const reread = await read_listing(from, stale.read);
    expect(reread.rows).toHaveLength(Math.min(400, fresh.length));
    const end = await to_end(from, reread);
    expect(new Set(ids(end)).size).toBe(end.rows.length);
    expect(new Set(ids(end))).toEqual(new Set(fresh));
    expect(end.keys).toHaveLength(fresh.length);
    // Paging ends where one read of everything would.
    expect(ids(end)).toEqual(ids(await read_listing(from, 1_000_000)));
  });

  it('pages through in the sort with equal save times in save order, ending exactly at the last row', async () => {
    const deck = await big_deck();
    const all = word_filter(deck, 'all', '');
    const paged = async (sort: DeckSort) => to_end(source(all, sort), await read_listing(source(all, sort), 200));
    // w6 and w7 (w13 and w14, …) share a save time: w6 was saved first.
    const oldest = await paged('oldest');
    expect(ids(oldest)).toEqual(Array.from({ length: WORDS }, (_, i) => `w${i + 1}`));
    const recent = await paged('recent');
    expect(ids(recent)).toEqual([...ids(oldest)].reverse());
    expect(has_more(recent)).toBe(false);
    expect(await extend_listing(source(all, 'recent'), recent, 200)).toBe(recent);
  });

  it('an item deleted between the order and its page is skipped, not shown twice or as a gap', async () => {
    const deck = await big_deck();
    const from = source(word_filter(deck, 'all', ''), 'oldest');
    const first = await read_listing(from, 200);
    lib.service.db.run("DELETE FROM items WHERE id IN ('w201', 'w202')");
    const next = await extend_listing(from, first, 200);
    expect(next.read).toBe(400);
    expect(next.rows).toHaveLength(398);
    expect(ids(next).slice(200, 202)).toEqual(['w203', 'w204']);
    expect(has_more(next)).toBe(true);
  });
});
