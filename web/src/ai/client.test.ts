import { parse as lenient_parse } from 'partial-json';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ChatEvent } from '../bridge/native_types';
import { install_shell, settle } from '../bridge/fake_shell';
import { text_hash } from '../db/hash';
import { ai_cache_put } from '../engine/moments';
import { use_test_library } from '../engine/testing';
import {
  AiError,
  ATTENTION_EVENT,
  NOT_IN_APP,
  ai_cache_key,
  ai_cached,
  ai_request,
  ai_request_json,
  is_abort,
  normalize_tokens,
  PartialJsonReader,
  read_partial_json,
} from './client';

const lib = use_test_library();

// The lenient parser, counted: the streaming reader should need it only at awkward cuts.
vi.mock('partial-json', async (original) => {
  const actual = await original<typeof import('partial-json')>();
  return { ...actual, parse: vi.fn(actual.parse) };
});

/** The `ai_chat` calls of this test, each with a way to stream events into its channel. */
interface Chat {
  req: Record<string, unknown>;
  send(...events: ChatEvent[]): void;
  channel_closed(): boolean;
}
let chats: Chat[];
let chat_failure: string | undefined;

// The library's own answer serves the database; the chat commands are answered here.
let database: typeof lib.fake.answer | undefined;
beforeEach(() => {
  chats = [];
  chat_failure = undefined;
  database ??= lib.fake.answer;
  lib.fake.answer = (cmd, args) => {
    if (cmd === 'ai_cancel') return Promise.resolve(null);
    if (cmd !== 'ai_chat') return database!(cmd, args);
    const { req, onEvent } = args as { req: Record<string, unknown>; onEvent: { toJSON(): string } };
    const channel = lib.fake.channels.find((c) => `__CHANNEL__:${c.id}` === onEvent.toJSON())!;
    let index = 0;
    chats.push({
      req,
      send: (...events) => events.forEach((message) => channel.deliver({ index: index++, message })),
      channel_closed: () => channel.closed,
    });
    return chat_failure === undefined ? Promise.resolve(null) : Promise.reject(chat_failure);
  };
});

const ask = [{ role: 'user' as const, content: 'hi' }];
const delta = (text: string): ChatEvent => ({ type: 'delta', text });
const done = (
  text = '',
  usage: unknown = { prompt_tokens: 12, completion_tokens: 5 },
): ChatEvent & { type: 'done' } => ({
  type: 'done',
  text,
  usage,
  provider: 'vorn',
  model: 'vorn-fast',
  ms: 321,
  toolCalls: null,
});
const usage_rows = () => lib.rows('SELECT task, provider, model, prompt_tokens, completion_tokens, ms FROM ai_usage');

async function outcome<T>(promise: Promise<T>): Promise<{ value: T } | { error: unknown }> {
  return promise.then(
    (value) => ({ value }),
    (error: unknown) => ({ error }),
  );
}

