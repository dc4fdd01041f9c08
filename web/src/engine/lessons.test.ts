import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Item } from './items';
import {
  get_items_ordered,
  lesson_count,
  lesson_sentences,
  load_lesson,
  load_path,
  map_sentences,
  own_example,
  path_nodes,
  paths_overview,
  record_lesson_completion,
  short_meaning,
  stars_for_score,
  strip_term_notes,
  meaning_text,
  words_to_next_lesson,
  type ProgressRow,
} from './lessons';
import { use_test_library } from './testing';

const ask = vi.hoisted(() => vi.fn());

const lib = use_test_library();

/** A deck of n words added one millisecond apart, straight into the file. */
function seed_deck(id: string, n: number, lang = 'es', extra: { color?: string } = {}): string[] {
  const db = lib.service.db;
  db.run('INSERT INTO decks (id, name, color, lang, created_at, updated_at) VALUES (?, ?, ?, ?, 1, 1)', [
    id,
    `Deck ${id}`,
    extra.color ?? 'sky',
    lang,
  ]);
  const ids: string[] = [];
  for (let i = 0; i < n; i++) {
    const item = `${id}-w${i}`;
    db.run(
      'INSERT INTO items (id, lang, term, term_norm, meaning, created_at, updated_at) VALUES (?, ?, ?, ?, ?, 1, 1)',
      [item, lang, `${id} word ${i}`, `${id} word ${i}`, `meaning ${i}`],
    );
    db.run('INSERT INTO deck_items (deck_id, item_id, added_at) VALUES (?, ?, ?)', [id, item, 1000 + i]);
    ids.push(item);
  }
  return ids;
}

function complete(deck: string, lesson: number, score = 90, at = 5_000) {
  lib.service.db.run(
    'INSERT INTO lesson_progress (deck_id, lesson, completed_at, best_score, attempts) VALUES (?, ?, ?, ?, 1)',
    [deck, lesson, at, score],
  );
}

const fake_items = (n: number) =>
  Array.from({ length: n }, (_, i) => ({ id: `i${i}`, term: `t${i}`, lang: 'es' }) as Item);

describe('counting lessons', () => {
  it.each([
    [7, 0, 1],
    [8, 1, 4],
    [11, 1, 1],
    [12, 2, 8],
    [19, 2, 1],
    [20, 3, 8],
  ])('%i words make %i lessons and need %i more for the next', (n, lessons, next) => {
    expect(lesson_count(n)).toBe(lessons);
    expect(words_to_next_lesson(n)).toBe(next);
  });

  it.each([
    [94, 2],
    [95, 3],
    [80, 2],
    [60, 1],
    [59, 0],
  ])('a score of %i earns %i stars', (score, stars) => expect(stars_for_score(score)).toBe(stars));
});

describe('path states', () => {
  const row = (lesson: number, done: boolean, best = 80): ProgressRow => ({
    lesson,
    completed_at: done ? 1 : null,
    best_score: best,
    attempts: done ? 1 : 0,
  });

  it.each<[string, ProgressRow[], string[]]>([
    ['nothing done', [], ['current', 'locked', 'locked', 'locked']],
    ['first done', [row(0, true, 96)], ['done', 'current', 'locked', 'locked']],
    [
      'a done lesson after a gap stays done and unlocks the next',
      [row(2, true)],
      ['current', 'locked', 'done', 'open'],
    ],
    ['a row without completion does not unlock', [row(0, false)], ['current', 'locked', 'locked', 'locked']],
  ])('%s', (_, rows, states) => {
    const nodes = path_nodes(fake_items(28), rows);
    expect(nodes.map((n) => n.state)).toEqual(states);
    expect(nodes[3].items.map((i) => i.id)).toEqual(['i24', 'i25', 'i26', 'i27']);
  });

  it('stars only for done lessons', () => {
    const nodes = path_nodes(fake_items(16), [row(0, true, 96), { ...row(1, false), best_score: 99 }]);
    expect(nodes.map((n) => n.stars)).toEqual([3, 0]);
  });
});

