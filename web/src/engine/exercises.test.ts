import { describe, expect, it } from 'vitest';
import { set_random_source } from '../lib/random';
import {
  type LessonContext,
  type LessonExercise,
  exercise_item,
  fill_sentence_exercise,
  insert_retry,
  locate_term,
  plan_lesson,
  practice_picks,
  practice_quotas,
  prepare_current,
  retry_copy,
  spread_items,
  split_tiles,
  term_choices,
} from './exercises';
import type { Item } from './items';
import { test_item } from './test_items';
import type { ExampleSentence } from './lessons';

function word(term: string, extra: Partial<Item> = {}): Item {
  return test_item(term, { lang: 'es', ...extra });
}

const words = (n: number, extra: Partial<Item> = {}) => Array.from({ length: n }, (_, i) => word(`palabra${i}`, extra));
const sentence = (text: string): ExampleSentence => ({ term: '', sentence: text, translation: '' });

function tally(picks: { slot: string }[]): Record<string, number> {
  const out: Record<string, number> = {};
  for (const p of picks) out[p.slot] = (out[p.slot] ?? 0) + 1;
  return out;
}

describe('practice quotas', () => {
  it.each([
    [8, { listen: 5, toNative: 8, toTarget: 8, cloze: 3, writeNative: 4, build: 2, writeTarget: 2 }],
    [4, { listen: 3, toNative: 4, toTarget: 4, cloze: 2, writeNative: 2, build: 1, writeTarget: 1 }],
    [0, { listen: 2, toNative: 1, toTarget: 1, cloze: 1, writeNative: 1, build: 1, writeTarget: 1 }],
  ])('%i words', (m, quotas) => expect(practice_quotas(m, true)).toEqual(quotas));

  it.each([8, 4, 5])('%i words: two picks each plus a third for a third of them, never over quota', (m) => {
    for (let round = 0; round < 20; round++) {
      const items = words(m);
      const picks = practice_picks(items, true);
      expect(picks).toHaveLength(2 * m + Math.ceil(m / 3));
      const quotas = practice_quotas(m, true);
      for (const [slot, n] of Object.entries(tally(picks))) expect(n).toBeLessThanOrEqual(quotas[slot as 'listen']);
      for (const item of items) {
        const slots = picks.filter((p) => p.item === item).map((p) => p.slot);
        expect(new Set(slots).size).toBe(slots.length);
        expect(slots.includes('writeNative') && slots.includes('writeTarget')).toBe(false);
      }
    }
  });

  it('no listening slot when listening is off', () => {
    expect(tally(practice_picks(words(8), false)).listen).toBeUndefined();
  });
});

describe('planning a lesson', () => {
  it('a first play: intros in pairs with quick checks, practice, matching, then the speed round', () => {
    const items = words(8);
    const queue = plan_lesson(items, null, { pool: words(10) });
    expect(queue.slice(0, 4).map((e) => e.kind)).toEqual(['intro', 'intro', 'translate', 'translate']);
    expect(queue.filter((e) => e.kind === 'intro').map((e) => e.kind === 'intro' && `${e.n}/${e.of}`)).toEqual([
      '1/8',
      '2/8',
      '3/8',
      '4/8',
      '5/8',
      '6/8',
      '7/8',
      '8/8',
    ]);
    expect(queue.slice(-2).map((e) => e.kind)).toEqual(['match', 'speed']);
    expect(new Set(queue.map((e) => e.id)).size).toBe(queue.length);
    expect(queue.every((e) => e.origin === e.id && e.retry === undefined)).toBe(true);
    const speed = queue.at(-1);
    expect(speed?.kind === 'speed' && speed.seconds).toBe(30);
  });

  it('a replay starts with practice', () => {
    const queue = plan_lesson(words(8), null, { introduce: 'none' });
    expect(['intro'].includes(queue[0].kind)).toBe(false);
    expect(queue.some((e) => e.kind === 'translate' && e.quick)).toBe(false);
  });

  it.each([
    [true, ['intro', 'listen', 'listen']],
    [false, ['intro']],
  ])('a word without meaning (listening %s) is only introduced and heard', (listening, kinds) => {
    const bare = word('sinsentido', { meaning: '' });
    const queue = plan_lesson([bare, ...words(7)], null, { listening });
    const own = queue.filter((e) => exercise_item(e) === bare).map((e) => e.kind);
    expect(new Set(own)).toEqual(new Set(kinds));
    expect(own.filter((k) => k === 'listen').length).toBeLessThanOrEqual(1);
  });

  it('no matching and no speed round with fewer than three meanings', () => {
    const queue = plan_lesson([...words(2), ...words(6, { meaning: '' })], null, {});
    expect(queue.some((e) => e.kind === 'match' || e.kind === 'speed')).toBe(false);
  });

  it('listening choices never hold two words that sound alike', () => {
    const item = word('橋', { lang: 'ja', reading: 'はし' });
    const ctx: LessonContext = {
      items: [item, word('箸', { lang: 'ja', reading: 'はし' }), word('端', { lang: 'ja', reading: 'はし' })],
      pool: [
        word('猫', { lang: 'ja', reading: 'ねこ' }),
        word('犬', { lang: 'ja', reading: 'いぬ' }),
        word('はし', { lang: 'ja' }),
      ],
    };
    for (let round = 0; round < 20; round++) {
      const choices = term_choices(item, ctx, { sound: true });
      expect(choices.map((c) => c.text).sort()).toEqual(['橋', '犬', '猫'].sort());
      expect(choices.filter((c) => c.correct).map((c) => c.text)).toEqual(['橋']);
    }
  });
});

