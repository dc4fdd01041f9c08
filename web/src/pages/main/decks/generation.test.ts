import { describe, expect, it } from 'vitest';
import { abort_error } from '../../../ai/client';
import type { DeckReply } from '../../../ai/study_tasks';
import { DECK_COLORS, create_deck } from '../../../engine/decks';
import { find_item } from '../../../engine/items';
import { add_word } from '../../../engine/words';
import { use_test_library } from '../../../engine/testing';
import { settings_now } from '../../../stores/settings';
import { DeckGenerator, NO_USABLE_WORDS, accept_generated_items, type GeneratorDeps } from './generation';

const lib = use_test_library();

describe('accept_generated_items', () => {
  it.each([
    ['not a list', { items: 'x' }, 'es', []],
    [
      'entries that are not objects or lack a string term or meaning',
      [
        null,
        'perro',
        7,
        { term: 3, meaning: 'x' },
        { term: 'gato', meaning: ['cat'] },
        { term: 'casa', meaning: 'house' },
      ],
      'es',
      [[5, 'casa']],
    ],
    [
      'blank terms and meanings',
      [
        { term: '  ', meaning: 'x' },
        { term: 'agua', meaning: ' \n' },
        { term: 'pan', meaning: 'bread' },
      ],
      'es',
      [[2, 'pan']],
    ],
    [
      'case and edge punctuation duplicates: the first wins',
      [
        { term: 'Espada', meaning: 'sword' },
        { term: 'espada', meaning: 'blade' },
        { term: '¡espada!', meaning: 'sword!' },
        { term: 'escudo', meaning: 'shield' },
      ],
      'es',
      [
        [0, 'Espada'],
        [3, 'escudo'],
      ],
    ],
    [
      'a duplicate does not shadow a later word when the first had no meaning',
      [{ term: 'Hacha' }, { term: 'hacha', meaning: 'axe' }],
      'es',
      [[1, 'hacha']],
    ],
    [
      'kana and case: a language written without spaces keeps case',
      [
        { term: 'HP', meaning: 'hit points' },
        { term: 'hp', meaning: 'hit points' },
      ],
      'ja',
      [
        [0, 'HP'],
        [1, 'hp'],
      ],
    ],
  ])('%s', (_name, items, lang, expected) => {
    const kept = accept_generated_items(Array.isArray(items) ? items : (items as { items: unknown }).items, lang);
    expect(kept.map((e) => [e.key, e.term])).toEqual(expected);
  });

  it('turns optional members that are not strings into empty texts', () => {
    const [entry] = accept_generated_items(
      [{ term: 'luz', meaning: 'light', reading: 4, pos: null, example: 'La luz.' }],
      'es',
    );
    expect(entry).toEqual({
      key: 0,
      term: 'luz',
      meaning: 'light',
      reading: '',
      pos: '',
      example: 'La luz.',
      exampleTr: '',
    });
  });
});

// A `deck` task that answers only when the test says so, as the AI client does: partials while
// streaming, an abort error once its signal fires.
interface Call {
  theme: string;
  count: number;
  signal: AbortSignal;
  partial: (value: DeckReply) => void;
  resolve: (value: DeckReply) => void;
  reject: (error: unknown) => void;
}

function fake_task() {
  const calls: Call[] = [];
  const generate_deck: GeneratorDeps['generate_deck'] = (theme, count, { signal, onPartial }) =>
    new Promise<DeckReply>((resolve, reject) => {
      signal.addEventListener('abort', () => reject(abort_error()));
      calls.push({ theme, count, signal, partial: onPartial, resolve, reject });
    });
  return { calls, generate_deck };
}

function generator_with(overrides: Partial<GeneratorDeps> = {}) {
  const task = fake_task();
  const gen = new DeckGenerator({
    generate_deck: task.generate_deck,
    create_deck,
    find_item,
    add_word,
    language: () => settings_now().targetLang,
    ...overrides,
  });
  return { gen, calls: task.calls };
}

const RANDOM_COLORS = DECK_COLORS.slice(0, 9);

const word = (term: string, meaning?: string, more: Record<string, string> = {}) => ({ term, meaning, ...more });

