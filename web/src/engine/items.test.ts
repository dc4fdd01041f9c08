import { describe, expect, it, vi } from 'vitest';
import { deferred, settle } from '../bridge/fake_shell';
import {
  count_items,
  delete_items,
  find_item,
  get_items,
  item_keys,
  item_statuses,
  items_by_keys,
  list_items,
  save_item,
  set_item_status,
  set_status_many,
  status_index,
  update_item,
  sync_watch_terms,
  watch_terms,
} from './items';
import { use_test_library } from './testing';
import { add_word } from './words';
import { fold_text, is_word_like, normalize_term } from '../lib/text';

const lib = use_test_library();

describe('term keys and answer folding', () => {
  it.each([
    ['Hello!', 'en', 'hello'],
    ['  «Bonjour»  ', 'fr', 'bonjour'],
    ['don’t', 'en', "don't"],
    ['「ありがとう」', 'ja', 'ありがとう'],
    ['『ＡＢＣ』', 'ja', 'ABC'],
    ['…wait—', 'en', 'wait'],
    ['New   York', 'en', 'new york'],
    ['İSTANBUL', 'tr', 'istanbul'],
    ['KIŞ', 'tr', 'kış'],
    ['Straße', 'de', 'straße'],
    ['Ça va ?', 'xx-Unknown', 'ça va'],
  ])('normalize_term(%j, %s) = %j', (term, lang, key) => {
    expect(normalize_term(term, lang)).toBe(key);
  });

  it.each([
    ['Café!', 'cafe'],
    ['  ¿Qué   tal?  ', 'que tal'],
    ['naïve—résumé', 'naive resume'],
    ['!!!', ''],
  ])('fold_text(%j) = %j', (text, folded) => {
    expect(fold_text(text)).toBe(folded);
  });

  it.each([
    ['word', true],
    ['123', false],
    ['12th', true],
    ['...', false],
    ['猫', true],
  ])('is_word_like(%j) = %s', (text, like) => {
    expect(is_word_like(text)).toBe(like);
  });
});

describe('saving items', () => {
  it('merges spellings of one word into one item, first spelling kept, new spelling first in forms', async () => {
    const first = await save_item({ lang: 'en', term: 'Hello!', meaning: 'greeting' });
    const second = await save_item({ lang: 'en', term: 'hello' });
    expect(first.created).toBe(true);
    expect(second.created).toBe(false);
    expect(second.item.id).toBe(first.item.id);
    expect(second.item.term).toBe('Hello!');
    expect(second.item.forms).toEqual(['hello', 'Hello!']);
    expect(await count_items({ lang: 'en' })).toBe(1);
  });

  it('keys Japanese terms without their brackets and without lower-casing', async () => {
    await save_item({ lang: 'ja', term: '「ネコ」' });
    await save_item({ lang: 'ja', term: 'ネコ' });
    expect(lib.rows('SELECT term_norm FROM items')).toEqual([{ term_norm: 'ネコ' }]);
  });

  it.each([
    ['an empty meaning keeps the stored one', { meaning: '' }, { meaning: 'cat' }],
    ['a new meaning replaces it', { meaning: 'kitty' }, { meaning: 'kitty' }],
    ['a new context never replaces the first sighting', { context: 'later' }, { context: 'first' }],
    ['a new source never replaces the first one', { source: 'Game B' }, { source: 'Game A' }],
    ['a given reading replaces the stored one', { reading: 'ねこ2' }, { reading: 'ねこ2' }],
    ['an absent reading keeps it', {}, { reading: 'ねこ' }],
  ])('merge: %s', async (_, again, expected) => {
    await save_item({ lang: 'ja', term: '猫', meaning: 'cat', context: 'first', source: 'Game A', reading: 'ねこ' });
    const { item } = await save_item({ lang: 'ja', term: '猫', ...again });
    expect(item).toMatchObject(expected);
  });

  it('two windows saving one word at once both succeed on one row, merged as one after the other', async () => {
    const [a, b] = await Promise.all([
      save_item({ lang: 'de', term: 'Hund', meaning: 'dog', context: 'first', forms: ['Hunde'] }),
      save_item({ lang: 'de', term: 'hund', meaning: 'hound', context: 'second', status: 'known' }),
    ]);
    expect([a.created, b.created]).toEqual([true, false]);
    expect(b.item.id).toBe(a.item.id);
    expect(lib.rows('SELECT term, meaning, context, status, forms FROM items')).toEqual([
      { term: 'Hund', meaning: 'hound', context: 'first', status: 'known', forms: '["hund","Hund","Hunde"]' },
    ]);
  });

  it('keeps the stored status when none is given, and reads stored forms of another shape as none', async () => {
    await save_item({ lang: 'en', term: 'cat', status: 'known' });
    lib.service.db.run(`UPDATE items SET forms = '{"x":1}'`);
    const { item } = await save_item({ lang: 'en', term: 'Cat' });
    expect(item).toMatchObject({ status: 'known', forms: ['Cat'] });
  });

  it('keeps kinds apart and never merges across languages', async () => {
    await save_item({ lang: 'en', term: 'run' });
    await save_item({ lang: 'en', term: 'run', kind: 'phrase' });
    await save_item({ lang: 'de', term: 'run' });
    expect(await count_items({})).toBe(3);
    expect((await find_item('en', 'RUN', 'phrase'))?.kind).toBe('phrase');
  });
});

