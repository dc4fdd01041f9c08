import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { apply_remote_changes, upsert_rows } from './apply';
import { new_run_context, type SyncChange, type SyncRunContext } from './records';
import { use_sync_library, type SyncTestLibrary } from '../../sync/testing';

const lib = use_sync_library();
const NOW = 1_000_000;

beforeEach(() => vi.useFakeTimers({ now: NOW, toFake: ['Date'] }));
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

/** Sync is on: from now the triggers queue every local write that is not being applied. */
const arm_triggers = () => lib.service.db.run(`INSERT INTO kv (key, value) VALUES ('sync_on', 'true')`);

const change = (kind: SyncChange['kind'], id: string, data: Record<string, unknown> | null, updated_at = 500) => ({
  kind,
  id,
  updated_at,
  deleted: data === null,
  data,
});
const word = (id: string, term: string, extra: Record<string, unknown> = {}, t?: number) =>
  change('item', id, { lang: 'en', term, created_at: 200, ...extra }, t);
const card = (id: string, item_id: string, template = 'recognition') => change('card', id, { item_id, template });
const review = (id: string, item_id: string) => change('review', id, { item_id, rating: 3, reviewed_at: 400 });
const gone = (kind: SyncChange['kind'], id: string) => change(kind, id, null);

interface Scenario {
  name: string;
  setup?: (lib: SyncTestLibrary) => void;
  replies: ReturnType<typeof change>[][];
  /** Keys ("kind|id|time") of the records just sent. */
  sent?: string[];
  items?: string[];
  cards?: string[];
  /** "review→word" */
  reviews?: string[];
  /** "deck→word@added_at" */
  deck_items?: string[];
  /** "kind:id" */
  outbox?: string[];
  replacedBy?: Record<string, string>;
  /** Tables the library views must re-read. */
  tables?: string[];
  check?: (lib: SyncTestLibrary, ctx: SyncRunContext) => void;
}