describe('spreading', () => {
  const ex = (item: Item | null): LessonExercise =>
    item
      ? ({ kind: 'write', item, direction: 'toNative', id: 'x', origin: 'x' } as LessonExercise)
      : ({ kind: 'match', pairs: [], id: 'm', origin: 'm' } as LessonExercise);
  const [a, b, c] = words(3);
  const names = (list: LessonExercise[]) =>
    list.map((e) => (exercise_item(e) === a ? 'a' : exercise_item(e) === b ? 'b' : exercise_item(e) === c ? 'c' : '-'));

  it.each<[string, (Item | null)[], Item | null, string[]]>([
    ['keeps an order that already alternates', [a, b, a, c], null, ['a', 'b', 'a', 'c']],
    ['pulls a different word forward', [a, a, b, c], null, ['a', 'b', 'a', 'c']],
    ['avoids the word of the previous exercise', [a, b], a, ['b', 'a']],
    ['places a word that would otherwise pile up at the end', [b, c, a, a, a], null, ['a', 'b', 'a', 'c', 'a']],
    ['places the first when only one word is left', [a, a], a, ['a', 'a']],
  ])('%s', (_, list, previous, out) => {
    expect(names(spread_items(list.map(ex), previous ? ex(previous) : undefined))).toEqual(out);
  });
});

describe('finding a word in a sentence', () => {
  it.each<[string, Partial<Item>, string, string | null]>([
    ['only as a whole word in a language with spaces', { term: 'cat', lang: 'en' }, 'We concatenate strings.', null],
    ['a whole word', { term: 'cat', lang: 'en' }, 'The cat concatenates, the cat sleeps.', 'cat'],
    ['past a rejected occurrence', { term: 'cat', lang: 'en' }, 'concatenate the cat', 'cat'],
    ['anywhere in Japanese', { term: '猫', lang: 'ja' }, '子猫が好き。', '猫'],
    [
      'a listed form, longest first',
      { term: 'comer', forms: ['come', 'comemos'], lang: 'es' },
      'Nosotros comemos pan.',
      'comemos',
    ],
    ['without a short article', { term: 'el gato', lang: 'es' }, 'Veo un gato.', 'gato'],
    ['without notes', { term: '(to) run', lang: 'en' }, 'I run daily.', 'run'],
    ['ignoring case', { term: 'Gato', lang: 'es' }, 'Un gato negro.', 'gato'],
  ])('%s', (_, extra, text, found) => {
    const at = locate_term(text, word(extra.term ?? '', extra));
    expect(at ? text.slice(at.start, at.end) : null).toBe(found);
  });
});

describe('sentence tiles', () => {
  it.each<[string, string, string[] | null]>([
    ['¿Dónde está el gato?', 'es', ['¿Dónde', 'está', 'el', 'gato?']],
    ['A well-known fact, really.', 'en', ['A', 'well-known', 'fact,', 'really.']],
    ['He said «hello» to me', 'en', ['He', 'said', '«hello»', 'to', 'me']],
    ['Two words', 'en', null],
    [Array.from({ length: 13 }, (_, i) => `w${i}`).join(' '), 'en', null],
  ])('%j', (text, lang, tiles) => expect(split_tiles(text, lang)).toEqual(tiles));

  it.each<[string, string, string[], string[] | null]>([
    [
      'loanwords and okurigana join',
      'ja',
      ['コン', 'ピュータ', 'を', '使', 'い', 'ます'],
      ['コンピュータ', 'を', '使い', 'ます'],
    ],
    [
      'particles and endings join their word',
      'ja',
      ['私', 'は', '本', 'を', '読', 'み', 'ました', '。'],
      ['私は', '本を', '読みました。'],
    ],
    [
      'the okurigana-only merge when joining endings leaves too few tiles',
      'ja',
      ['これ', 'は', 'ペン', 'だ', 'よ', 'ね'],
      ['これ', 'は', 'ペン', 'だ', 'よ', 'ね'],
    ],
    [
      'Chinese particles join the word before',
      'zh-Hans',
      ['我', '喜欢', '你', '的', '书', '吗', '？'],
      ['我', '喜欢', '你的', '书吗？'],
    ],
    ['Cantonese too', 'yue', ['我', '食', '咗', '飯', '啊'], ['我', '食', '咗', '飯啊']],
  ])('%s', (_, lang, segments, tiles) => expect(split_tiles(segments.join(''), lang, segments)).toEqual(tiles));
});