describe('status changes', () => {
  it('leaving learning suspends the cards and resets the encounter stage but keeps the count', async () => {
    const { item } = await add_word({ lang: 'en', term: 'bow' });
    await update_item(item.id, { encStage: 1, encStreak: 2, encCount: 5 });
    await set_item_status(item, 'ignored');
    expect(lib.rows('SELECT status, enc_stage, enc_streak, enc_count FROM items')).toEqual([
      { status: 'ignored', enc_stage: 0, enc_streak: 0, enc_count: 5 },
    ]);
    expect(lib.rows('SELECT DISTINCT suspended FROM cards')).toEqual([{ suspended: 1 }]);
  });

  it('does nothing when the record already has the status', async () => {
    const { item } = await add_word({ lang: 'en', term: 'axe' });
    await sync_watch_terms();
    lib.fake.calls.length = 0;
    await set_item_status(item, 'learning');
    expect(lib.fake.calls).toEqual([]);
  });

  it('a patched term sets its key; a term that collides with another item is refused', async () => {
    const { item } = await save_item({ lang: 'en', term: 'colour' });
    await save_item({ lang: 'en', term: 'Color' });
    await update_item(item.id, { term: 'Hue!' });
    expect((await find_item('en', 'hue'))?.id).toBe(item.id);
    await expect(update_item(item.id, { term: 'COLOR' })).rejects.toBeDefined();
    expect((await find_item('en', 'hue'))?.id).toBe(item.id);
  });
});