describe('generating a deck', () => {
  it('shows each partial, then reviews the accepted words of the final reply', async () => {
    lib.settings({ targetLang: 'es' });
    const { gen, calls } = generator_with();
    gen.set_theme('  Tavern talk  ');
    gen.set_count(10);
    const running = gen.generate();
    expect(gen.snapshot().phase).toBe('generating');
    expect(RANDOM_COLORS).toContain(gen.snapshot().color);
    expect(calls.map((c) => [c.theme, c.count])).toEqual([['Tavern talk', 10]]);

    calls[0].partial({ name: 'Tav', items: [word('posada')] });
    expect(gen.snapshot().partial).toEqual({ name: 'Tav', items: [word('posada')] });

    calls[0].resolve({
      name: `  ${'N'.repeat(70)} `,
      items: [word('posada', 'inn'), word('Posada', 'inn'), word('cerveza')],
    });
    await running;
    const s = gen.snapshot();
    expect(s.phase).toBe('review');
    expect(s.list.map((e) => e.term)).toEqual(['posada']);
    expect(s.name).toBe('N'.repeat(60));
    expect(s.emoji).toBe('✨');
  });

  it.each([
    [
      'a reply whose words lack meanings',
      (c: Call) => c.resolve({ items: [word('uno'), word('dos')] }),
      NO_USABLE_WORDS,
    ],
    [
      'a coded failure, shown without its code',
      (c: Call) => c.reject(new Error('VORN:quota:Out of AI credits.')),
      'Out of AI credits.',
    ],
  ])('%s goes back to the form with its text', async (_name, end, error) => {
    const { gen, calls } = generator_with();
    gen.set_theme('numbers');
    const running = gen.generate();
    end(calls[0]);
    await running;
    expect(gen.snapshot()).toMatchObject({ phase: 'form', error, list: [] });
  });

  it('a stop keeps the words written so far; a stop before any usable word returns silently to the form', async () => {
    lib.settings({ targetLang: 'es' });
    const { gen, calls } = generator_with();
    gen.set_theme('dungeon');
    let running = gen.generate();
    calls[0].partial({
      name: 'Mazmorra',
      items: [word('llave', 'key'), word('puerta', 'door'), word('trampa', 'trap'), word('cofre')],
    });
    gen.stop();
    await running;
    expect(gen.snapshot()).toMatchObject({ phase: 'review', name: 'Mazmorra', error: null });
    expect(gen.snapshot().list.map((e) => e.term)).toEqual(['llave', 'puerta', 'trampa']);

    running = gen.generate();
    calls[1].partial({ items: [word('antorcha')] });
    gen.stop();
    await running;
    expect(gen.snapshot()).toMatchObject({ phase: 'form', error: null, list: [] });
  });

  it('ignores a request that a newer one replaced, whatever it sends late', async () => {
    const { gen, calls } = generator_with();
    gen.set_theme('menus');
    const first = gen.generate();
    calls[0].partial({ name: 'Old', items: [word('メニュー', 'menu')] });
    // Closing aborts; the next opening and Generate start over while the first has not ended yet.
    gen.abort();
    gen.open();
    const second = gen.generate();
    calls[0].partial({ name: 'Late', items: [word('設定', 'settings')] });
    calls[0].resolve({ name: 'Late', items: [word('設定', 'settings')] });
    await first;
    expect(gen.snapshot()).toMatchObject({ phase: 'generating', partial: {}, list: [] });

    calls[1].resolve({ name: 'New', items: [word('保存', 'save')] });
    await second;
    expect(gen.snapshot()).toMatchObject({ phase: 'review', name: 'New' });
  });

  it('every opening returns to the form but keeps theme, count, name, icon and colour', async () => {
    const { gen, calls } = generator_with();
    gen.set_theme('shop');
    gen.set_count(50);
    const running = gen.generate();
    calls[0].resolve({ name: 'Shop', emoji: '🪙', items: [word('店', 'shop')] });
    await running;
    gen.set_color('slate');
    gen.open();
    expect(gen.snapshot()).toMatchObject({
      phase: 'form',
      partial: {},
      list: [],
      error: null,
      theme: 'shop',
      count: 50,
      name: 'Shop',
      emoji: '🪙',
      color: 'slate',
    });
  });
});

