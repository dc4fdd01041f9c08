// @vitest-environment happy-dom
import { MotionGlobalConfig } from 'motion';
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { add_word } from '../../engine/words';
import { build_lens_layout, type LensLayout } from './layout';
import { analyze_sentence } from './lookups';
import { RANGE_REST_MS, SentencePanel } from './SentencePanel';
import { lens_store, type Selection } from './state';
import { line, ocr_of, plain_tokens, session_of } from './testing';
import { use_react_root } from '../../testing/react_root';

vi.mock('../../ai/client', async (original) => ({
  ...(await original<typeof import('../../ai/client')>()),
  normalize_tokens: (list: unknown) => plain_tokens(list),
}));
vi.mock('../../ai/speech', () => ({ speak: vi.fn(), stop_speaking: vi.fn() }));
vi.mock('./lookups', () => ({
  gloss_block: vi.fn(() => Promise.resolve()),
  analyze_sentence: vi.fn(() => Promise.resolve()),
}));
vi.mock('../../engine/words', () => ({ add_word: vi.fn(() => Promise.resolve({})) }));

MotionGlobalConfig.skipAnimations = true;

// Block 0 high on the screen with two sentences and a repeated word; block 1 low with one sentence.
const OCR = ocr_of([
  line('The cat saw the cat. It ran away.', [0.1, 0.1, 0.6, 0.05]),
  line('Open the door', [0.1, 0.8, 0.3, 0.05]),
]);
let layout: LensLayout;
const view = use_react_root();

beforeEach(() => {
  vi.mocked(analyze_sentence).mockClear();
  vi.mocked(add_word).mockClear();
  lens_store.getState().open(session_of('cap-1', 'en', OCR, { app: 'Star Quest' }));
  layout = build_lens_layout(OCR, 'en', {}, {});
  view.render(<SentencePanel layout={layout} />);
});

afterEach(() => {
  vi.useRealTimers();
});

const select = (selection: Selection | null) => act(() => lens_store.setState({ selection }));
const panel = () => view.host.querySelector<HTMLElement>('[data-testid="sentence-panel"]');

describe('the sentence panel', () => {
  it.each([
    [
      'a block in the upper half puts the panel at the bottom',
      { kind: 'sentence', block: 0, sentence: 0 },
      'bottom',
      'Sentence',
    ],
    ['a block in the lower half puts it at the top', { kind: 'block', block: 1 }, 'top', 'Passage'],
    ['a range is a selection', { kind: 'range', block: 0, start: 4, end: 7, anchor: 4 }, 'bottom', 'Selection'],
  ] as [string, Selection, string, string][])('%s', (_name, selection, place, caption) => {
    select(selection);
    expect(panel()!.dataset.place).toBe(place);
    expect(panel()!.textContent).toContain(caption);
  });

  it('a passage of two sentences shows two chips, one of a single sentence none', () => {
    select({ kind: 'block', block: 0 });
    const chips = [...view.host.querySelectorAll('[data-testid="sentence-chip"]')].map((c) => c.textContent);
    expect(chips).toEqual(['The cat saw the cat.', 'It ran away.']);
    act(() => view.host.querySelectorAll<HTMLElement>('[data-testid="sentence-chip"]')[1].click());
    expect(lens_store.getState().selection).toEqual({ kind: 'sentence', block: 0, sentence: 1 });
    select({ kind: 'block', block: 1 });
    expect(view.host.querySelectorAll('[data-testid="sentence-chip"]')).toHaveLength(0);
  });

  it('a dragged range is analysed once, as a fragment, where it rests', async () => {
    vi.useFakeTimers();
    select({ kind: 'range', block: 0, start: 4, end: 7, anchor: 4 });
    act(() => void vi.advanceTimersByTime(RANGE_REST_MS - 100));
    select({ kind: 'range', block: 0, start: 4, end: 11, anchor: 4 });
    act(() => void vi.advanceTimersByTime(RANGE_REST_MS - 1));
    expect(analyze_sentence).not.toHaveBeenCalled();
    act(() => void vi.advanceTimersByTime(1));
    expect(vi.mocked(analyze_sentence).mock.calls).toEqual([
      ['cat saw', 'The cat saw the cat. It ran away.', false, true],
    ]);
  });

  it('a token selects the first occurrence of its word, with the panel as parent', () => {
    const sentence: Selection = { kind: 'sentence', block: 0, sentence: 0 };
    const text = 'The cat saw the cat.';
    act(() =>
      lens_store.setState({
        sentences: {
          [`en|${text}`]: {
            status: 'done',
            data: {
              translation: 'Le chat',
              tokens: [
                { t: 'saw', g: 'vit' },
                { t: 'cat', g: 'chat' },
              ],
            },
          },
        },
      }),
    );
    select(sentence);
    const cat = [...view.host.querySelectorAll<HTMLElement>('[data-testid="word-strip"] button')].find((b) =>
      b.textContent?.startsWith('cat'),
    )!;
    act(() => cat.click());
    const first = layout.words.find((w) => w.text === 'cat')!;
    expect(lens_store.getState().selection).toEqual({ kind: 'word', line: first.line, index: first.start });
    expect(first.bStart).toBe(4);
    expect(lens_store.getState().parent).toEqual(sentence);
  });

  it('Save sentence on a passage saves the whole block as a sentence', async () => {
    act(() =>
      lens_store.setState({
        glosses: { 0: { status: 'done', data: { translation: 'Whole', tokens: [], sentences: [] } } },
      }),
    );
    select({ kind: 'block', block: 0 });
    await act(async () => view.host.querySelector<HTMLElement>('[title="Save sentence"]')!.click());
    expect(vi.mocked(add_word).mock.calls[0][0]).toMatchObject({
      lang: 'en',
      kind: 'sentence',
      term: 'The cat saw the cat. It ran away.',
      meaning: 'Whole',
      source: 'Star Quest',
      captureId: 'cap-1',
    });
  });

  it.each([
    ['ja', '宝箱を開けた', { t: '宝箱', r: 'たからばこ' }, 'たからばこ'],
    ['zh-Hans', '打开宝箱', { t: '打开', r: 'dǎkāi' }, 'dǎkāi'],
    ['yue', '打開寶箱', { t: '打開', r: 'daa2 hoi1' }, 'daa2 hoi1'],
    ['ko', '상자를 열었다', { t: '상자를', r: 'sangjareul' }, null],
    ['ru', 'Открой дверь', { t: 'Открой', r: 'Otkroy' }, null],
  ])('in %s the word strip shows a reading only where words carry one', (lang, text, token, reading) => {
    const ocr = ocr_of([line(text, [0.1, 0.1, 0.6, 0.05])]);
    act(() => lens_store.getState().open(session_of('cap-2', lang, ocr)));
    const own = build_lens_layout(ocr, lang, {}, {});
    view.render(<SentencePanel layout={own} />);
    act(() =>
      lens_store.setState({
        sentences: {
          [`${lang}|${own.blocks[0].sentences[0].text}`]: {
            status: 'done',
            data: { translation: 'x', tokens: [token] },
          },
        },
      }),
    );
    select({ kind: 'sentence', block: 0, sentence: 0 });
    const strip = view.host.querySelector('[data-testid="word-strip"]')!;
    expect(strip.querySelector('rt')?.textContent ?? null).toBe(reading);
  });
});