describe('the watch list send', () => {
  type Sent = { terms: { itemId: string; forms: string[] }[] };
  const insert = (id: string, term: string, status = 'learning', kind = 'word', forms = '[]') =>
    lib.service.db.run(
      "INSERT INTO items (id, lang, kind, term, term_norm, forms, status, created_at, updated_at) VALUES (?, 'en', ?, ?, ?, ?, ?, 0, 0)",
      [id, kind, term, term.toLowerCase(), forms, status],
    );

  it('sends every learning word once, in row order, across reads of a few thousand rows', async () => {
    lib.settings({ targetLang: 'en' });
    for (let i = 0; i < 6000; i++)
      insert(`w${i}`, `w${i}`, i % 7 === 3 ? 'known' : 'learning', i % 11 === 5 ? 'sentence' : 'word');
    insert('quoted', 'say "hi" \\ ok', 'learning', 'phrase', '["say \\"hi\\"", "say \\"hi\\" \\\\ ok", " "]');
    await sync_watch_terms();
    const [sent] = lib.native('watch_set_terms') as Sent[];
    const expected = lib.rows<{ id: string }>(
      "SELECT id FROM items WHERE status = 'learning' AND kind IN ('word', 'phrase', 'char') ORDER BY rowid",
    );
    expect(sent.terms.map((t) => t.itemId)).toEqual(expected.map((row) => row.id));
    expect(expected.length).toBeGreaterThan(2500);
    expect(sent.terms.at(-1)).toEqual({ itemId: 'quoted', forms: ['say "hi" \\ ok', 'say "hi"'] });
    expect(lib.native('plugin:sql|select').length).toBe(2);
  });

  it('sends one list at a time; a change during a send is sent by the next, which every call meanwhile shares', async () => {
    lib.settings({ targetLang: 'en' });
    insert('a', 'alpha');
    const held = deferred<unknown>();
    const answer = lib.fake.answer;
    lib.fake.answer = (cmd, args) =>
      cmd === 'watch_set_terms' && lib.native(cmd).length === 1 ? held.promise : answer(cmd, args);
    const first = sync_watch_terms();
    await vi.waitFor(() => expect(lib.native('watch_set_terms')).toHaveLength(1));
    insert('b', 'beta');
    const second = sync_watch_terms();
    expect(sync_watch_terms()).toBe(second);
    await settle();
    // Nothing more goes out while the first send is unanswered.
    expect(lib.native('watch_set_terms')).toHaveLength(1);
    held.resolve(null);
    await Promise.all([first, second]);
    const sent = lib.native('watch_set_terms') as Sent[];
    expect(sent.map((list) => list.terms.map((t) => t.itemId))).toEqual([['a'], ['a', 'b']]);
    lib.fake.answer = answer;
  });
});