describe('ai_request', () => {
  it('sends one request with the members in order, absent ones left out and temperature 0 kept', async () => {
    const tools = [{ type: 'function', function: { name: 'search' } }];
    void ai_request(ask, { temperature: 0, task: 'gloss', json: false, tools });
    void ai_request(ask);
    await settle();
    const [first, second] = chats;
    expect(Object.entries(first.req).map(([k]) => k)).toEqual([
      'id',
      'model',
      'messages',
      'temperature',
      'json',
      'tools',
      'task',
    ]);
    expect(first.req).toMatchObject({
      model: 'fast',
      messages: ask,
      temperature: 0,
      json: false,
      tools,
      task: 'gloss',
    });
    expect(Object.keys(second.req)).toEqual(['id', 'model', 'messages', 'temperature']);
    expect(second.req.temperature).toBe(0.3);
    expect(first.req.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(second.req.id).not.toBe(first.req.id);
    expect(lib.fake.channels.length).toBeGreaterThanOrEqual(2);
  });

  // Each case drives one request and then throws more at it, all of which must be dropped.
  const cases: {
    name: string;
    run(chat: Chat, abort: () => void): void;
    failure?: string;
    expected: { text: string } | { abort: true } | { error: string; code?: string };
    rows: number;
    cancels: number;
    deltas: string[];
  }[] = [
    {
      name: 'a done with empty text answers the joined deltas; later messages are dropped',
      run: (chat) => {
        chat.send({ type: 'start', provider: 'vorn', model: 'vorn-fast' }, delta('Hel'), delta('lo'), done(''));
        chat.send(delta(' again'), done('second'), { type: 'error', message: 'late' });
      },
      expected: { text: 'Hello' },
      rows: 1,
      cancels: 0,
      deltas: ['Hel:Hel', 'lo:Hello'],
    },
    {
      name: 'a done with its own text wins over the deltas; an abort after it cancels nothing',
      run: (chat, abort) => {
        chat.send(delta('draft'), done('final'));
        abort();
      },
      expected: { text: 'final' },
      rows: 1,
      cancels: 0,
      deltas: ['draft:draft'],
    },
    {
      name: 'an abort before any delta cancels once and writes nothing; a done after it is ignored',
      run: (chat, abort) => {
        abort();
        abort();
        chat.send(delta('late'), done('late'));
      },
      expected: { abort: true },
      rows: 0,
      cancels: 1,
      deltas: [],
    },
    {
      name: 'an abort mid-stream keeps what streamed from settling anything',
      run: (chat, abort) => {
        chat.send(delta('a'));
        abort();
        chat.send(done('a'));
      },
      expected: { abort: true },
      rows: 0,
      cancels: 1,
      deltas: ['a:a'],
    },
    {
      name: 'an error event fails the request; a done after it is dropped',
      run: (chat) => chat.send(delta('x'), { type: 'error', message: 'tensorx 503: busy' }, done('x')),
      expected: { error: 'tensorx 503: busy' },
      rows: 0,
      cancels: 0,
      deltas: ['x:x'],
    },
    {
      name: 'a failing command fails the request with its text',
      run: () => {},
      failure: "VORN:offline:Can't reach Talvenix's AI service right now. Try again in a moment.",
      expected: { error: "Can't reach Talvenix's AI service right now. Try again in a moment.", code: 'offline' },
      rows: 0,
      cancels: 0,
      deltas: [],
    },
  ];

  it.each(cases)('$name', async ({ run, failure, expected, rows, cancels, deltas }) => {
    chat_failure = failure;
    const controller = new AbortController();
    const seen: string[] = [];
    const result = outcome(
      ai_request(ask, {
        task: 'gloss',
        signal: controller.signal,
        onDelta: (chunk, text) => seen.push(`${chunk}:${text}`),
      }),
    );
    await settle();
    const [chat] = chats;
    run(chat, () => controller.abort());
    const got = await result;
    await settle();

    if ('text' in expected) {
      expect(got).toMatchObject({ value: { text: expected.text, provider: 'vorn', model: 'vorn-fast', ms: 321 } });
    } else if ('abort' in expected) {
      const error = (got as { error: DOMException }).error;
      expect([is_abort(error), error.name, error.message, error instanceof DOMException]).toEqual([
        true,
        'AbortError',
        'aborted',
        true,
      ]);
    } else {
      const error = (got as { error: AiError }).error;
      expect(error).toBeInstanceOf(AiError);
      expect([error.name, error.message, error.code]).toEqual(['AiError', expected.error, expected.code]);
    }
    expect(usage_rows()).toHaveLength(rows);
    expect(lib.native('ai_cancel')).toEqual(Array(cancels).fill({ id: chat.req.id }));
    expect(seen).toEqual(deltas);
    expect(chat.channel_closed()).toBe(true);
  });

  it('logs one usage row per finished call with the counts it was given, zero when there were none', async () => {
    const tools = [{ id: 'call_0', type: 'function', function: { name: 'search', arguments: '{}' } }];
    const first = ai_request(ask, { task: 'word' });
    const second = ai_request(ask);
    await settle();
    chats[0].send(done('a', { prompt_tokens: 40, completion_tokens: 7, total_tokens: 47 }));
    chats[1].send({ ...done('', null), toolCalls: tools });
    const [a, b] = await Promise.all([first, second]);
    expect(a.usage).toEqual({ prompt_tokens: 40, completion_tokens: 7, total_tokens: 47 });
    expect('usage' in b || 'toolCalls' in a).toBe(false);
    expect(b.toolCalls).toEqual(tools);
    await vi.waitFor(() => expect(usage_rows()).toHaveLength(2));
    expect(usage_rows()).toEqual([
      { task: 'word', provider: 'vorn', model: 'vorn-fast', prompt_tokens: 40, completion_tokens: 7, ms: 321 },
      { task: null, provider: 'vorn', model: 'vorn-fast', prompt_tokens: 0, completion_tokens: 0, ms: 321 },
    ]);
  });

  it('settles even when the usage row cannot be written', async () => {
    lib.service.db.run('DROP TABLE ai_usage');
    const result = ai_request(ask);
    await settle();
    chats[0].send(done('fine'));
    expect((await result).text).toBe('fine');
  });

  it('fails at once outside the app, and with an aborted signal before asking anything', async () => {
    install_shell();
    try {
      await expect(ai_request(ask)).rejects.toThrow(new AiError(NOT_IN_APP));
      await expect(ai_request_json(ask)).rejects.toMatchObject({
        name: 'AiError',
        message: NOT_IN_APP,
        code: undefined,
      });
    } finally {
      install_shell(lib.fake);
    }
    const controller = new AbortController();
    controller.abort();
    const error = await ai_request(ask, { signal: controller.signal }).catch((e: unknown) => e);
    expect(is_abort(error)).toBe(true);
    expect(lib.fake.calls.filter((c) => c.cmd.startsWith('ai_'))).toEqual([]);
  });
});

describe('coded errors', () => {
  const attention = vi.fn();
  const listener = (e: Event) => attention((e as CustomEvent).detail);
  beforeEach(() => {
    attention.mockReset();
    window.addEventListener(ATTENTION_EVENT, listener);
  });
  afterEach(() => {
    window.removeEventListener(ATTENTION_EVENT, listener);
    (lib.fake as { window: string }).window = 'main';
    vi.restoreAllMocks();
  });

  const signed_out = "VORN:signed_out:  Sign in to use Talvenix's AI features.\n";
  const cases = [
    {
      name: 'plain text',
      window: 'main',
      text: 'cortecs 502: bad gateway',
      code: undefined,
      message: 'cortecs 502: bad gateway',
      events: 0,
      emits: 0,
    },
    {
      name: 'a code after other words',
      window: 'overlay',
      text: "all routes failed: VORN:offline:Can't reach Talvenix's AI service right now.",
      code: 'offline',
      message: "Can't reach Talvenix's AI service right now.",
      events: 0,
      emits: 0,
    },
    {
      name: 'signed out in main',
      window: 'main',
      text: signed_out,
      code: 'signed_out',
      message: "Sign in to use Talvenix's AI features.",
      events: 1,
      emits: 0,
    },
    {
      name: 'signed out in the overlay',
      window: 'overlay',
      text: signed_out,
      code: 'signed_out',
      message: "Sign in to use Talvenix's AI features.",
      events: 1,
      emits: 1,
    },
    {
      name: 'signed out in the popup',
      window: 'popup',
      text: signed_out,
      code: 'signed_out',
      message: "Sign in to use Talvenix's AI features.",
      events: 1,
      emits: 1,
    },
    {
      name: 'a code outside the alphabet',
      window: 'overlay',
      text: 'VORN:Signed-Out:x',
      code: undefined,
      message: 'VORN:Signed-Out:x',
      events: 0,
      emits: 0,
    },
  ];

  it.each(cases)('$name', async ({ window: label, text, code, message, events, emits }) => {
    (lib.fake as { window: string }).window = label;
    const emit_to = vi.spyOn(lib.fake, 'emit_to');
    const result = ai_request(ask).catch((e: unknown) => e);
    await settle();
    chats[0].send({ type: 'error', message: text });
    const error = (await result) as AiError;
    expect([error.message, error.code]).toEqual([message, code]);
    expect(attention).toHaveBeenCalledTimes(events);
    if (events) expect(attention).toHaveBeenCalledWith({ code: 'signed_out', message });
    expect(emit_to.mock.calls).toEqual(
      Array(emits).fill(['main', 'account://attention', { code: 'signed_out', message }]),
    );
  });

  it('a failing emit to the main window still fails the request with its message', async () => {
    (lib.fake as { window: string }).window = 'overlay';
    const emit_to = vi.spyOn(lib.fake, 'emit_to').mockRejectedValue('main is gone');
    chat_failure = signed_out;
    const error = (await ai_request(ask).catch((e: unknown) => e)) as AiError;
    await settle();
    expect(error.code).toBe('signed_out');
    expect(emit_to).toHaveBeenCalledOnce();
  });
});

describe('ai_request_json', () => {
  afterEach(() => vi.useRealTimers());

  it('reads partial values at once, then at most every 60 ms, then the final value', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'], now: 0 });
    const seen: [number, unknown][] = [];
    const caller_delta = vi.fn();
    const result = ai_request_json<{ words: string[] }>(ask, {
      onDelta: caller_delta,
      onPartial: (value) => seen.push([Date.now(), structuredClone(value)]),
    });
    await vi.advanceTimersByTimeAsync(0);
    const chat = chats[0];
    expect(chat.req.json).toBe(true);
    const at = async (time: number, text: string) => {
      await vi.advanceTimersByTimeAsync(time - Date.now());
      chat.send(delta(text));
    };
    await at(0, '{"words": ["ne');
    await at(10, 'ko", "in');
    await at(30, 'u"');
    await at(100, ', "tori"');
    await at(190, ']}');
    await vi.advanceTimersByTimeAsync(5);
    chat.send(done(''));
    expect(await result).toEqual({ words: ['neko', 'inu', 'tori'] });
    await vi.advanceTimersByTimeAsync(200);
    expect(seen).toEqual([
      [0, { words: ['ne'] }],
      [60, { words: ['neko', 'inu'] }],
      [120, { words: ['neko', 'inu', 'tori'] }],
      [190, { words: ['neko', 'inu', 'tori'] }],
      [195, { words: ['neko', 'inu', 'tori'] }],
    ]);
    expect(caller_delta).not.toHaveBeenCalled();
  });

  it('reads nothing of a fence with no bracket yet, then the value behind it', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'], now: 0 });
    const seen: unknown[] = [];
    const result = ai_request_json(ask, { onPartial: (value) => seen.push(value) });
    await vi.advanceTimersByTimeAsync(0);
    chats[0].send(delta('```json\n'));
    await vi.advanceTimersByTimeAsync(100);
    chats[0].send(delta('{"a": tr'));
    chats[0].send(done('```json\n{"a": true}\n```'));
    await result;
    expect(seen).toEqual([{ a: true }, { a: true }]);
  });

  const finals: { name: string; text: string; value?: unknown; fails?: boolean }[] = [
    {
      name: 'a fence marked JSON in capitals',
      text: 'Here:\n```JSON\n{"gloss": "cat"}\n```\nEnjoy!',
      value: { gloss: 'cat' },
    },
    {
      name: 'prose before the brace',
      text: 'Sure! Here is the analysis: {"level": "A2", "ok": false}',
      value: { level: 'A2', ok: false },
    },
    { name: 'a list', text: '  [1, 2]  ', value: [1, 2] },
    {
      name: 'a reply cut inside a string',
      text: '{"meaning": "to go", "note": "used with へ',
      value: { meaning: 'to go', note: 'used with へ' },
    },
    { name: 'a fence cut before its close', text: '```json\n{"a": [1, 2', value: { a: [1, 2] } },
    { name: 'no JSON at all', text: 'I cannot help with that.', fails: true },
  ];

  it.each(finals)('the final reply: $name', async ({ text, value, fails }) => {
    const result = outcome(ai_request_json(ask));
    await settle();
    chats[0].send(done(text));
    const got = await result;
    if (fails) {
      expect('error' in got && got.error instanceof Error && !(got.error instanceof AiError)).toBe(true);
    } else {
      expect(got).toEqual({ value });
    }
  });

  it('an abort while a partial read is waiting fails silently and reads nothing more', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'], now: 0 });
    const controller = new AbortController();
    const seen: unknown[] = [];
    const result = outcome(ai_request_json(ask, { signal: controller.signal, onPartial: (v) => seen.push(v) }));
    await vi.advanceTimersByTimeAsync(0);
    chats[0].send(delta('{"a": 1'));
    await vi.advanceTimersByTimeAsync(10);
    chats[0].send(delta(', "b": 2'));
    controller.abort();
    await vi.advanceTimersByTimeAsync(200);
    const got = await result;
    expect('error' in got && is_abort(got.error)).toBe(true);
    expect(seen).toEqual([{ a: 1 }]);
  });
});