describe('reading decks and lessons', () => {
  it('get_items_ordered keeps the order of more than 400 ids and drops missing ones', async () => {
    const ids = seed_deck('big', 450);
    const wanted = [...ids].reverse();
    wanted.splice(10, 0, 'gone');
    const items = await get_items_ordered(wanted);
    expect(items.map((i) => i.id)).toEqual([...ids].reverse());
  });

  it.each<[string, number | string, string]>([
    ['missing deck', 0, 'missing'],
    ['fraction', 1.5, 'range'],
    ['letters', 'abc', 'range'],
    ['blank', '', 'range'],
    ['negative', -1, 'range'],
    ['past the end', 3, 'range'],
    ['after an unfinished lesson', 2, 'locked'],
  ])('load_lesson refuses a %s', async (_, index, reason) => {
    seed_deck('d', 24);
    complete('d', 0);
    const load = await load_lesson(reason === 'missing' ? 'nope' : 'd', index, 'ja');
    expect(load).toMatchObject({ ok: false, reason, total: reason === 'missing' ? 0 : 3 });
  });

  it('load_lesson gives the lesson words, a pool of up to 44 others and the replay state', async () => {
    const ids = seed_deck('d', 100);
    complete('d', 0, 70);
    complete('d', 4, 85);
    complete('d', 5, 60);
    lib.service.db.run("DELETE FROM items WHERE id = 'd-w42'");
    const load = await load_lesson('d', '5', 'ja');
    if (!load.ok) throw new Error('expected a lesson');
    expect(load).toMatchObject({ index: 5, total: 13, lang: 'es', replay: true, best: 60 });
    expect(load.items.map((i) => i.id)).toEqual(ids.slice(40, 48).filter((id) => id !== 'd-w42'));
    const pool = load.pool.map((i) => i.id);
    expect(new Set(pool).size).toBe(pool.length);
    expect(pool.length).toBeLessThanOrEqual(44);
    expect(pool.length).toBeGreaterThan(24);
    expect(pool.slice(0, 24)).toEqual(ids.slice(16, 40));
    expect(pool.some((id) => ids.slice(40, 48).includes(id))).toBe(false);
  });

  it('a lesson whose language is unknown takes the deck and then the fallback language', async () => {
    seed_deck('d', 8, 'fr');
    lib.service.db.run('UPDATE decks SET lang = NULL');
    const load = await load_lesson('d', 0, 'ja');
    expect(load.ok && load.lang).toBe('fr');
  });

  it('load_path and paths_overview count lessons, completions and words still needed', async () => {
    seed_deck('a', 12);
    seed_deck('b', 5);
    complete('a', 0, 90, 7_000);
    complete('a', 9, 90, 8_000); // a row left from when the deck was longer
    lib.service.db.run("UPDATE deck_items SET added_at = 1 WHERE item_id = 'a-w11'");
    const path = await load_path('a');
    expect(path).toMatchObject({ done: 1, current: 1, next: 8 });
    expect(path?.nodes[0].items.slice(0, 3).map((i) => i.term)).toEqual(['a word 11', 'a word 0', 'a word 1']);
    expect(path?.nodes.map((n) => n.state)).toEqual(['done', 'current']);
    expect(await load_path('nope')).toBeNull();
    const overview = await paths_overview('es');
    expect(overview.map((s) => [s.deck.id, s.lessons, s.done, s.need, s.lastAt]).sort()).toEqual([
      ['a', 2, 2, 0, 8_000],
      ['b', 0, 0, 3, null],
    ]);
  });
});

describe('finishing a lesson', () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ['Date'] }));
  afterEach(() => vi.useRealTimers());

  it('keeps the best score, counts attempts, moves the completion time and adds XP', async () => {
    seed_deck('d', 8);
    vi.setSystemTime(1_000);
    expect(await record_lesson_completion('d', 0, 90)).toEqual({ stars: 2 });
    vi.setSystemTime(2_000);
    expect(await record_lesson_completion('d', 0, 70)).toEqual({ stars: 1 });
    expect(lib.rows('SELECT completed_at, best_score, attempts FROM lesson_progress')).toEqual([
      { completed_at: 2_000, best_score: 90, attempts: 2 },
    ]);
    await vi.waitFor(() => expect(lib.rows('SELECT lessons, xp FROM activity')).toEqual([{ lessons: 2, xp: 50 }]));
  });

  it('hands a failed progress write to the page, and still counts the lesson', async () => {
    lib.service.db.run('DROP TABLE lesson_progress');
    await expect(record_lesson_completion('d', 0, 90)).rejects.toMatchObject({
      text: expect.stringContaining('lesson_progress'),
    });
    await vi.waitFor(() => expect(lib.rows('SELECT lessons, xp FROM activity')).toEqual([{ lessons: 1, xp: 25 }]));
  });
});