describe('reads', () => {
  it('status_index: a term key beats another item’s form or lemma', async () => {
    const b = await save_item({ lang: 'en', term: 'went' });
    await save_item({ lang: 'en', term: 'go', forms: ['Went', 'goes'], lemma: 'go' });
    const index = await status_index('en');
    expect(index.get('went')?.id).toBe(b.item.id);
    expect(index.get('goes')?.term).toBe('go');
  });

  it('watch_terms lists only learning words, phrases and characters', async () => {
    await add_word({ lang: 'en', term: 'alpha' });
    await add_word({ lang: 'en', term: 'a whole sentence here', kind: 'sentence' });
    const { item } = await add_word({ lang: 'en', term: 'beta' });
    await set_item_status(item, 'known');
    expect((await watch_terms('en')).map((t) => t.forms[0])).toEqual(['alpha']);
  });

  it('list_items filters and sorts; search ignores case in term, meaning and context', async () => {
    await save_item({ lang: 'fr', term: 'Éclair', meaning: 'lightning' });
    await save_item({ lang: 'fr', term: 'banane', meaning: 'Banana', status: 'known' });
    await save_item({ lang: 'fr', term: 'arbre', meaning: 'tree', context: 'Un grand ARBRE' });
    expect((await list_items({ lang: 'fr' }, 'alpha')).map((i) => i.term)).toEqual(['arbre', 'banane', 'Éclair']);
    expect((await list_items({ lang: 'fr' }, 'status')).map((i) => i.status)).toEqual([
      'learning',
      'learning',
      'known',
    ]);
    expect((await list_items({ search: 'BANANA' })).map((i) => i.term)).toEqual(['banane']);
    expect((await list_items({ search: 'grand arbre' })).map((i) => i.term)).toEqual(['arbre']);
    expect(await count_items({ status: ['known', 'ignored'] })).toBe(1);
  });

  it('list_items search finds capitals of every script, by the exact spelling and in either case', async () => {
    await save_item({ lang: 'de', term: 'Ärger', meaning: 'trouble' });
    await save_item({ lang: 'de', term: 'Straße', meaning: 'street' });
    await save_item({ lang: 'ru', term: 'Меч', meaning: 'sword' });
    await save_item({ lang: 'el', term: 'Θάλασσα', meaning: 'sea', reading: 'THÁLASSA' });
    await save_item({ lang: 'el', term: 'λόγος', meaning: 'word' });
    await save_item({ lang: 'fr', term: 'Éclair', meaning: 'ÉPÉE de feu' });
    const cases: [string, string[]][] = [
      ['Ärger', ['Ärger']],
      ['ärger', ['Ärger']],
      ['ÄRGER', ['Ärger']],
      ['Меч', ['Меч']],
      ['меч', ['Меч']],
      ['МЕЧ', ['Меч']],
      ['Θάλασσα', ['Θάλασσα']],
      ['θάλασσα', ['Θάλασσα']],
      ['thálassa', ['Θάλασσα']],
      ['ΛΌΓΟΣ', ['λόγος']],
      ['éclair', ['Éclair']],
      ['épée', ['Éclair']],
      ['STRASSE', ['Straße']],
      ['straße', ['Straße']],
    ];
    for (const [search, found] of cases) {
      expect(
        (await list_items({ search })).map((i) => i.term),
        search,
      ).toEqual(found);
      expect(await count_items({ search }), search).toBe(found.length);
      expect(await item_keys({ search }), search).toHaveLength(found.length);
    }
  });

  it('list_items "recent" puts the newest save first and "oldest" the first save', async () => {
    for (const [i, term] of ['eins', 'zwei', 'drei'].entries()) {
      const { item } = await save_item({ lang: 'de', term });
      lib.service.db.run('UPDATE items SET created_at = ? WHERE id = ?', [1_000 + i, item.id]);
    }
    expect((await list_items({ lang: 'de' }, 'recent')).map((i) => i.term)).toEqual(['drei', 'zwei', 'eins']);
    expect((await list_items({ lang: 'de' }, 'oldest')).map((i) => i.term)).toEqual(['eins', 'zwei', 'drei']);
  });

  it('item_keys orders like list_items for every sort and filter, ties in save order', async () => {
    const now = 5_000;
    for (const [i, [term, status]] of (
      [
        ['delta', 'new'],
        ['Alpha', 'known'],
        ['charlie', 'learning'],
        ['bravo', 'new'],
        ['echo', 'learning'],
      ] as const
    ).entries()) {
      const { item } = await save_item({ lang: 'it', term, status });
      // Two pairs saved in the same millisecond: only the save order tells them apart.
      lib.service.db.run('UPDATE items SET created_at = ?, updated_at = ? WHERE id = ?', [
        now + Math.floor(i / 2),
        now,
        item.id,
      ]);
    }
    const terms = async (keys: number[]) => (await items_by_keys(keys)).map((i) => i.term);
    const cases: [string, Parameters<typeof item_keys>[0], string[]][] = [
      ['recent', {}, ['echo', 'bravo', 'charlie', 'Alpha', 'delta']],
      ['oldest', {}, ['delta', 'Alpha', 'charlie', 'bravo', 'echo']],
      ['alpha', {}, ['Alpha', 'bravo', 'charlie', 'delta', 'echo']],
      ['status', {}, ['echo', 'charlie', 'bravo', 'delta', 'Alpha']],
      ['oldest', { status: 'new' }, ['delta', 'bravo']],
      ['recent', { search: 'ha' }, ['charlie', 'Alpha']],
    ];
    for (const [sort, filter, expected] of cases) {
      expect(await terms(await item_keys(filter, sort)), sort).toEqual(expected);
      expect((await list_items(filter, sort)).map((i) => i.term).sort(), sort).toEqual([...expected].sort());
    }
  });

  it('items_by_keys keeps the order it is given across chunks and skips items that are gone', async () => {
    lib.service.db.run(
      `WITH RECURSIVE seq(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM seq WHERE i < 450)
       INSERT INTO items (id, lang, term, term_norm, created_at, updated_at)
       SELECT 'k' || i, 'ko', 'w' || i, 'w' || i, i, i FROM seq`,
    );
    const keys = (await item_keys({ lang: 'ko' }, 'recent')).reverse();
    expect(keys).toHaveLength(450);
    await delete_items(['k3', 'k420']);
    const items = await items_by_keys(keys);
    expect(items).toHaveLength(448);
    expect(items.map((i) => i.id)).toEqual(
      Array.from({ length: 450 }, (_, i) => `k${i + 1}`).filter((id) => id !== 'k3' && id !== 'k420'),
    );
  });

  it('list_items search takes %, _ and \\ as themselves, still ignoring ASCII case', async () => {
    await save_item({ lang: 'en', term: '100% sure', meaning: 'certain' });
    await save_item({ lang: 'en', term: 'snake_case', meaning: 'a naming style' });
    await save_item({ lang: 'en', term: 'snakeXcase', meaning: 'not the same' });
    await save_item({ lang: 'en', term: 'back\\slash', meaning: 'a mark' });
    const terms = async (search: string) => (await list_items({ search })).map((i) => i.term).sort();
    expect(await terms('%')).toEqual(['100% sure']);
    expect(await terms('_')).toEqual(['snake_case']);
    expect(await terms('SNAKE_C')).toEqual(['snake_case']);
    expect(await terms('\\')).toEqual(['back\\slash']);
    expect(await terms('snake')).toEqual(['snakeXcase', 'snake_case']);
    expect(await count_items({ search: '%' })).toBe(1);
  });
});

