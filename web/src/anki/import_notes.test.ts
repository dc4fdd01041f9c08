// @vitest-environment happy-dom
import { describe, expect, it, vi } from 'vitest';
import { settle } from '../bridge/fake_shell';
import type { AnkiNote } from '../bridge/native_types';
import { create_deck } from '../engine/decks';
import { add_word } from '../engine/words';
import { use_test_library } from '../engine/testing';
import { after_paint } from '../lib/pacing';
import type { FieldMapping } from './fields';
import { import_anki_notes, type ImportOptions } from './import_notes';

const lib = use_test_library();

const BASIC: FieldMapping = { term: 0, meaning: 1, reading: -1, example: -1 };
let next_id = 1;
const note = (term: string, meaning: string, deck = 'A', model = 'Basic'): AnkiNote => ({
  id: next_id++,
  model,
  deck,
  fieldNames: ['Front', 'Back'],
  fields: [term, meaning],
  tags: [],
});
const numbered = (n: number, from = 0) => Array.from({ length: n }, (_, i) => note(`w${from + i}`, `m${from + i}`));

async function run(notes: AnkiNote[], extra: Partial<ImportOptions> = {}, made?: (deck: string) => void) {
  const deck = await create_deck({ name: 'Imported', lang: 'en', kind: 'anki' });
  made?.(deck);
  const progress: [number, number][] = [];
  const stats = await import_anki_notes({
    notes,
    mapping: new Map([['Basic', BASIC]]),
    lang: 'en',
    status: 'learning',
    deckFor: () => deck,
    onProgress: (done, s) => progress.push([done, s.created]),
    ...extra,
  });
  const links = lib.rows<{ term: string }>(
    'SELECT i.term FROM deck_items d JOIN items i ON i.id = d.item_id WHERE d.deck_id = ? ORDER BY i.term',
    [deck],
  );
  return { stats, progress, links: links.map((l) => l.term), deck };
}

