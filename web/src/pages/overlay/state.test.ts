import { describe, expect, it, vi } from 'vitest';
import type { GlossResult } from '../../ai/lens_tasks';
import { create_lens_store, type LensStore, type LookupEntry } from './state';
import { line, ocr_of, plain_tokens, session_of } from './testing';

vi.mock('../../ai/client', async (original) => ({
  ...(await original<typeof import('../../ai/client')>()),
  normalize_tokens: (list: unknown) => plain_tokens(list),
}));

const OCR = ocr_of([line('こんにちは', [0.1, 0.1, 0.3, 0.05])]);

function gloss(tokens: string[], sentences: string[] = [], translation = 'Hello'): GlossResult {
  return {
    translation,
    tokens: tokens.map((t) => ({ t })),
    sentences: sentences.map((text) => ({ text, translation: '' })),
  };
}

function opened(): LensStore {
  const store = create_lens_store();
  store.getState().open(session_of('cap-1', 'ja'), { mode: 'embedded' });
  return store;
}

const loading = (data?: Partial<GlossResult>): LookupEntry<GlossResult> => ({ status: 'loading', data });

describe('the Lens view state', () => {
  it.each([
    {
      name: 'OCR of an earlier capture after a new open changes nothing',
      act: (s: LensStore) => {
        s.getState().open(session_of('cap-2', 'ja'));
        s.getState().setOcr('cap-1', OCR, null);
        s.getState().setImage('cap-1', 'asset://old.jpg', '/old.jpg');
      },
      expect: (s: LensStore) => {
        expect(s.getState().session?.capture.id).toBe('cap-2');
        expect(s.getState().session?.ocr).toBeNull();
        expect(s.getState().imageUrl).toBeUndefined();
        expect(s.getState().session?.capture.imagePath).toBe('/data/captures/cap-2.jpg');
      },
    },
    {
      name: 'OCR with an error is kept with the error',
      act: (s: LensStore) => s.getState().setOcr('cap-1', null, 'no OCR for this language'),
      expect: (s: LensStore) => {
        expect(s.getState().session?.ocr).toBeNull();
        expect(s.getState().session?.ocrError).toBe('no OCR for this language');
      },
    },
    {
      name: 'a partial gloss after the block is done changes nothing',
      act: (s: LensStore) => {
        s.getState().setGloss(0, { status: 'done', data: gloss(['こん', 'にちは']) }, true);
        s.getState().setGloss(0, loading(gloss(['x', 'y', 'z'])));
      },
      expect: (s: LensStore) => {
        expect(s.getState().glosses[0].status).toBe('done');
        expect(s.getState().tokens[0].map((t) => t.t)).toEqual(['こん', 'にちは']);
      },
    },
    {
      name: 'a partial gloss with one token leaves the tokens unset; with three it keeps two',
      act: (s: LensStore) => {
        s.getState().setGloss(0, loading(gloss(['こん'])));
        s.getState().setGloss(1, loading(gloss(['a', 'b', 'c'], ['One.', 'Two.'])));
      },
      expect: (s: LensStore) => {
        expect(s.getState().glosses[0].status).toBe('loading');
        expect(s.getState().tokens[0]).toBeUndefined();
        expect(s.getState().tokens[1].map((t) => t.t)).toEqual(['a', 'b']);
        // sentence splits come only with the final answer
        expect(s.getState().sentenceSplits[1]).toBeUndefined();
      },
    },
    {
      name: 'a final gloss sets its sentence splits; a final error replaces a done gloss',
      act: (s: LensStore) => {
        s.getState().setGloss(0, { status: 'done', data: gloss(['a'], ['One.', '', 'Two.']) }, true);
        s.getState().setGloss(1, { status: 'done', data: gloss(['b']) }, true);
        s.getState().setGloss(1, { status: 'error', error: 'offline' }, true);
      },
      expect: (s: LensStore) => {
        expect(s.getState().sentenceSplits[0]).toEqual(['One.', 'Two.']);
        expect(s.getState().glosses[1]).toEqual({ status: 'error', error: 'offline' });
        expect(s.getState().tokens[1].map((t) => t.t)).toEqual(['b']);
      },
    },
    {
      name: 'back from a word inside a sentence selects the sentence',
      act: (s: LensStore) => {
        s.getState().set({
          selection: { kind: 'word', line: 0, index: 2 },
          parent: { kind: 'sentence', block: 0, sentence: 1 },
        });
        s.getState().back();
      },
      expect: (s: LensStore) => {
        expect(s.getState().selection).toEqual({ kind: 'sentence', block: 0, sentence: 1 });
        expect(s.getState().parent).toBeNull();
      },
    },
    {
      name: 'back from a word without a parent, or from a block, clears the selection',
      act: (s: LensStore) => {
        s.getState().set({ selection: { kind: 'word', line: 0, index: 2 } });
        s.getState().back();
        expect(s.getState().selection).toBeNull();
        s.getState().set({ selection: { kind: 'block', block: 1 }, parent: { kind: 'block', block: 0 } });
        s.getState().back();
      },
      expect: (s: LensStore) => {
        expect(s.getState().selection).toBeNull();
        expect(s.getState().parent).toBeNull();
      },
    },
    {
      name: 'reset keeps the embedded mode, clears closing and aborts the session',
      act: (s: LensStore) => {
        const old = s.getState().controller;
        s.getState().set({ closing: true, savedCount: 2, words: { k: { status: 'loading' } } });
        s.getState().reset();
        expect(old.signal.aborted).toBe(true);
      },
      expect: (s: LensStore) => {
        const state = s.getState();
        expect(state.mode).toBe('embedded');
        expect(state.session).toBeNull();
        expect([state.closing, state.savedCount, state.words]).toEqual([false, 0, {}]);
        expect(state.controller.signal.aborted).toBe(false);
      },
    },
  ])('$name', ({ act, expect: check }) => {
    const store = opened();
    act(store);
    check(store);
  });

  it('gives the same state whichever of the picture and the OCR result comes first', () => {
    const a = opened();
    const b = opened();
    a.getState().setImage('cap-1', 'asset://cap-1.jpg', '/captures/cap-1.jpg');
    a.getState().setOcr('cap-1', OCR, null);
    b.getState().setOcr('cap-1', OCR, null);
    b.getState().setImage('cap-1', 'asset://cap-1.jpg', '/captures/cap-1.jpg');
    for (const s of [a, b]) {
      expect(s.getState().imageUrl).toBe('asset://cap-1.jpg');
      expect(s.getState().session).toEqual({
        ...session_of('cap-1', 'ja', OCR),
        capture: { ...session_of('cap-1', 'ja').capture, imagePath: '/captures/cap-1.jpg' },
      });
    }
  });

  it('opens a stored moment with its glosses finished, tokens and splits only where they exist', () => {
    const store = create_lens_store();
    const first = store.getState().controller;
    store.getState().set({ selection: { kind: 'block', block: 0 }, savedCount: 3 });
    store.getState().open(session_of('m-1', 'ja', OCR), {
      mode: 'embedded',
      showTranslations: true,
      freeze: false,
      imageUrl: 'asset://m-1.jpg',
      glosses: {
        '0': gloss(['こん', 'にちは'], ['こんにちは']),
        2: gloss([], ['', ' ']),
        x: gloss(['no']),
        4: 'not a gloss',
      },
    });
    const state = store.getState();
    expect(first.signal.aborted).toBe(true);
    expect(state.controller.signal.aborted).toBe(false);
    expect(state).toMatchObject({
      mode: 'embedded',
      lang: 'ja',
      showTranslations: true,
      freeze: false,
      imageUrl: 'asset://m-1.jpg',
    });
    expect([state.selection, state.savedCount]).toEqual([null, 0]);
    expect(Object.keys(state.glosses)).toEqual(['0', '2']);
    expect(state.glosses[2].status).toBe('done');
    expect(state.tokens).toEqual({ 0: [{ t: 'こん' }, { t: 'にちは' }] });
    expect(state.sentenceSplits).toEqual({ 0: ['こんにちは'] });
  });
});