describe('deleting many items', () => {
  it('deletes 1,000 items with their cards and deck links in statements of at most 400 ids, keeping reviews', async () => {
    const ids: string[] = [];
    for (let i = 0; i < 1000; i++) {
      const id = `id-${i}`;
      ids.push(id);
      lib.service.db.run(
        "INSERT INTO items (id, lang, term, term_norm, created_at, updated_at) VALUES (?, 'en', ?, ?, 0, 0)",
        [id, `w${i}`, `w${i}`],
      );
      lib.service.db.run('INSERT INTO cards (id, item_id, due) VALUES (?, ?, 0)', [`c-${i}`, id]);
    }
    lib.service.db.run(
      "INSERT INTO reviews (id, card_id, item_id, rating, reviewed_at) VALUES ('r', 'c-1', 'id-1', 3, 0)",
    );
    expect(await get_items(ids)).toHaveLength(1000);
    lib.fake.calls.length = 0;
    await delete_items(ids);
    const executes = lib.native('plugin:sql|execute') as { query: string }[];
    const per_statement = executes.flatMap((e) => e.query.split(';').map((sql) => sql.match(/\$\d+/g)?.length ?? 0));
    expect(Math.max(...per_statement)).toBeLessThanOrEqual(400);
    expect(
      lib.rows(
        'SELECT (SELECT COUNT(*) FROM items) AS items, (SELECT COUNT(*) FROM cards) AS cards, (SELECT COUNT(*) FROM reviews) AS reviews',
      ),
    ).toEqual([{ items: 0, cards: 0, reviews: 1 }]);
  });
});