const scenarios: Scenario[] = [
  {
    name: 'the same word on both devices, the local copy older: the incoming one goes back as a deletion',
    setup: (lib) => {
      lib.word('L', 'cat', { created_at: 100 });
      lib.card('cL', 'L');
      lib.review('rL', 'L');
    },
    replies: [[word('R', 'Cat'), card('cR', 'R'), review('rR', 'R')]],
    items: ['L'],
    cards: ['cL'],
    reviews: ['rL→L', 'rR→L'],
    outbox: ['card:cR', 'item:R', 'review:rR'],
    replacedBy: { R: 'L' },
  },
  {
    name: 'the same word on both devices, the incoming copy older: it takes the local one over',
    setup: (lib) => {
      lib.word('L', 'cat', { created_at: 300, crop_path: 'crop.png', audio_path: '', capture_id: 'cap' });
      lib.card('cL', 'L');
      lib.review('rL', 'L');
      lib.deck_link('D', 'L', 42);
    },
    replies: [[word('R', 'cat', { meaning: 'a cat' })]],
    items: ['R'],
    cards: [],
    reviews: ['rL→R'],
    deck_items: ['D→R@42'],
    outbox: ['card:cL', 'item:L', 'review:rL'],
    replacedBy: { L: 'R' },
    tables: ['cards', 'decks', 'items', 'reviews'],
    check: (lib) =>
      expect(lib.rows("SELECT meaning, crop_path, audio_path, capture_id FROM items WHERE id = 'R'")).toEqual([
        { meaning: 'a cat', crop_path: 'crop.png', audio_path: null, capture_id: 'cap' },
      ]),
  },
  {
    name: 'the same word created at the same time: the smaller incoming id wins',
    setup: (lib) => lib.word('b', 'cat', { created_at: 200 }),
    replies: [[word('a', 'cat')]],
    items: ['a'],
    outbox: ['item:b'],
    replacedBy: { b: 'a' },
  },
  {
    name: 'the same word created at the same time: the smaller local id stays',
    setup: (lib) => lib.word('a', 'cat', { created_at: 200 }),
    replies: [[word('b', 'cat')]],
    items: ['a'],
    outbox: ['item:b'],
    replacedBy: { b: 'a' },
  },
  {
    name: 'two cards for one word and template: the smaller id stays, the other goes back as a deletion',
    setup: (lib) => {
      lib.word('w', 'cat');
      lib.card('c2', 'w');
    },
    replies: [[card('c1', 'w'), card('c4', 'w', 'recall'), card('c3', 'w', 'recall')]],
    cards: ['c1', 'c3'],
    outbox: ['card:c2', 'card:c4'],
  },
  {
    name: 'a card that comes before its word waits for it within the run',
    replies: [[card('c', 'w')], [word('w', 'cat')]],
    items: ['w'],
    cards: ['c'],
    outbox: [],
    check: (_, ctx) => expect(ctx.waiting).toEqual([]),
  },
  {
    name: 'a deleted word takes its cards and deck links along, its reviews stay',
    setup: (lib) => {
      lib.word('w', 'cat');
      lib.card('c', 'w');
      lib.review('r', 'w');
      lib.deck_link('D', 'w');
    },
    replies: [[gone('item', 'w')]],
    items: [],
    cards: [],
    reviews: ['r→w'],
    deck_items: [],
    tables: ['cards', 'decks', 'items'],
  },
  {
    name: 'deleted cards and reviews are removed',
    setup: (lib) => {
      lib.word('w', 'cat');
      lib.card('c', 'w');
      lib.review('r', 'w');
    },
    replies: [[gone('card', 'c'), gone('review', 'r')]],
    items: ['w'],
    cards: [],
    reviews: [],
    outbox: [],
  },
  {
    name: 'an update of some columns changes only those columns',
    setup: (lib) => lib.word('w', 'cat', { meaning: 'a cat', notes: 'mine', favorite: 1 }),
    replies: [[change('item', 'w', { lang: 'en', term: 'Cat', notes: 'theirs' })]],
    outbox: [],
    check: (lib) =>
      expect(
        lib.rows("SELECT term, term_norm, meaning, notes, favorite, updated_at FROM items WHERE id = 'w'"),
      ).toEqual([{ term: 'Cat', term_norm: 'cat', meaning: 'a cat', notes: 'theirs', favorite: 1, updated_at: 100 }]),
  },
  {
    name: 'echoes are dropped; an older record loses to the pending local change, an equal one wins',
    setup: (lib) => {
      lib.word('a', 'a', { meaning: 'local a' });
      lib.word('b', 'b', { meaning: 'local b' });
      lib.service.db.run(
        `INSERT INTO sync_outbox (kind, id, updated_at) VALUES ('item', 'a', 600), ('item', 'b', 500)`,
      );
    },
    sent: ['item|c|500'],
    replies: [
      [
        word('a', 'a', { meaning: 'theirs' }),
        word('b', 'b', { meaning: 'theirs' }),
        word('c', 'c', { meaning: 'theirs' }),
      ],
    ],
    items: ['a', 'b'],
    outbox: ['item:a'],
    check: (lib) =>
      expect(lib.rows('SELECT id, meaning FROM items ORDER BY id')).toEqual([
        { id: 'a', meaning: 'local a' },
        { id: 'b', meaning: 'theirs' },
      ]),
  },
  {
    name: 'a time the service sends as text goes back as the number one past it',
    setup: (lib) => lib.word('L', 'cat', { created_at: 100 }),
    replies: [[word('R', 'Cat', {}, '2000000' as unknown as number)]],
    items: ['L'],
    check: (lib) => expect(lib.outbox()).toEqual([{ kind: 'item', id: 'R', updated_at: 2_000_001 }]),
  },
];

