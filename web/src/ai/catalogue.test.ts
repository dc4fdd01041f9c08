// How tasks hand their plans to the client: the client itself stands aside here, its calls recorded.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { ai_cached, ai_request, ai_request_json, normalize_tokens, type AiResult } from './client';
import { CATALOGUE, key_parts } from './catalogue';
import { analyze_sentence, analyze_word, gloss_text } from './lens_tasks';
import {
  explain_grammar,
  generate_deck,
  grade_answer,
  journal_recap,
  lesson_sentences,
  score_speaking,
  translate_text,
  translator_words,
} from './study_tasks';
import { learner } from './task_testing';

vi.mock('./client', async (original) => ({
  ...(await original<typeof import('./client')>()),
  ai_request: vi.fn(),
  ai_request_json: vi.fn(),
  ai_cached: vi.fn((_prefix: string, _parts: unknown[], compute: () => Promise<unknown>) => compute()),
  normalize_tokens: vi.fn(() => [{ t: 'normalised' }]),
}));

const request_json = vi.mocked(ai_request_json);
const cached = vi.mocked(ai_cached);

beforeEach(() => {
  learner();
  vi.clearAllMocks();
});

/** What a cached task hands the cache: its prefix, key parts and the value its compute yields. */
async function stored() {
  expect(cached).toHaveBeenCalledTimes(1);
  const [prefix, parts, compute] = cached.mock.calls[0];
  return { prefix, parts, value: await compute() };
}

describe('running a task', () => {
  it('puts the caller’s options after the task’s own, so they override them', async () => {
    request_json.mockResolvedValue({ translation: 'x', tokens: [], sentences: [] });
    const signal = new AbortController().signal;
    const onPartial = () => {};
    await gloss_text('猫', 'ja', { signal, onPartial, temperature: 0.9, model: 'smart' });
    const [, options] = request_json.mock.calls[0];
    expect(options).toMatchObject({
      signal,
      onPartial,
      temperature: 0.9,
      model: 'smart',
      maxTokens: 3600,
      task: 'gloss',
    });
    expect(options!.schema).toBeDefined();
  });

  it('keeps a sentence’s fragment flag out of the request', async () => {
    request_json.mockResolvedValue({});
    await analyze_sentence('vieux chat', 'fr', 'Le vieux chat dort.', { fragment: true, maxTokens: 10 });
    const [messages, options] = request_json.mock.calls[0];
    expect(options).not.toHaveProperty('fragment');
    expect(options!.maxTokens).toBe(10);
    expect(messages[1].content).toContain('It is a fragment');
    expect((await stored()).parts).toEqual(['fr', 'en', 'A2', 'vieux chat', 'Le vieux chat dort.', 'phrase']);
  });

  it.each([
    [
      'gloss',
      () => gloss_text('猫がいる', 'ja'),
      { translation: 'A cat.', tokens: [{ text: '猫' }], sentences: [], extra: 1 },
    ],
    [
      'sentence',
      () => analyze_sentence('猫がいる', 'ja', undefined),
      { translation: 'A cat.', tokens: [{ word: '猫' }], notes: '' },
    ],
  ])('caches a %s with its tokens normalised and every other member kept', async (_, run, reply) => {
    request_json.mockResolvedValue(reply);
    const result = await run();
    expect(normalize_tokens).toHaveBeenCalledWith(reply.tokens);
    expect(vi.mocked(normalize_tokens).mock.calls[0]).toHaveLength(1);
    const expected = { ...reply, tokens: [{ t: 'normalised' }] };
    expect((await stored()).value).toEqual(expected);
    expect(result).toEqual(expected);
  });

  it('caches a word analysis as it comes', async () => {
    const reply = { lemma: '来る', tokens: [{ t: 'keep me' }], forms: ['来て'] };
    request_json.mockResolvedValue(reply);
    expect(await analyze_word('来て', '早く来て', 'ja')).toEqual(reply);
    const { prefix, parts, value } = await stored();
    expect([prefix, parts, value]).toEqual(['word.v2', ['ja', 'en', 'A2', '来て', '早く来て'], reply]);
    expect(normalize_tokens).not.toHaveBeenCalled();
  });

  it('lets a failed request reach the caller', async () => {
    request_json.mockRejectedValue(new Error('offline'));
    await expect(translate_text('hi', 'ja')).rejects.toThrow('offline');
  });

  it.each([
    ['deck', () => generate_deck('food', 3)],
    ['speaking', () => score_speaking('a', 'b', 'fr')],
    ['journal', () => journal_recap(['a'], [], null)],
  ])('asks the model for every %s, uncached', async (_, run) => {
    request_json.mockResolvedValue({ ok: true });
    expect(await run()).toEqual({ ok: true });
    expect(cached).not.toHaveBeenCalled();
    expect(request_json).toHaveBeenCalledTimes(1);
  });
});

