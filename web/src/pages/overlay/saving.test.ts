import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { WordToken } from '../../ai/client';
import type { GlossResult, WordAnalysis } from '../../ai/lens_tasks';
import type { Box } from '../../bridge/native_types';
import { save_item } from '../../engine/items';
import { get_capture } from '../../engine/moments';
import { add_activity } from '../../engine/progress';
import { use_test_library } from '../../engine/testing';
import { track_event } from '../../engine/usage';
import { build_lens_layout, union_box, word_key, type LensLayout } from './layout';
import { mark_all_known, persist_capture, save_word, set_word_status } from './saving';
import { lens_store, type LookupEntry } from './state';
import { line, ocr_of, plain_tokens, session_of } from './testing';

vi.mock('../../ai/client', async (original) => ({
  ...(await original<typeof import('../../ai/client')>()),
  normalize_tokens: (list: unknown) => plain_tokens(list),
}));
vi.mock('../../engine/usage', () => ({ track_event: vi.fn() }));
vi.mock('../../engine/progress', async (original) => {
  const progress = await original<typeof import('../../engine/progress')>();
  return { ...progress, add_activity: vi.fn(progress.add_activity) };
});

const lib = use_test_library();
let crop: (args: { id: string; imagePath: string; rect: Box; pad: number }) => Promise<unknown>;

beforeEach(() => {
  lens_store.getState().reset();
  vi.mocked(track_event).mockClear();
  crop = async () => '/data/crops/c1.jpg';
  lib.fake.answer = (cmd, args) => (cmd === 'capture_crop' ? crop(args as never) : lib.service.answer(cmd, args));
});

const BOXES: Box[] = [
  [0.1, 0.7, 0.4, 0.05],
  [0.1, 0.76, 0.3, 0.05],
];

interface Scene {
  lang: string;
  lines: string[];
  gloss?: Partial<GlossResult>;
  words?: Record<string, LookupEntry<WordAnalysis>>;
  app?: string | null;
  source?: 'screen' | 'image';
}

/** Opens a session over the lines (one block) and returns its layout. */
function open(scene: Scene): LensLayout {
  const ocr = ocr_of(scene.lines.map((text, i) => line(text, BOXES[i])));
  lens_store.getState().open(session_of('cap-1', scene.lang, ocr, { app: scene.app, source: scene.source }), {
    glosses: scene.gloss ? { 0: { translation: '', tokens: [], sentences: [], ...scene.gloss } } : undefined,
  });
  if (scene.words) lens_store.setState({ words: scene.words });
  const { tokens, sentenceSplits } = lens_store.getState();
  return build_lens_layout(ocr, scene.lang, tokens, sentenceSplits);
}

function word_of(layout: LensLayout, text: string) {
  const found = layout.words.find((w) => w.text === text);
  if (!found) throw new Error(`no piece ${text} in ${layout.words.map((w) => w.text)}`);
  return found;
}

interface Row {
  kind: string;
  term: string;
  reading: string | null;
  lemma: string | null;
  pos: string | null;
  meaning: string;
  forms: string;
  data: string | null;
  status: string;
  context: string | null;
  context_tr: string | null;
  source: string | null;
  capture_id: string | null;
  crop_path: string | null;
}

function stored(): Row[] {
  return lib.rows<Row>(
    'SELECT kind, term, reading, lemma, pos, meaning, forms, data, status, context, context_tr, source, capture_id, crop_path FROM items',
  );
}

function decks_of_items(): string[] {
  return lib
    .rows<{ name: string }>('SELECT d.name FROM deck_items di JOIN decks d ON d.id = di.deck_id')
    .map((r) => r.name);
}

const JA = '猫がご飯を食べた。';
const tok = (t: string, rest: Omit<WordToken, 't'> = {}): WordToken => ({ t, ...rest });
const JA_TOKENS = [
  tok('猫', { r: 'ねこ', g: 'cat', p: 'noun' }),
  tok('が'),
  tok('ご飯', { r: 'ごはん' }),
  tok('を'),
  tok('食べた', { l: '食べる', r: 'たべた', g: 'ate', p: 'verb' }),
];
const key = (lang: string, text: string, sentence: string) => word_key(lang, text, sentence);