describe('import_anki_notes', () => {
  it('matches a word already in the library without changing it, and links it', async () => {
    const { item } = await add_word({ lang: 'en', term: 'Dog', meaning: 'a pet', status: 'known' });
    const activity = lib.rows('SELECT * FROM activity');
    const { stats, links } = await run([
      note('dog', 'hound'),
      note('DOG', 'again'),
      note('cat', 'feline<br>pet'),
      note('', 'x'),
    ]);
    expect(stats).toEqual({ created: 1, existing: 1, skipped: 1, done: 4 });
    expect(links).toEqual(['Dog', 'cat']);
    expect(lib.rows('SELECT meaning, status, source FROM items WHERE id = ?', [item.id])).toEqual([
      { meaning: 'a pet', status: 'known', source: null },
    ]);
    expect(lib.rows("SELECT meaning, status, source, context FROM items WHERE term = 'cat'")).toEqual([
      { meaning: 'feline; pet', status: 'learning', source: 'Anki', context: null },
    ]);
    expect(lib.rows("SELECT COUNT(*) AS n FROM cards c JOIN items i ON i.id = c.item_id WHERE i.term = 'cat'")).toEqual(
      [{ n: 2 }],
    );
    expect(lib.rows('SELECT * FROM activity')).toEqual(activity);
  });

  it('creates a word repeated in one run once, links it once, and saves new words without cards', async () => {
    const { stats, links } = await run([note('sun', 'a'), note('sun', 'b'), note('moon', 'c')], { status: 'new' });
    expect(stats).toEqual({ created: 2, existing: 0, skipped: 0, done: 3 });
    expect(links).toEqual(['moon', 'sun']);
    expect(lib.rows('SELECT COUNT(*) AS n FROM cards')).toEqual([{ n: 0 }]);
    expect(lib.rows("SELECT status FROM items WHERE term = 'sun'")).toEqual([{ status: 'new' }]);
  });

  it.each([
    { case: 'new learning words of the target language', target: 'en', extra: {}, sent: [['dog'], ['cat']] },
    { case: 'words of another language', target: 'de', extra: {}, sent: null },
    { case: 'words saved as new', target: 'en', extra: { status: 'new' as const }, sent: null },
    { case: 'only words already there', target: 'en', extra: { notes: [note('Dog', 'x')] }, sent: null },
  ])('sends the watch list after the links only when the run added to it: $case', async ({ target, extra, sent }) => {
    await add_word({ lang: 'en', term: 'dog', meaning: 'a pet' });
    lib.settings({ targetLang: target });
    await settle();
    lib.fake.calls.length = 0;
    const { notes = [note('dog', 'hound'), note('cat', 'feline')], ...options } = extra as Partial<ImportOptions>;
    await run([...notes], options);
    const sends = () => lib.fake.calls.filter((c) => c.cmd === 'watch_set_terms');
    if (sent === null) {
      // The send waits for a painted frame; nothing may follow it either.
      await after_paint();
      await settle();
      return expect(sends()).toEqual([]);
    }
    await vi.waitFor(() => expect(sends()).toHaveLength(1));
    const [send] = sends();
    expect((send.args as { terms: { forms: string[] }[] }).terms.map((t) => t.forms)).toEqual(sent);
    // Sent once the words are linked: no deck write comes after it.
    const last_link = lib.fake.calls.findLastIndex((c) =>
      JSON.stringify(c.args).includes('INSERT OR IGNORE INTO deck_items'),
    );
    expect(lib.fake.calls.indexOf(send)).toBeGreaterThan(last_link);
  });

  it('links in batches of 50 while running and reports every 10 notes', async () => {
    const seen: [number, number][] = [];
    const { links } = await run(numbered(123), {
      onProgress: (done) => seen.push([done, lib.rows<{ n: number }>('SELECT COUNT(*) AS n FROM deck_items')[0].n]),
    });
    expect(links).toHaveLength(123);
    expect(seen).toEqual([
      [10, 0],
      [20, 0],
      [30, 0],
      [40, 0],
      [50, 50],
      [60, 50],
      [70, 50],
      [80, 50],
      [90, 50],
      [100, 100],
      [110, 100],
      [120, 100],
      [123, 123],
    ]);
  });

  it('stops before the next note once aborted, still linking the notes done', async () => {
    const controller = new AbortController();
    let deck = '';
    let asked = 0;
    const { stats, links } = await run(
      numbered(60),
      {
        signal: controller.signal,
        // the 25th note aborts while it is being saved
        deckFor: () => {
          if (++asked === 25) controller.abort();
          return deck;
        },
      },
      (id) => (deck = id),
    );
    expect(stats).toMatchObject({ created: 25, done: 25 });
    expect(links).toHaveLength(25);
  });

  it('a Stop while a word is being written lets no further note in', async () => {
    const controller = new AbortController();
    const answer = lib.fake.answer;
    // The user stops while the word of the 13th note is on its way to the database.
    lib.fake.answer = (cmd, args) => {
      const { query = '', values = [] } = (args ?? {}) as { query?: string; values?: readonly unknown[] };
      if (cmd === 'plugin:sql|execute' && query.startsWith('INSERT INTO items') && values.includes('w12'))
        controller.abort();
      return answer(cmd, args);
    };
    const { stats, links } = await run(numbered(40), { signal: controller.signal });
    lib.fake.answer = answer;
    expect(stats).toMatchObject({ created: 13, done: 13 });
    expect(links).toHaveLength(13);
    expect(lib.rows('SELECT term FROM items')).toHaveLength(13);
  });

  it('throws the last error only when nothing was created or found, losing only the words that fail', async () => {
    // Any write of items holding one of these words fails, naming the last of them it holds.
    const failing = (...terms: string[]) => {
      const answer = lib.fake.answer;
      lib.fake.answer = (cmd, args) => {
        const { query = '', values = [] } = (args ?? {}) as { query?: string; values?: readonly unknown[] };
        const bad = values.filter((v): v is string => typeof v === 'string' && terms.includes(v));
        if (cmd === 'plugin:sql|execute' && query.startsWith('INSERT INTO items') && bad.length)
          return Promise.reject(`disk full ${bad.at(-1)}`);
        return answer(cmd, args);
      };
      return () => (lib.fake.answer = answer);
    };
    let restore = failing('w0', 'w1', 'w2');
    await expect(run(numbered(3))).rejects.toMatchObject({ text: 'disk full w2' });
    restore();
    restore = failing('w11', 'w12');
    const { stats, links } = await run(numbered(3, 10));
    restore();
    expect(stats).toEqual({ created: 1, existing: 0, skipped: 2, done: 3 });
    expect(links).toEqual(['w10']);
  });
});