describe('creating the generated deck', () => {
  async function reviewed(gen: DeckGenerator, calls: Call[], reply: DeckReply) {
    gen.set_theme('Tavern');
    const running = gen.generate();
    calls[calls.length - 1].resolve(reply);
    await running;
  }

  it('saves every word into one new deck, keeping a known word known with its meaning', async () => {
    lib.settings({ targetLang: 'es' });
    const known = await add_word({
      lang: 'es',
      term: 'Cerveza',
      meaning: 'beer (my note)',
      status: 'known',
      gameDeck: false,
    });
    const { gen, calls } = generator_with();
    await reviewed(gen, calls, {
      name: 'La taberna',
      emoji: '🍺',
      items: [
        word(' cerveza ', 'beer', { reading: ' ', pos: 'noun', example: ' Una cerveza. ', exampleTr: 'A beer.' }),
        word('dueño de la posada', 'innkeeper'),
      ],
    });
    const outcome = await gen.create();
    expect(outcome).toMatchObject({ ok: true, name: 'La taberna', saved: 2 });

    const decks = lib.rows('SELECT id, name, description, icon, lang, kind FROM decks');
    expect(decks).toEqual([
      {
        id: (outcome as { deckId: string }).deckId,
        name: 'La taberna',
        description: 'Generated from “Tavern”',
        icon: '🍺',
        lang: 'es',
        kind: 'generated',
      },
    ]);
    const items = lib.rows(
      'SELECT id, term, kind, meaning, status, source, pos, reading FROM items ORDER BY created_at, term',
    );
    expect(items).toEqual([
      {
        id: known.item.id,
        term: 'Cerveza',
        kind: 'word',
        meaning: 'beer (my note)',
        status: 'known',
        source: 'Generated',
        pos: 'noun',
        reading: null,
      },
      {
        id: expect.any(String),
        term: 'dueño de la posada',
        kind: 'word',
        meaning: 'innkeeper',
        status: 'learning',
        source: 'Generated',
        pos: null,
        reading: null,
      },
    ]);
    expect(lib.rows('SELECT COUNT(*) AS n FROM deck_items')).toEqual([{ n: 2 }]);
  });

  it('a failed save goes back to review, and Create again fills the same deck', async () => {
    lib.settings({ targetLang: 'es' });
    let fail_once = true;
    const { gen, calls } = generator_with({
      add_word: async (entry) => {
        if (entry.term === 'escudo' && fail_once) {
          fail_once = false;
          throw new Error('disk full');
        }
        return add_word(entry);
      },
    });
    await reviewed(gen, calls, {
      name: 'Armas',
      description: ' Weapons ',
      items: [word('espada', 'sword'), word('escudo', 'shield'), word('arco', 'bow')],
    });

    expect(await gen.create()).toEqual({ ok: false, error: 'disk full' });
    expect(gen.snapshot()).toMatchObject({ phase: 'review', saved: 1, name: 'Armas' });
    expect(gen.snapshot().list).toHaveLength(3);

    expect(await gen.create()).toMatchObject({ ok: true, saved: 3 });
    expect(lib.rows('SELECT name, description FROM decks')).toEqual([{ name: 'Armas', description: 'Weapons' }]);
    expect(lib.rows('SELECT COUNT(*) AS n FROM deck_items')).toEqual([{ n: 3 }]);

    // A new result is a new deck.
    gen.open();
    await reviewed(gen, calls, { name: 'Más armas', items: [word('lanza', 'spear')] });
    await gen.create();
    expect(lib.rows('SELECT COUNT(*) AS n FROM decks')).toEqual([{ n: 2 }]);
  });

  it('does nothing without words or a name', async () => {
    const { gen, calls } = generator_with();
    await reviewed(gen, calls, { items: [word('剣', 'sword')] });
    gen.set_name('   ');
    expect(await gen.create()).toEqual({ ok: false, error: null });
    gen.set_name('Swords');
    gen.remove(0);
    expect(await gen.create()).toEqual({ ok: false, error: null });
    expect(lib.rows('SELECT COUNT(*) AS n FROM decks')).toEqual([{ n: 0 }]);
  });
});
