// Tasks through the real client: the native chat command answers from a script, results land in the
// library's AI cache, and a repeated request is answered from there.
import { describe, expect, it, vi } from 'vitest';
import type { ChatEvent } from '../bridge/native_types';
import { text_hash } from '../db/hash';
import { use_test_library } from '../engine/testing';
import { analyze_word, gloss_text } from './lens_tasks';
import { explain_grammar, grade_answer, lesson_sentences } from './study_tasks';

const lib = use_test_library();

/** Replies of the coming chat requests, one list of events each, in the order the requests come. */
const replies: ChatEvent[][] = [];
const library_answer = lib.fake.answer;
lib.fake.answer = (cmd, args) => {
  if (cmd !== 'ai_chat') return library_answer(cmd, args);
  const channel = lib.fake.channels.find((c) => c.id === (args as { onEvent: { id: number } }).onEvent.id)!;
  const events = replies.shift() ?? [{ type: 'error', message: 'no reply scripted' }];
  setTimeout(() => events.forEach((message, index) => channel.deliver({ index, message })));
  return Promise.resolve(null);
};

function answer(text: string, deltas: string[] = []): ChatEvent[] {
  return [
    { type: 'start', provider: 'vorn', model: 'vorn-fast' },
    ...deltas.map((d): ChatEvent => ({ type: 'delta', text: d })),
    {
      type: 'done',
      text,
      usage: { prompt_tokens: 120, completion_tokens: 40 },
      provider: 'vorn',
      model: 'vorn-fast',
      ms: 9,
      toolCalls: null,
    },
  ];
}

const chat_requests = () => lib.native('ai_chat').map((args) => (args as { req: Record<string, unknown> }).req);
const cache_rows = () =>
  lib.rows<{ key: string; task: string; value: string }>('SELECT key, task, value FROM ai_cache');
const key_of = (prefix: string, parts: unknown[]) => `${prefix}:${text_hash(JSON.stringify(parts))}`;
/** Waits for the cache's background store (a generous deadline: it only matters on a loaded machine). */
const stored = (rows: number) =>
  vi.waitFor(() => expect(cache_rows()).toHaveLength(rows), { timeout: 5000, interval: 10 });

describe('cached tasks', () => {
  it('glosses a block once: the request as sent, the normalised result cached under its key', async () => {
    const reply = {
      translation: 'Come here.',
      tokens: [{ text: '来て', reading: 'kite', meaning: 'come' }, { surface: '' }, 'ここ'],
      sentences: [{ text: 'ここに来て。', translation: 'Come here.' }],
    };
    replies.push(answer(JSON.stringify(reply)));
    const first = await gloss_text('ここに来て。', 'ja');
    const expected = { ...reply, tokens: [{ t: '来て', r: 'kite', g: 'come' }] };
    expect(first).toEqual(expected);

    const [req] = chat_requests();
    expect(Object.keys(req)).toEqual(['id', 'model', 'messages', 'temperature', 'maxTokens', 'json', 'schema', 'task']);
    expect(req).toMatchObject({ model: 'fast', temperature: 0.1, maxTokens: 3600, json: true, task: 'gloss' });

    await stored(1);
    const [row] = cache_rows();
    expect(row.key).toBe(key_of('gloss.v4', ['ja', 'en', 'A2', 'ここに来て。', true]));
    expect(row.task).toBe('gloss.v4');
    expect(JSON.parse(row.value)).toEqual(expected);

    expect(await gloss_text('ここに来て。', 'ja')).toEqual(expected);
    expect(chat_requests()).toHaveLength(1);
  });

  it('sends a caller’s options over the task’s own', async () => {
    replies.push(answer('{"lemma":"chat"}'));
    await analyze_word('chat', 'Le chat dort.', 'fr', { temperature: 0, maxTokens: 50 });
    expect(chat_requests()[0]).toMatchObject({ temperature: 0, maxTokens: 50, task: 'word', json: true });
    expect(chat_requests()[0]).not.toHaveProperty('schema');
  });

  it('answers a lesson whose meanings changed from the cache of its terms', async () => {
    replies.push(answer('{"sentences":[{"term":"gato","sentence":"El gato duerme."}]}'));
    const first = await lesson_sentences([{ term: 'gato', meaning: 'cat' }], 'es');
    await stored(1);
    expect(await lesson_sentences([{ term: 'gato', meaning: 'tomcat' }], 'es')).toEqual(first);
    expect(first).toEqual([{ term: 'gato', sentence: 'El gato duerme.' }]);
    expect(chat_requests()).toHaveLength(1);
  });

  it('grades at temperature 0 and caches nothing for a failed grade', async () => {
    replies.push([{ type: 'error', message: 'VORN:offline:The service cannot be reached.' }]);
    await expect(grade_answer('猫', 'cat', 'dog', 'toNative')).rejects.toMatchObject({
      message: 'The service cannot be reached.',
      code: 'offline',
    });
    expect(chat_requests()[0]).toMatchObject({ temperature: 0, maxTokens: 200, task: 'grade' });

    replies.push(answer('{"correct":false,"score":0,"feedback":"A dog is not a cat."}'));
    expect(await grade_answer('猫', 'cat', 'dog', 'toNative')).toEqual({
      correct: false,
      score: 0,
      feedback: 'A dog is not a cat.',
    });
    expect(chat_requests()).toHaveLength(2);
    await stored(1);
    expect(cache_rows()[0].key).toBe(key_of('grade.v1', ['猫', 'cat', 'dog', 'toNative']));
  });
});

describe('streamed tasks', () => {
  it('streams grammar notes piece by piece and keeps nothing in the cache', async () => {
    replies.push(answer('', ['## 〜てもいい', '\nPermission.']));
    const seen: [string, string][] = [];
    const text = await explain_grammar('〜てもいい', 'ja', [], (chunk, so_far) => seen.push([chunk, so_far]));
    expect(text).toBe('## 〜てもいい\nPermission.');
    expect(seen).toEqual([
      ['## 〜てもいい', '## 〜てもいい'],
      ['\nPermission.', '## 〜てもいい\nPermission.'],
    ]);
    expect(chat_requests()[0]).not.toHaveProperty('json');
    expect(cache_rows()).toEqual([]);
  });
});
