import { beforeEach, describe, expect, it, vi } from 'vitest';
import { AiError, abort_error } from '../../ai/client';
import type { TaskOptions } from '../../ai/lens_tasks';
import { upsert_grammar_points } from '../../engine/grammar';
import { save_item } from '../../engine/items';
import { use_test_library } from '../../engine/testing';
import { track_event } from '../../engine/usage';
import type { Box } from '../../bridge/native_types';
import { build_lens_layout, word_key } from './layout';
import {
  analyze_sentence,
  gloss_block,
  lookup_word,
  prefetch_glosses,
  refresh_status,
  report_lens_error,
} from './lookups';
import { lens_store } from './state';
import { line, ocr_of, plain_tokens, session_of } from './testing';

vi.mock('../../ai/client', async (original) => ({
  ...(await original<typeof import('../../ai/client')>()),
  normalize_tokens: (list: unknown) => plain_tokens(list),
}));
vi.mock('../../ai/lens_tasks', () => ({ gloss_text: vi.fn(), analyze_word: vi.fn(), analyze_sentence: vi.fn() }));
vi.mock('../../engine/usage', () => ({ track_event: vi.fn() }));
vi.mock('../../engine/grammar', () => ({ upsert_grammar_points: vi.fn(() => Promise.resolve()) }));

const tasks = await import('../../ai/lens_tasks');
const lib = use_test_library();

/** A fake AI task whose answers the test gives by hand; it rejects when its signal fires, as the client does. */
interface Call {
  args: unknown[];
  options: TaskOptions<never> & { fragment?: boolean };
  resolve(value: unknown): void;
  reject(error: unknown): void;
  settled: boolean;
}

function controllable(task: ReturnType<typeof vi.fn>) {
  const calls: Call[] = [];
  let in_flight = 0;
  let most = 0;
  task.mockImplementation((...args: unknown[]) => {
    const options = args[args.length - 1] as Call['options'];
    return new Promise((resolve, reject) => {
      in_flight++;
      most = Math.max(most, in_flight);
      const call: Call = {
        args: args.slice(0, -1),
        options,
        settled: false,
        resolve: (v) => {
          if (call.settled) return;
          call.settled = true;
          in_flight--;
          resolve(v);
        },
        reject: (e) => {
          if (call.settled) return;
          call.settled = true;
          in_flight--;
          reject(e);
        },
      };
      options.signal?.addEventListener('abort', () => call.reject(abort_error()));
      calls.push(call);
    });
  });
  return {
    calls,
    pending: () => calls.filter((c) => !c.settled),
    most: () => most,
  };
}

const GLOSS = (text: string) => ({ translation: `[${text}]`, tokens: [], sentences: [] });
const t = (...texts: string[]) => texts.map((x) => ({ t: x }));

function open(lines: [string, Box][], lang = 'en') {
  const ocr = ocr_of(lines.map(([text, box]) => line(text, box)));
  lens_store.getState().open(session_of('cap-1', lang, ocr));
  return build_lens_layout(ocr, lang);
}

/** One block per line: each line sits far below the last. */
function blocks(texts: string[]): [string, Box][] {
  return texts.map((text, i) => [text, [0.1, i * 0.045, 0.3, 0.02]]);
}

beforeEach(() => {
  lens_store.getState().reset();
  vi.mocked(track_event).mockClear();
  vi.mocked(upsert_grammar_points).mockClear();
});