describe('saving a word', () => {
  it.each<{ name: string; scene: Scene; word: string; row: Partial<Row> & { forms?: string }; decks?: string[] }>([
    {
      name: 'a word never looked up takes the token: dictionary form, never the surface reading',
      scene: { lang: 'ja', lines: [JA], gloss: { tokens: JA_TOKENS, translation: 'The cat ate.' } },
      word: '食べた',
      row: {
        kind: 'word',
        term: '食べる',
        reading: null,
        lemma: '食べる',
        pos: 'verb',
        meaning: 'ate',
        forms: '["食べる","食べた"]',
        data: null,
        status: 'learning',
        context: JA,
        context_tr: 'The cat ate.',
        source: 'Star Quest',
        capture_id: 'cap-1',
        crop_path: '/data/crops/c1.jpg',
      },
      decks: ['Star Quest'],
    },
    {
      name: 'a word equal to its dictionary form takes the token reading',
      scene: { lang: 'ja', lines: [JA], gloss: { tokens: JA_TOKENS } },
      word: '猫',
      row: { term: '猫', reading: 'ねこ', lemma: null, pos: 'noun', meaning: 'cat', context_tr: null },
    },
    {
      name: 'an analysis, even one still streaming, comes before the token',
      scene: {
        lang: 'ja',
        lines: [JA],
        gloss: { tokens: JA_TOKENS },
        words: {
          [key('ja', '食べた', JA)]: {
            status: 'loading',
            data: {
              lemma: '食べる',
              reading: 'たべた',
              lemmaReading: 'たべる',
              pos: 'godan verb',
              gloss: 'to eat',
              forms: ['食べます'],
            },
          },
        },
      },
      word: '食べた',
      row: {
        term: '食べる',
        reading: 'たべる',
        lemma: '食べる',
        pos: 'godan verb',
        meaning: 'to eat',
        forms: '["食べる","食べた","食べます"]',
        data: JSON.stringify({
          lemma: '食べる',
          reading: 'たべた',
          lemmaReading: 'たべる',
          pos: 'godan verb',
          gloss: 'to eat',
          forms: ['食べます'],
        }),
      },
    },
    {
      name: "a dictionary form with a space is a phrase; the context translation is its own sentence's",
      scene: {
        lang: 'en',
        lines: ['She gave up.', 'Then she left.'],
        gloss: {
          tokens: [tok('She'), tok('gave', { l: 'give up', g: 'to stop trying' })],
          translation: 'Sie gab auf. Dann ging sie.',
          sentences: [
            { text: 'Then she left.', translation: 'Dann ging sie.' },
            { text: ' She gave up. ', translation: 'Sie gab auf.' },
          ],
        },
      },
      word: 'gave',
      row: {
        kind: 'phrase',
        term: 'give up',
        lemma: 'give up',
        meaning: 'to stop trying',
        context: 'She gave up.',
        context_tr: 'Sie gab auf.',
      },
    },
    {
      name: 'a block of two sentences without a matching gloss sentence has no context translation',
      scene: {
        lang: 'en',
        lines: ['She gave up.', 'Then she left.'],
        gloss: { translation: 'Sie gab auf. Dann ging sie.' },
      },
      word: 'left',
      row: { term: 'left', context: 'Then she left.', context_tr: null, meaning: '', reading: null },
    },
    {
      name: 'a word of an imported picture comes from "Image" and joins no game deck',
      scene: { lang: 'en', lines: ['Hello world'], app: null, source: 'image' },
      word: 'world',
      row: { source: 'Image', context: 'Hello world', capture_id: 'cap-1' },
      decks: [],
    },
    {
      name: 'a screen of no known program has no source',
      scene: { lang: 'en', lines: ['Hello world'], app: null },
      word: 'Hello',
      row: { source: null, term: 'Hello' },
      decks: [],
    },
  ])('$name', async ({ scene, word, row, decks }) => {
    const layout = open(scene);
    const item = await save_word(layout, word_of(layout, word));
    expect(stored()).toEqual([expect.objectContaining(row)]);
    expect(item.term).toBe(row.term ?? item.term);
    if (decks) expect(decks_of_items()).toEqual(decks);
    expect(lens_store.getState().savedCount).toBe(1);
    // the marks follow the save at once
    expect([...lens_store.getState().status.values()].map((e) => e.id)).toContain(item.id);
    expect(track_event).toHaveBeenCalledWith('word_saved', { lang: scene.lang, status: 'learning' });
  });

  it('crops the whole block for learning saves only, and saves without a crop when cutting fails', async () => {
    const layout = open({ lang: 'en', lines: ['The brave knight', 'rode away.'] });
    await save_word(layout, word_of(layout, 'knight'));
    const block_rect = union_box(BOXES);
    expect(lib.native('capture_crop')).toEqual([
      { id: 'cap-1', imagePath: '/data/captures/cap-1.jpg', rect: block_rect, pad: 0.35 },
    ]);

    await save_word(layout, word_of(layout, 'brave'), 'known');
    await set_word_status(layout, word_of(layout, 'rode'), 'ignored');
    expect(lib.native('capture_crop')).toHaveLength(1);

    crop = () => Promise.reject(new Error('capture not available'));
    await save_word(layout, word_of(layout, 'away'));
    expect(lib.native('capture_crop')).toHaveLength(2);
    const rows = lib.rows<{ term: string; status: string; crop_path: string | null }>(
      'SELECT term, status, crop_path FROM items ORDER BY term',
    );
    expect(rows).toEqual([
      { term: 'away', status: 'learning', crop_path: null },
      { term: 'brave', status: 'known', crop_path: null },
      { term: 'knight', status: 'learning', crop_path: '/data/crops/c1.jpg' },
      { term: 'rode', status: 'ignored', crop_path: null },
    ]);
    expect(lens_store.getState().savedCount).toBe(4);
  });
});