describe('applying the service changes', () => {
  it.each(scenarios)('$name', async (scenario) => {
    scenario.setup?.(lib);
    arm_triggers();
    const ctx = new_run_context();
    for (const reply of scenario.replies) await apply_remote_changes(reply, new Set(scenario.sent ?? []), ctx);

    if (scenario.items) expect(lib.ids('items')).toEqual(scenario.items);
    if (scenario.cards) expect(lib.ids('cards')).toEqual(scenario.cards);
    if (scenario.reviews) {
      const rows = lib.rows<{ id: string; item_id: string }>('SELECT id, item_id FROM reviews ORDER BY id');
      expect(rows.map((r) => `${r.id}→${r.item_id}`)).toEqual(scenario.reviews);
    }
    if (scenario.deck_items) {
      const rows = lib.rows<{ deck_id: string; item_id: string; added_at: number }>(
        'SELECT deck_id, item_id, added_at FROM deck_items ORDER BY deck_id, item_id',
      );
      expect(rows.map((r) => `${r.deck_id}→${r.item_id}@${r.added_at}`)).toEqual(scenario.deck_items);
    }
    if (scenario.outbox) expect(lib.outbox().map((r) => `${r.kind}:${r.id}`)).toEqual(scenario.outbox);
    if (scenario.replacedBy) expect(Object.fromEntries(ctx.replacedBy)).toEqual(scenario.replacedBy);
    if (scenario.tables) expect([...ctx.tables].sort()).toEqual(scenario.tables);
    scenario.check?.(lib, ctx);
    expect(lib.service.marked()).toEqual([]);
  });

  it('writes a reply of 500 cards and 300 reviews without binding more than 900 values in a statement', async () => {
    for (let i = 0; i < 500; i++) lib.word(`w${i}`, `t${i}`);
    arm_triggers();
    const reply = [
      ...Array.from({ length: 500 }, (_, i) => card(`c${i}`, `w${i}`)),
      ...Array.from({ length: 300 }, (_, i) => review(`r${i}`, `w${i}`)),
    ];
    const ctx = new_run_context();
    await apply_remote_changes(reply, new Set(), ctx);
    expect(lib.rows('SELECT COUNT(*) AS n FROM cards')).toEqual([{ n: 500 }]);
    expect(lib.rows('SELECT COUNT(*) AS n FROM reviews')).toEqual([{ n: 300 }]);
    expect(lib.outbox()).toEqual([]);
    expect([...ctx.tables].sort()).toEqual(['cards', 'reviews']);
    expect(lib.most_binds()).toBeLessThanOrEqual(900);
  });

  it('writes the rows of a refused statement one by one and logs the one that still fails', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    lib.word('w', 'cat');
    const columns = ['id', 'item_id', 'template', 'due'];
    await upsert_rows('cards', columns, [
      { id: 'a', item_id: 'w', template: 'recognition', due: 1 },
      { id: 'b', item_id: 'no such word', template: 'recognition', due: 1 },
      { id: 'c', item_id: 'w', template: 'recall', due: 1 },
    ]);
    expect(lib.ids('cards')).toEqual(['a', 'c']);
    expect(warn).toHaveBeenCalledTimes(1);
    expect(warn.mock.calls[0].slice(0, 2)).toEqual(["sync: couldn't write cards row", 'b']);
  });

  it('forgets its marks even when writing fails', async () => {
    const answer = lib.fake.answer;
    lib.fake.answer = (cmd, args) =>
      String((args as { query?: string }).query).startsWith('DELETE FROM reviews')
        ? Promise.reject('disk I/O error')
        : answer(cmd, args);
    await expect(apply_remote_changes([gone('review', 'r')], new Set(), new_run_context())).rejects.toMatchObject({
      text: 'disk I/O error',
    });
    expect(lib.service.marked()).toEqual([]);
  });

  it('sends back none of its own writes, yet queues an edit another page makes to a row it is applying', async () => {
    lib.word('w', 'cat', { meaning: 'old' });
    arm_triggers();
    const answer = lib.fake.answer;
    lib.fake.answer = async (cmd, args) => {
      // The word is written and still marked when the user edits it in another window.
      if (String((args as { query?: string }).query).startsWith('INSERT INTO cards')) {
        lib.service.db.run(`UPDATE items SET meaning = 'mine', updated_at = ${NOW} WHERE id = 'w'`);
      }
      return answer(cmd, args);
    };
    await apply_remote_changes([word('w', 'cat', { meaning: 'phone' }), card('c', 'w')], new Set(), new_run_context());
    expect(lib.rows('SELECT meaning FROM items')).toEqual([{ meaning: 'mine' }]);
    expect(lib.outbox()).toEqual([{ kind: 'item', id: 'w', updated_at: NOW }]);
  });

  it('skips a word without a term with a warning and writes the rest of the reply', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await apply_remote_changes([change('item', 'x', { lang: 'en' }), word('w', 'cat')], new Set(), new_run_context());
    expect(lib.ids('items')).toEqual(['w']);
    expect(warn).toHaveBeenCalledWith('sync: skipped a word without language or term', 'x');
  });
});