describe('many status changes', () => {
  const max_ids_per_statement = (queries: { query: string }[]) =>
    Math.max(...queries.flatMap((e) => e.query.split(';').map((sql) => new Set(sql.match(/\$\d+/g)).size)));

  it('changes only the items whose status differs, with their cards, and pushes the watch list once', async () => {
    const made = [];
    for (const term of ['bow', 'axe', 'orb', 'gem']) made.push((await add_word({ lang: 'en', term })).item);
    const [bow, axe, orb, gem] = made;
    await set_item_status(orb, 'known');
    await update_item(bow.id, { encStage: 2, encStreak: 3 });
    lib.service.db.run('DELETE FROM cards WHERE item_id = ?', [gem.id]);
    await set_item_status(gem, 'new');
    await settle();
    lib.fake.calls.length = 0;

    const known = [bow, axe, { id: orb.id, status: 'known' as const }];
    expect(await set_status_many(known, 'known')).toBe(2);
    // One transaction, not a commit per word.
    expect(lib.native('plugin:sql|execute')).toHaveLength(1);
    expect(lib.rows("SELECT term, status, enc_stage, enc_streak FROM items WHERE term != 'gem' ORDER BY term")).toEqual(
      [
        { term: 'axe', status: 'known', enc_stage: 0, enc_streak: 0 },
        { term: 'bow', status: 'known', enc_stage: 0, enc_streak: 0 },
        { term: 'orb', status: 'known', enc_stage: 0, enc_streak: 0 },
      ],
    );
    expect(lib.rows('SELECT DISTINCT suspended FROM cards')).toEqual([{ suspended: 1 }]);
    await settle();
    expect(lib.native('watch_set_terms')).toHaveLength(1);

    // Learning brings the cards back: made where there were none, unsuspended where there were.
    expect(
      await set_status_many(
        [
          { id: gem.id, status: 'new' },
          { id: bow.id, status: 'known' },
        ],
        'learning',
      ),
    ).toBe(2);
    expect(
      lib.rows(
        `SELECT i.term, COUNT(c.id) AS cards, MAX(c.suspended) AS suspended FROM items i JOIN cards c ON c.item_id = i.id
       WHERE i.term IN ('gem', 'bow') GROUP BY i.term ORDER BY i.term`,
      ),
    ).toEqual([
      { term: 'bow', cards: 2, suspended: 0 },
      { term: 'gem', cards: 2, suspended: 0 },
    ]);
    const [production] = lib.rows<{ due: number; rec: number }>(
      `SELECT c.due, (SELECT due FROM cards r WHERE r.item_id = c.item_id AND r.template = 'recognition') AS rec
       FROM cards c WHERE c.item_id = ? AND c.template = 'production'`,
      [gem.id],
    );
    expect(production.due - production.rec).toBe(60_000);
  });

  it('changes 1,000 items in statements of at most 400 ids', async () => {
    const items = [];
    for (let i = 0; i < 1000; i++) {
      items.push({ id: `id-${i}`, status: 'new' as const });
      lib.service.db.run(
        "INSERT INTO items (id, lang, term, term_norm, status, created_at, updated_at) VALUES (?, 'en', ?, ?, 'new', 0, 0)",
        [`id-${i}`, `w${i}`, `w${i}`],
      );
    }
    lib.fake.calls.length = 0;
    expect(await set_status_many(items, 'learning')).toBe(1000);
    const executes = lib.native('plugin:sql|execute') as { query: string }[];
    expect(executes).toHaveLength(1);
    expect(max_ids_per_statement(executes)).toBeLessThanOrEqual(402);
    expect(lib.rows("SELECT COUNT(*) AS n FROM items WHERE status = 'learning'")).toEqual([{ n: 1000 }]);
    expect(lib.rows('SELECT COUNT(*) AS n, MAX(suspended) AS s FROM cards')).toEqual([{ n: 2000, s: 0 }]);
  });

  it('writes nothing and pushes no watch list when every item has the status already', async () => {
    const { item } = await add_word({ lang: 'en', term: 'shield' });
    await set_item_status(item, 'known');
    await settle();
    lib.fake.calls.length = 0;
    expect(await set_status_many([{ id: item.id, status: 'known' }], 'known')).toBe(0);
    await settle();
    expect(lib.fake.calls).toEqual([]);
  });

  it('item_statuses reads 1,000 ids at most 400 a statement and skips ids that are gone', async () => {
    const ids: string[] = [];
    for (let i = 0; i < 1000; i++) {
      ids.push(`id-${i}`);
      lib.service.db.run(
        "INSERT INTO items (id, lang, term, term_norm, status, created_at, updated_at) VALUES (?, 'en', ?, ?, ?, 0, 0)",
        [`id-${i}`, `w${i}`, `w${i}`, i % 2 ? 'known' : 'new'],
      );
    }
    lib.fake.calls.length = 0;
    const found = await item_statuses([...ids, 'gone']);
    expect(found).toHaveLength(1000);
    expect(new Map(found.map((f) => [f.id, f.status])).get('id-7')).toBe('known');
    const selects = lib.native('plugin:sql|select') as { query: string }[];
    expect(selects).toHaveLength(3);
    expect(max_ids_per_statement(selects)).toBeLessThanOrEqual(400);
  });
});