describe('gloss prefetch', () => {
  it('glosses the 16 longest blocks three at a time, once per session, and the rest on demand', async () => {
    const gloss = controllable(vi.mocked(tasks.gloss_text));
    const texts = Array.from({ length: 20 }, (_, i) => `Line ${'a'.repeat(i)}`);
    const layout = open(blocks([...texts, '42', 'x', '!!']));
    const run = prefetch_glosses(layout);
    void prefetch_glosses(layout);

    await vi.waitFor(() => expect(gloss.pending()).toHaveLength(3));
    expect(lens_store.getState().glosses[19]).toEqual({ status: 'loading' });
    gloss.pending()[0].options.onPartial?.({ translation: 'par', tokens: t('Line', 'aaa') } as never);
    expect(lens_store.getState().glosses[19]).toMatchObject({ status: 'loading', data: { translation: 'par' } });
    expect(lens_store.getState().tokens[19]).toEqual(t('Line'));
    while (gloss.pending().length > 0) {
      const [first] = gloss.pending();
      if (first.args[0] === 'Line aaaaaaaaaaaa') first.reject(new AiError('busy'));
      else first.resolve(GLOSS(first.args[0] as string));
      await vi.waitFor(() => expect(gloss.pending().length === 0 || gloss.pending()[0] !== first).toBe(true));
    }
    await run;

    expect(gloss.most()).toBe(3);
    expect(gloss.calls.map((c) => c.args[0])).toEqual(texts.slice(4).reverse());
    const state = lens_store.getState();
    expect(state.glosses[19]).toEqual({ status: 'done', data: GLOSS(texts[19]) });
    expect(state.glosses[12]).toEqual({ status: 'error', error: 'busy' });
    expect([0, 1, 2, 3, 20, 21, 22].map((i) => state.glosses[i])).toEqual(Array(7).fill(undefined));
    expect(track_event).not.toHaveBeenCalled();

    const on_demand = gloss_block(layout, 2);
    await vi.waitFor(() => expect(gloss.pending()).toHaveLength(1));
    gloss.pending()[0].resolve(GLOSS(texts[2]));
    await on_demand;
    expect(lens_store.getState().glosses[2].status).toBe('done');
    await gloss_block(layout, 19);
    expect(gloss.calls).toHaveLength(17);
  });

  it('stops its workers when the session ends and skips blocks a stored moment glossed', async () => {
    const gloss = controllable(vi.mocked(tasks.gloss_text));
    const texts = ['First block', 'Second block', 'Third block here', 'Fourth one', 'Fifth'];
    const ocr = ocr_of(blocks(texts).map(([text, box]) => line(text, box)));
    lens_store.getState().open(session_of('cap-1', 'en', ocr), { glosses: { 2: GLOSS(texts[2]) } });
    const layout = build_lens_layout(ocr, 'en');
    const run = prefetch_glosses(layout);
    await vi.waitFor(() => expect(gloss.pending()).toHaveLength(3));
    expect(gloss.calls.map((c) => c.args[0])).toEqual(['Second block', 'First block', 'Fourth one']);

    lens_store.getState().reset();
    await run;
    expect(gloss.calls).toHaveLength(3);
    expect(lens_store.getState().glosses).toEqual({});
  });

  it('reports an on-demand failure and keeps its error until asked again', async () => {
    const gloss = controllable(vi.mocked(tasks.gloss_text));
    const layout = open(blocks(['Hello there']));
    const first = gloss_block(layout, 0);
    await vi.waitFor(() => expect(gloss.pending()).toHaveLength(1));
    gloss.pending()[0].reject(new Error('VORN:offline:No connection'));
    await first;
    expect(lens_store.getState().glosses[0]).toEqual({ status: 'error', error: 'No connection' });
    expect(track_event).toHaveBeenCalledWith('lens_error', { kind: 'gloss', code: 'other' });
    await prefetch_glosses(layout);
    expect(gloss.calls).toHaveLength(1);
  });
});