describe('changing a saved word', () => {
  it('changes the status of the saved item, refreshing the marks even when nothing changes', async () => {
    const layout = open({ lang: 'en', lines: ['The cats ran.'], gloss: { tokens: [tok('cats', { l: 'cat' })] } });
    const { item } = await save_item({ lang: 'en', term: 'cat', status: 'learning', meaning: 'feline' });
    lens_store.setState({
      status: new Map([['cat', { id: item.id, status: 'learning', meaning: 'stale', term: 'cat' }]]),
    });
    const cats = word_of(layout, 'cats');
    await set_word_status(layout, cats, 'learning');
    expect(lens_store.getState().status.get('cat')).toEqual({
      id: item.id,
      status: 'learning',
      meaning: 'feline',
      term: 'cat',
    });

    await set_word_status(layout, cats, 'known');
    expect(lib.rows('SELECT term, status FROM items')).toEqual([{ term: 'cat', status: 'known' }]);
    expect(lens_store.getState().status.get('cat')?.status).toBe('known');
    expect(lens_store.getState().savedCount).toBe(0);
    expect(lib.native('capture_crop')).toEqual([]);
  });
});

describe('marking a screen known', () => {
  it('saves each new dictionary form once and leaves saved words alone', async () => {
    const layout = open({
      lang: 'en',
      lines: ['The cat saw cats.', 'Dogs ran, the dog ran.'],
      gloss: {
        tokens: [
          tok('cat'),
          tok('saw', { l: 'see', g: 'to see' }),
          tok('cats', { l: 'cat' }),
          tok('Dogs', { l: 'dog' }),
        ],
      },
    });
    await save_item({ lang: 'en', term: 'ran', status: 'ignored' });
    const { status_index } = await import('../../engine/items');
    lens_store.setState({ status: await status_index('en') });

    await mark_all_known(layout);
    const rows = lib.rows<{
      term: string;
      status: string;
      meaning: string;
      forms: string;
      source: string | null;
      context: string | null;
    }>('SELECT term, status, meaning, forms, source, context FROM items ORDER BY term');
    expect(rows).toEqual([
      { term: 'The', status: 'known', meaning: '', forms: '["The"]', source: 'Star Quest', context: null },
      { term: 'cat', status: 'known', meaning: '', forms: '["cat"]', source: 'Star Quest', context: null },
      { term: 'dog', status: 'known', meaning: '', forms: '["dog","Dogs"]', source: 'Star Quest', context: null },
      { term: 'ran', status: 'ignored', meaning: '', forms: '["ran"]', source: null, context: null },
      { term: 'see', status: 'known', meaning: 'to see', forms: '["see","saw"]', source: 'Star Quest', context: null },
    ]);
    expect(decks_of_items()).toEqual([]);
    expect(lib.rows('SELECT new_items, xp FROM activity')).toEqual([{ new_items: 4, xp: 20 }]);
    expect(lens_store.getState().status.get('see')?.status).toBe('known');
    expect(lib.native('capture_crop')).toEqual([]);
  });
});