describe('PartialJsonReader', () => {
  // Replies cut everywhere: in keys, strings, escapes, numbers, literals, after commas and colons,
  // with prose, fences and text after the value.
  const replies = [
    '[true, false, null, -0.5, 1e10, "x", {"k": -7}]',
    '{"a\\"b" : {"c": [{"d": 1}, {}], "e f":"g"} , "h": [[{"i": "j", "k\\\\": {"l": []}}]], "m": {"n": "o"}}',
    JSON.stringify(
      {
        tokens: [
          { t: '猫', r: 'ねこ', g: 'cat "the animal"', n: -12.5e3, ok: true, no: false, none: null },
          { t: 'back\\slash\n', u: '\u00e9\ud83d\ude00', list: [[], {}, [1, [2, { x: 'y' }]]] },
        ],
        note: 'end',
      },
      null,
      1,
    ),
    'Here you go:\n```json\n{"a": [1, 2, {"b": "c, d]"}], "e": "}"}\n```\nAnything else?',
    '[{"t":"a"},{"t":"b","g":"\\"quoted\\""}] trailing {"x": 1',
  ];

  it.each(replies)('reads every cut of %j as the lenient parser does', (text) => {
    for (const step of [1, 3, 7]) {
      const reader = new PartialJsonReader();
      for (let end = 0; end <= text.length; end += step) {
        const cut = text.slice(0, end);
        expect(reader.read(cut), JSON.stringify(cut)).toEqual(read_partial_json(cut));
      }
    }
  });

  it('leaves the usual cuts (in strings and keys, after values, commas and colons) to the native parser', () => {
    const reader = new PartialJsonReader();
    const lenient = vi.mocked(lenient_parse);
    lenient.mockClear();
    const tokens = [{ t: '猫', g: 'cat' }, { t: 'が' }, { t: '好き', n: 12 }];
    const cuts: [string, unknown][] = [
      ['{"tokens": [{"t": "猫", "g": "ca', { tokens: [{ t: '猫', g: 'ca' }] }],
      ['t"}, ', { tokens: [{ t: '猫', g: 'cat' }] }],
      ['{"t": "が"}', { tokens: tokens.slice(0, 2) }],
      [', {"t": "好き", "n": 12', { tokens }],
      ['}], "do', { tokens }],
      ['ne": ', { tokens }],
      ['true', { tokens, done: true }],
    ];
    let text = '';
    for (const [cut, value] of cuts) expect(reader.read((text += cut)), text).toEqual(value);
    expect(lenient).not.toHaveBeenCalled();
    // A cut-off literal is the lenient parser's to read.
    expect(reader.read(`${text}, "more": tr`)).toMatchObject({ done: true, more: true });
    expect(lenient).toHaveBeenCalledOnce();
  });

  it('starts over when a text does not continue the last one', () => {
    const reader = new PartialJsonReader();
    expect(reader.read('{"a": ["x", "y')).toEqual({ a: ['x', 'y'] });
    expect(reader.read('["q", {"r": 1')).toEqual(['q', { r: 1 }]);
    expect(reader.read('no bracket')).toBeUndefined();
  });
});