describe('word lookups', () => {
  const sentence = 'The cat sleeps.';
  const key = word_key('en', 'cat', sentence);
  const lookups = () => lib.rows<{ lookups: number; xp: number }>('SELECT lookups, xp FROM activity');

  it('aborts the previous word, removing its loading entry, and asks again when it is selected again', async () => {
    const word = controllable(vi.mocked(tasks.analyze_word));
    open(blocks([sentence]));
    const a = lookup_word('cat', sentence);
    await vi.waitFor(() => expect(word.pending()).toHaveLength(1));
    const b = lookup_word('sleeps', sentence);
    await a;
    expect(lens_store.getState().words[key]).toBeUndefined();
    expect(lens_store.getState().words[word_key('en', 'sleeps', sentence)].status).toBe('loading');

    const again = lookup_word('cat', sentence);
    await b;
    await vi.waitFor(() => expect(word.pending()).toHaveLength(1));
    word.pending()[0].options.onPartial?.({ lemma: 'ca' } as never);
    expect(lens_store.getState().words[key]).toEqual({ status: 'loading', data: { lemma: 'ca' } });
    word.pending()[0].resolve({ lemma: 'cat', gloss: 'a small feline' });
    await again;
    expect(lens_store.getState().words[key]).toEqual({
      status: 'done',
      data: { lemma: 'cat', gloss: 'a small feline' },
    });
    expect(word.calls.map((c) => c.args)).toEqual([
      ['cat', sentence, 'en'],
      ['sleeps', sentence, 'en'],
      ['cat', sentence, 'en'],
    ]);
    expect(lookups()).toEqual([{ lookups: 1, xp: 1 }]);
  });

  it('keeps the earlier answer on a failed retry, sends no second event, and counts every success', async () => {
    const word = controllable(vi.mocked(tasks.analyze_word));
    open(blocks([sentence]));
    const first = lookup_word('cat', sentence);
    await vi.waitFor(() => expect(word.pending()).toHaveLength(1));
    word.pending()[0].resolve({ lemma: 'cat' });
    await first;
    await lookup_word('cat', sentence);
    const other = lookup_word('cat', 'Another cat.');
    expect(word.calls).toHaveLength(2);
    word.pending()[0].resolve({ lemma: 'cat' });
    await other;
    expect(lens_store.getState().words[word_key('en', 'cat', 'Another cat.')]?.status).toBe('done');

    const retry = lookup_word('cat', sentence, true);
    await vi.waitFor(() => expect(word.pending()).toHaveLength(1));
    expect(lens_store.getState().words[key]).toEqual({ status: 'loading', data: { lemma: 'cat' } });
    word.pending()[0].reject(new AiError('Sign in first', 'signed_out'));
    await retry;
    expect(lens_store.getState().words[key]).toEqual({
      status: 'error',
      error: 'Sign in first',
      data: { lemma: 'cat' },
    });

    const forced = lookup_word('cat', sentence, true);
    await vi.waitFor(() => expect(word.pending()).toHaveLength(1));
    word.pending()[0].resolve({ lemma: 'cat', gloss: 'feline' });
    await forced;

    const events = vi.mocked(track_event).mock.calls;
    expect(events.filter(([name]) => name === 'word_lookup')).toEqual([
      ['word_lookup', { lang: 'en' }],
      ['word_lookup', { lang: 'en' }],
    ]);
    expect(events.filter(([name]) => name === 'lens_error')).toEqual([
      ['lens_error', { kind: 'word', code: 'signed_out' }],
    ]);
    expect(lookups()).toEqual([{ lookups: 3, xp: 3 }]);
  });

  it('drops an answer that arrives after the session closed', async () => {
    const word = controllable(vi.mocked(tasks.analyze_word));
    open(blocks([sentence]));
    let late: Call | undefined;
    vi.mocked(tasks.analyze_word).mockImplementationOnce((...args) => {
      // a task that answers even though its signal fired
      return new Promise((resolve) => {
        late = { args, resolve, reject: () => {}, settled: false, options: args[3] as never };
      });
    });
    const run = lookup_word('cat', sentence);
    lens_store.getState().open(session_of('cap-2', 'en'));
    late!.resolve({ lemma: 'cat' });
    await run;
    expect(lens_store.getState().words).toEqual({});
    expect(word.calls).toHaveLength(0);
    expect(lookups()).toEqual([]);
  });
});