describe('keeping the moment', () => {
  const finished = (translation: string): LookupEntry<GlossResult> => ({
    status: 'done',
    data: { translation, tokens: [], sentences: [] },
  });

  it('stores only finished glosses with a translation', async () => {
    open({ lang: 'en', lines: ['One'] });
    lens_store.getState().setOcr('cap-1', ocr_of([line('One', BOXES[0])]), null);
    lens_store.setState({
      glosses: {
        0: finished('Eins'),
        1: { status: 'loading', data: { translation: 'Zw' } },
        2: { status: 'error', error: 'offline', data: { translation: 'Drei' } },
        3: finished(''),
        4: { status: 'done', data: { tokens: [] } },
        5: finished('Fünf'),
      },
    });
    await persist_capture();
    expect((await get_capture('cap-1'))?.analysis).toEqual({
      blocks: {
        0: { translation: 'Eins', tokens: [], sentences: [] },
        5: { translation: 'Fünf', tokens: [], sentences: [] },
      },
    });
    await vi.waitFor(() => expect(lib.rows('SELECT captures, xp FROM activity')).toEqual([{ captures: 1, xp: 2 }]));
  });

  it('counts a screen capture once: reopening the stored moment, bookmarking it and closing it again add nothing', async () => {
    const counted = () => vi.mocked(add_activity).mock.calls.filter(([counters]) => counters.captures);
    vi.mocked(add_activity).mockClear();
    open({ lang: 'en', lines: ['One'] });
    lens_store.getState().setOcr('cap-1', ocr_of([line('One', BOXES[0])]), null);
    await persist_capture();
    expect(counted()).toEqual([[{ captures: 1, xp: 2 }]]);

    // The moment opened again from the main window, bookmarked, un-bookmarked and closed, twice.
    for (let i = 0; i < 2; i++) {
      lens_store.getState().reset();
      open({ lang: 'en', lines: ['One'] });
      lens_store.getState().setOcr('cap-1', ocr_of([line('One', BOXES[0])]), null);
      await persist_capture(true);
      await persist_capture(false);
      await persist_capture();
    }
    expect(counted()).toHaveLength(1);
    await expect(get_capture('cap-1')).resolves.toMatchObject({ bookmarked: false });
    expect(lib.rows('SELECT id FROM captures')).toEqual([{ id: 'cap-1' }]);
  });

  it('keeps nothing without OCR, an empty analysis without glosses, and counts screen captures only', async () => {
    open({ lang: 'en', lines: ['One'] });
    lens_store.getState().setOcr('cap-1', null, 'OCR failed');
    await persist_capture(true);
    expect(lib.rows('SELECT id FROM captures')).toEqual([]);

    const ocr = ocr_of([line('One', BOXES[0])]);
    lens_store.getState().open(session_of('img-1', 'en', ocr, { app: null, source: 'image' }));
    await persist_capture(true);
    await persist_capture(false);
    await persist_capture();
    const moment = await get_capture('img-1');
    expect([moment?.analysis, moment?.bookmarked, moment?.source]).toEqual([{ blocks: {} }, false, 'Image']);
    expect(lib.rows('SELECT captures FROM activity')).toEqual([]);
  });
});