describe('filling, holding back and retrying', () => {
  const items = words(6);
  const ctx: LessonContext = { items, pool: [] };
  const [first] = items;
  const unfilled = (kind: 'cloze' | 'build', item = first, extra: Partial<LessonExercise> = {}) =>
    ({ kind, item, id: `${kind}-id`, origin: `${kind}-origin`, ...extra }) as LessonExercise;

  it('a sentence fills a blank and tiles; without one, a choice exercise stands in under the same ids', () => {
    const sentences = new Map([[first.id, sentence('Hoy palabra0 es bonita.')]]);
    const cloze = fill_sentence_exercise(unfilled('cloze'), ctx, sentences);
    expect(cloze).toMatchObject({ kind: 'cloze', data: { before: 'Hoy ', answer: 'palabra0', after: ' es bonita.' } });
    const build = fill_sentence_exercise(unfilled('build'), ctx, sentences);
    expect(build.kind === 'build' && build.data?.answer).toEqual(['Hoy', 'palabra0', 'es', 'bonita.']);
    const stand_in = fill_sentence_exercise(unfilled('build', first, { retry: true, tries: 1 }), ctx, new Map());
    expect(stand_in).toMatchObject({
      kind: 'translate',
      direction: 'toNative',
      id: 'build-id',
      origin: 'build-origin',
      retry: true,
    });
    const for_cloze = fill_sentence_exercise(unfilled('cloze'), ctx, new Map([[first.id, sentence('Nada aquí.')]]));
    expect(for_cloze).toMatchObject({ kind: 'translate', direction: 'toTarget', id: 'cloze-id' });
    const bare = word('mudo', { meaning: '' });
    expect(fill_sentence_exercise(unfilled('cloze', bare), { items: [bare, ...items], pool: [] }, null).kind).toBe(
      'listen',
    );
  });

  it('while sentences load, a sentence exercise swaps with a later playable one of another word, else waits', () => {
    const [a, b] = items;
    const write = (item: Item, id: string) =>
      ({ kind: 'write', item, direction: 'toNative', id, origin: id }) as LessonExercise;
    const queue = [write(a, 'q0'), unfilled('cloze', b), write(a, 'q2'), write(b, 'q3')];
    const swapped = prepare_current(queue, 1, { status: 'loading' }, ctx);
    expect(swapped.map((e) => e.id)).toEqual(['q0', 'q3', 'q2', 'cloze-id']);
    const waiting = [
      write(a, 'q0'),
      unfilled('cloze', b),
      unfilled('build', a),
      { kind: 'match', pairs: [], id: 'm', origin: 'm' } as LessonExercise,
    ];
    expect(prepare_current(waiting, 1, { status: 'loading' }, ctx)).toEqual(waiting);
    const failed = prepare_current(queue, 1, { status: 'failed' }, ctx);
    expect(failed[1]).toMatchObject({ kind: 'translate', id: 'cloze-id' });
  });

  it('a typing task missed twice comes back as a multiple choice under its first id', () => {
    const write = { kind: 'write', item: first, direction: 'toTarget', id: 'w', origin: 'w' } as LessonExercise;
    const once = retry_copy(write, ctx);
    expect(once).toMatchObject({ kind: 'write', retry: true, tries: 1, origin: 'w' });
    expect(once.id).not.toBe('w');
    const twice = retry_copy(once, ctx);
    expect(twice).toMatchObject({ kind: 'translate', direction: 'toTarget', retry: true, tries: 2, origin: 'w' });
    expect(twice.kind === 'translate' && twice.choices.some((c) => c.correct && c.text === first.term)).toBe(true);
  });

  it.each([
    [0, 3],
    [0.99, 5],
  ])('a retry goes three to five later (random %f → %i ahead) and never past matching', (r, ahead) => {
    const previous = set_random_source(() => r);
    const queue = plan_lesson(items, null, { introduce: 'none' });
    const match = queue.findIndex((e) => e.kind === 'match');
    const at = insert_retry(queue, 0, queue[0], ctx).findIndex((e) => e.retry);
    expect(at).toBe(ahead);
    const late = insert_retry(queue, match - 2, queue[match - 2], ctx);
    expect(late.findIndex((e) => e.retry)).toBe(match);
    set_random_source(previous);
  });
});