describe('sentence breakdowns', () => {
  it.each([
    {
      name: 'grammar points go to the notebook with the example',
      grammar: [{ pattern: 'ている', name: 'progressive', explain: '', level: 'N5' }],
    },
    { name: 'a result without grammar points writes nothing to the notebook', grammar: [] },
  ])('$name', async ({ grammar }) => {
    const sentence = controllable(vi.mocked(tasks.analyze_sentence));
    open(blocks(['猫が寝ている。']), 'ja');
    const run = analyze_sentence('猫が寝ている。', '猫が寝ている。');
    await vi.waitFor(() => expect(sentence.pending()).toHaveLength(1));
    expect(sentence.calls[0].args).toEqual(['猫が寝ている。', 'ja', undefined]);
    expect(sentence.calls[0].options.fragment).toBe(false);
    sentence.pending()[0].resolve({ translation: 'The cat is sleeping.', grammar });
    await run;
    expect(lens_store.getState().sentences['ja|猫が寝ている。'].status).toBe('done');
    if (grammar.length > 0) {
      expect(upsert_grammar_points).toHaveBeenCalledWith('ja', grammar, {
        text: '猫が寝ている。',
        translation: 'The cat is sleeping.',
        source: 'Star Quest',
      });
    } else {
      expect(upsert_grammar_points).not.toHaveBeenCalled();
    }
    expect(track_event).toHaveBeenCalledWith('sentence', { lang: 'ja', fragment: false });
  });

  it('passes a phrase its context, asks once, and again only after an error or when forced', async () => {
    const sentence = controllable(vi.mocked(tasks.analyze_sentence));
    open(blocks(['Open the door now.']));
    const first = analyze_sentence('the door', 'Open the door now.', false, true);
    await vi.waitFor(() => expect(sentence.pending()).toHaveLength(1));
    await analyze_sentence('the door', 'Open the door now.', false, true);
    expect(sentence.calls[0].args).toEqual(['the door', 'en', 'Open the door now.']);
    expect(sentence.calls[0].options.fragment).toBe(true);
    sentence.pending()[0].reject(new AiError('model failed'));
    await first;
    expect(lens_store.getState().sentences['en|the door']).toEqual({ status: 'error', error: 'model failed' });
    expect(track_event).toHaveBeenCalledWith('lens_error', { kind: 'sentence', code: 'provider' });

    const second = analyze_sentence('the door', 'Open the door now.', false, true);
    await vi.waitFor(() => expect(sentence.pending()).toHaveLength(1));
    sentence.pending()[0].resolve({ translation: 'die Tür', grammar: [] });
    await second;
    const forced = analyze_sentence('the door', 'Open the door now.', true, true);
    await vi.waitFor(() => expect(sentence.pending()).toHaveLength(1));
    lens_store.getState().reset();
    await forced;
    expect(sentence.calls).toHaveLength(3);
    expect(vi.mocked(track_event).mock.calls.filter(([n]) => n === 'sentence')).toHaveLength(2);
  });
});

describe('status and errors', () => {
  it('reloads the saved items of the Lens language', async () => {
    open(blocks(['Hello']), 'de');
    await save_item({ lang: 'de', term: 'Hund', forms: ['Hunde'], status: 'known' });
    await save_item({ lang: 'en', term: 'dog' });
    await refresh_status();
    expect([...lens_store.getState().status.keys()].sort()).toEqual(['hund', 'hunde']);
  });

  it.each([
    { error: new AiError('Sign in', 'signed_out'), code: 'signed_out' },
    { error: new AiError('bad gateway'), code: 'provider' },
    { error: new Error('VORN:http_500:oops'), code: 'other' },
    { error: 'text', code: 'other' },
  ])('reports $code for an error', ({ error, code }) => {
    report_lens_error('word', error);
    expect(track_event).toHaveBeenCalledWith('lens_error', { kind: 'word', code });
  });
});