describe('reading study replies', () => {
  it('gives the translator the reply as the model wrote it', async () => {
    const reply = { detected: 'en', options: [{ text: ' まいど ' }, { text: '' }] };
    request_json.mockResolvedValue(reply);
    expect(await translate_text('hi', 'ja')).toEqual(reply);
    expect((await stored()).parts).toEqual(['hi', 'ja', 'en']);
  });

  it.each([
    [
      'the reply’s words, normalised',
      {
        words: [
          { t: ' 猫 ', g: 'cat', r: 'ねこ' },
          { t: '猫', g: 'x' },
        ],
      },
      [{ t: '猫', g: 'cat', r: 'ねこ' }],
    ],
    ['no words for a reply without a list', { words: 'none' }, []],
    ['no words for a reply that is not an object', [{ t: 'a', g: 'b' }], []],
  ])('translator words: %s', async (_, reply, words) => {
    request_json.mockResolvedValue(reply);
    expect(await translator_words('猫がいる', 'ja')).toEqual(words);
    expect((await stored()).prefix).toBe('translator.words.v1');
  });

  it.each([
    [
      'the sentences',
      { sentences: [{ term: 'gato', sentence: 'El gato.' }] },
      [{ term: 'gato', sentence: 'El gato.' }],
    ],
    ['an empty list when there are none', {}, []],
    ['an empty list when they are not a list', { sentences: { term: 'gato' } }, []],
  ])('lesson sentences: %s', async (_, reply, sentences) => {
    request_json.mockResolvedValue(reply);
    expect(await lesson_sentences([{ term: 'gato', meaning: 'cat' }], 'es')).toEqual(sentences);
  });

  it('grades at temperature 0 from the cache of the four arguments', async () => {
    request_json.mockResolvedValue({ correct: true, score: 1, feedback: '' });
    expect(await grade_answer('猫', 'cat', 'cat', 'toNative')).toEqual({ correct: true, score: 1, feedback: '' });
    expect(request_json.mock.calls[0][1]).toMatchObject({ temperature: 0, task: 'grade' });
    expect((await stored()).parts).toEqual(['猫', 'cat', 'cat', 'toNative']);
  });
});

describe('grammar notes', () => {
  const done: AiResult = { text: '## 〜てもいい\nPermission.', provider: 'vorn', model: 'vorn-fast', ms: 5 };

  it('streams the lesson to the chunk callback and resolves with the whole text, uncached', async () => {
    vi.mocked(ai_request).mockResolvedValue(done);
    const chunks = vi.fn();
    expect(await explain_grammar('〜てもいい', 'ja', ['見てもいい？'], chunks)).toBe(done.text);
    const [messages, options] = vi.mocked(ai_request).mock.calls[0];
    expect(options).toEqual({ model: 'fast', temperature: 0.4, maxTokens: 1400, task: 'grammar', onDelta: chunks });
    expect(messages[0].content.endsWith('Use Markdown with short sections.')).toBe(true);
    expect(cached).not.toHaveBeenCalled();
    expect(request_json).not.toHaveBeenCalled();
  });
});

describe('the catalogue', () => {
  it('keys exactly the rows that have a cache prefix', () => {
    const rows = Object.values(CATALOGUE) as { prefix?: string; key?: readonly string[] }[];
    expect(rows.filter((row) => row.prefix && !row.key?.length)).toEqual([]);
    expect(rows.filter((row) => row.key && !row.prefix)).toEqual([]);
  });

  it('refuses a key without one of its parts', () => {
    expect(() => key_parts(CATALOGUE.grade_answer, { prompt: 'p', reference: 'r', answer: 'a' })).toThrow(/direction/);
  });
});