describe('ai_cached', () => {
  const compute = (value: unknown) => vi.fn(() => Promise.resolve(value));

  it('keys rows by prefix and the hash of the parts as JSON', async () => {
    const parts = ['ja', '猫が好き', { strict: true }, ['x', null]];
    expect(ai_cache_key('gloss.v4', parts)).toBe(
      `gloss.v4:${text_hash('["ja","猫が好き",{"strict":true},["x",null]]')}`,
    );
    expect(ai_cache_key('t', ['a', true])).not.toBe(ai_cache_key('t', ['a', false]));

    const first = compute({ gloss: 'cat' });
    expect(await ai_cached('gloss.v4', parts, first)).toEqual({ gloss: 'cat' });
    await vi.waitFor(() => expect(lib.rows('SELECT key, task, value FROM ai_cache')).toHaveLength(1));
    expect(lib.rows('SELECT key, task, value FROM ai_cache')).toEqual([
      { key: ai_cache_key('gloss.v4', parts), task: 'gloss.v4', value: '{"gloss":"cat"}' },
    ]);
    const again = compute('other');
    expect(await ai_cached('gloss.v4', parts, again)).toEqual({ gloss: 'cat' });
    expect([first.mock.calls.length, again.mock.calls.length]).toEqual([1, 0]);

    const flipped = compute('flipped');
    expect(await ai_cached('t', ['a', false], flipped)).toBe('flipped');
    expect(await ai_cached('t', ['a', true], flipped)).toBe('flipped');
    expect(flipped).toHaveBeenCalledTimes(2);
  });

  const stored: { name: string; value: string; hit: boolean; expected: unknown }[] = [
    { name: 'null', value: 'null', hit: true, expected: null },
    { name: 'false', value: 'false', hit: true, expected: false },
    { name: 'zero', value: '0', hit: true, expected: 0 },
    { name: 'an empty list', value: '[]', hit: true, expected: [] },
    { name: 'an unreadable value', value: '{"cut', hit: false, expected: 'fresh' },
    { name: 'an empty text', value: '', hit: false, expected: 'fresh' },
  ];

  it.each(stored)('a stored $name', async ({ value, hit, expected }) => {
    const key = ai_cache_key('word.v2', ['x']);
    lib.service.db.run('INSERT INTO ai_cache (key, task, value, created_at) VALUES (?, ?, ?, 1)', [
      key,
      'word.v2',
      value,
    ]);
    const fresh = compute('fresh');
    expect(await ai_cached('word.v2', ['x'], fresh)).toEqual(expected);
    expect(fresh).toHaveBeenCalledTimes(hit ? 0 : 1);
    if (!hit) await vi.waitFor(() => expect(lib.rows('SELECT value FROM ai_cache')).toEqual([{ value: '"fresh"' }]));
  });

  it('a failing lookup or store costs only a new call; a failing compute stores nothing', async () => {
    await ai_cache_put(ai_cache_key('p', [1]), 'p', 'old');
    lib.service.db.run('DROP TABLE ai_cache');
    expect(await ai_cached('p', [1], compute('new'))).toBe('new');
    lib.service.db.run('CREATE TABLE ai_cache (key TEXT PRIMARY KEY, task TEXT, value TEXT, created_at INTEGER)');
    const failing = vi.fn(() => Promise.reject(new AiError('busy', 'http_503')));
    await expect(ai_cached('p', [1], failing)).rejects.toMatchObject({ code: 'http_503' });
    await settle();
    expect(lib.rows('SELECT * FROM ai_cache')).toEqual([]);
  });
});