describe('example sentences', () => {
  const items = [
    { id: 'a', term: 'El gato', lang: 'es' },
    { id: 'b', term: 'perro', lang: 'es' },
    { id: 'c', term: 'casa', lang: 'es' },
  ] as Item[];

  it('matches entries by term, else by position, and drops overlong sentences', () => {
    const map = map_sentences(items, [
      { term: 'perro', sentence: '  El   perro come. ', translation: ' The dog eats. ' },
      { term: 'el gato', sentence: 'Veo  el gato.', reading: '' },
      { term: 'casa', sentence: 'x'.repeat(300) },
    ]);
    expect(map.get('a')).toEqual({ term: 'el gato', sentence: 'Veo el gato.', translation: '' });
    expect(map.get('b')).toEqual({ term: 'perro', sentence: 'El perro come.', translation: 'The dog eats.' });
    expect(map.has('c')).toBe(false);
    expect(map_sentences(items, [{ sentence: 'Sin término.' }]).get('a')?.term).toBe('El gato');
  });

  it('concurrent asks for the same lesson share one request and drop entries without a sentence', async () => {
    const answers: ((value: unknown) => void)[] = [];
    ask.mockReset().mockImplementation(() => new Promise((resolve) => answers.push(resolve)));
    const one = lesson_sentences(items, 'es', ask);
    const two = lesson_sentences(items, 'es', ask);
    const other_order = lesson_sentences(items.slice().reverse(), 'es', ask);
    expect(ask).toHaveBeenCalledTimes(2);
    answers[0]([{ term: 'casa', sentence: 'Mi casa.' }, { term: 'perro', sentence: '  ' }, 'junk', null]);
    answers[1]([]);
    expect(await one).toEqual([{ term: 'casa', sentence: 'Mi casa.' }]);
    expect(await two).toBe(await one);
    expect(await other_order).toEqual([]);
  });

  it('a reply that is not a list reads as no sentences', async () => {
    ask.mockReset().mockResolvedValue({ sentences: 'none' });
    expect(await lesson_sentences([{ id: 'z', term: 'z', lang: 'fr' } as Item], 'fr', ask)).toEqual([]);
  });
});

describe('texts of a word', () => {
  it.each<[string, Partial<Item>, string]>([
    ['the meaning first', { meaning: '  to   eat ', data: { gloss: 'x' } }, 'to eat'],
    ['else the gloss', { meaning: ' ', data: { gloss: 'dog' } }, 'dog'],
    ['else the first of the meanings', { meaning: '', data: { meanings: ['cat', 'kitty'] } }, 'cat'],
    ['else nothing', { meaning: '', data: null }, ''],
  ])('meaning_text: %s', (_, item, text) => expect(meaning_text(item as Item)).toBe(text));

  it.each([
    ['to eat; to consume', 42, 'to eat'],
    ['dog\ncanine', 42, 'dog'],
    ['and/or / also', 42, 'and/or'],
    ['; leading', 42, '; leading'],
    ['a very long meaning that will not fit', 10, 'a very lo…'],
  ])('short_meaning(%j, %i) is %j', (text, max, out) => expect(short_meaning(text, max)).toBe(out));

  it.each([
    ['(to) eat', 'eat'],
    ['〜たい（希望）', 'たい'],
    ['~ish', 'ish'],
  ])('strip_term_notes(%j) is %j', (term, out) => expect(strip_term_notes(term)).toBe(out));

  it('own_example keeps short contexts whole and cuts long ones to the sentence with the word', () => {
    const base = { term: 'gato', lang: 'es', contextTr: 'The cat.' };
    expect(own_example({ ...base, context: ' El  gato. ' })).toEqual({ text: 'El gato.', translation: 'The cat.' });
    expect(own_example({ ...base, context: '' })).toBeNull();
    const filler = 'Una frase larga sin la palabra buscada aquí. '.repeat(4);
    expect(own_example({ ...base, context: `${filler}Mi gato duerme.` })).toEqual({
      text: 'Mi gato duerme.',
      translation: null,
    });
    const long = own_example({ ...base, context: 'y'.repeat(200) });
    expect(long?.text).toBe(`${'y'.repeat(178)}…`);
  });
});