describe('normalize_tokens', () => {
  it.each([
    { name: 'not a list', list: { t: 'x' }, lang: 'ja', tokens: [] },
    {
      name: 'other field names, first text-valued key wins, empty texts kept',
      list: [
        { word: '猫', reading: 'ねこ', lemma: '', meaning: 'cat', pos: 'noun', g: 7 },
        { text: '', w: 'skipped' },
      ],
      lang: 'ja',
      tokens: [{ t: '猫', r: 'ねこ', l: '', g: 'cat', p: 'noun' }],
    },
    {
      name: 'Japanese readings only in kana',
      list: [
        { t: '東京', r: 'トウキョウ・ー' },
        { t: '猫', r: 'neko' },
        { t: '犬', r: '  ' },
        { t: '行く', r: ' いく ' },
      ],
      lang: 'ja',
      tokens: [{ t: '東京', r: 'トウキョウ・ー' }, { t: '猫' }, { t: '犬' }, { t: '行く', r: ' いく ' }],
    },
    {
      name: 'other languages keep any non-blank reading',
      list: [{ surface: '한국어', romanization: 'hangugeo' }, null, 'word', [{ t: 'nested' }], { t: '말', r: '' }],
      lang: 'ko',
      tokens: [{ t: '한국어', r: 'hangugeo' }, { t: '말' }],
    },
    {
      name: 'no language',
      list: [{ token: '猫', furigana: 'neko' }],
      lang: undefined,
      tokens: [{ t: '猫', r: 'neko' }],
    },
  ])('$name', ({ list, lang, tokens }) => {
    expect(normalize_tokens(list, lang)).toEqual(tokens);
  });
});
