// @vitest-environment happy-dom
// The translator's visit through the real AI client and library: the model answers when a test says so.
import { describe, expect, it, vi } from 'vitest';
import { learner } from '../../../ai/task_testing';
import type { ChatEvent } from '../../../bridge/native_types';
import { kv_get, kv_set } from '../../../db';
import { use_test_library } from '../../../engine/testing';
import { HISTORY_KEY, NO_TRANSLATION, type HistoryEntry } from './rules';
import { TranslatorSession } from './session';

const lib = use_test_library();

interface Pending {
  req: { messages: { content: string }[]; task: string };
  reply(events: ChatEvent[]): void;
}
const pending: Pending[] = [];
const library_answer = lib.fake.answer;
lib.fake.answer = (cmd, args) => {
  if (cmd === 'ai_cancel') return Promise.resolve(null);
  if (cmd !== 'ai_chat') return library_answer(cmd, args);
  const { req, onEvent } = args as { req: Pending['req']; onEvent: { id: number } };
  const channel = lib.fake.channels.find((c) => c.id === onEvent.id)!;
  pending.push({ req, reply: (events) => events.forEach((message, index) => channel.deliver({ index, message })) });
  return Promise.resolve(null);
};

const done = (value: unknown): ChatEvent[] => [
  {
    type: 'done',
    text: JSON.stringify(value),
    usage: { prompt_tokens: 1, completion_tokens: 1 },
    provider: 'vorn',
    model: 'vorn-fast',
    ms: 1,
    toolCalls: null,
  },
];

const requested = (n: number) => vi.waitFor(() => expect(pending).toHaveLength(n), { timeout: 5000, interval: 5 });

function session() {
  pending.length = 0;
  learner({ targetLang: 'ja', nativeLang: 'en' });
  return new TranslatorSession(() => ({ lang: 'ja', native: 'en' }));
}

const INN = {
  detected: 'ja',
  options: [{ text: 'Welcome to the inn!' }, { text: 'Welcome!' }],
  words: [{ t: '宿屋', g: 'inn' }],
};

describe('a translator visit', () => {
  it('keeps the stored history under an early translation, and repeats a translation without asking again', async () => {
    const old: Partial<HistoryEntry> = {
      id: 'old',
      text: 'さようなら',
      dir: 'toNative',
      to: 'en',
      lang: 'ja',
      native: 'en',
      result: { options: [{ text: 'Goodbye' }], words: [] },
      at: 1,
    };
    await kv_set(HISTORY_KEY, [old]);
    const s = session();
    const first = s.translate('宿屋へようこそ！');
    await requested(1);
    pending[0].reply(done(INN));
    await first;
    expect(s.get()).toMatchObject({
      phase: 'done',
      result: { options: [{ text: 'Welcome to the inn!' }, { text: 'Welcome!' }] },
    });
    expect((await kv_get<HistoryEntry[]>(HISTORY_KEY, [])).map((e) => e.text)).toEqual([
      '宿屋へようこそ！',
      'さようなら',
    ]);

    // the same line again: answered from the task cache, still one entry for it
    await s.translate('宿屋へようこそ！');
    expect(pending).toHaveLength(1);
    expect((await kv_get<HistoryEntry[]>(HISTORY_KEY, [])).map((e) => e.text)).toEqual([
      '宿屋へようこそ！',
      'さようなら',
    ]);
  });

  it('drops the answer of a translation that a newer one replaced', async () => {
    const s = session();
    const older = s.translate('一');
    await requested(1);
    const newer = s.translate('二');
    await requested(2);
    pending[1].reply(done({ options: [{ text: 'two' }] }));
    pending[0].reply(done({ options: [{ text: 'one' }] }));
    await Promise.all([older, newer]);
    expect(s.get().result?.options[0].text).toBe('two');
    expect(s.get().history.map((e) => e.text)).toEqual(['二']);
  });

  it('fails without options, and shows a model failure as its text', async () => {
    const s = session();
    const empty = s.translate('???');
    await requested(1);
    pending[0].reply(done({ options: [{ text: '  ' }, 'x'] }));
    await empty;
    expect(s.get()).toMatchObject({ phase: 'error', error: NO_TRANSLATION, result: null });

    const failing = s.translate('!!!');
    await requested(2);
    pending[1].reply([{ type: 'error', message: 'VORN:rate_limited:Too many requests' }]);
    await failing;
    expect(s.get()).toMatchObject({ phase: 'error', error: 'Too many requests' });
    expect(s.get().history).toEqual([]);
  });

  it('is silent when the page is left during a translation', async () => {
    const s = session();
    const running = s.translate('宿屋');
    await requested(1);
    s.close();
    await running;
    expect(s.get()).toMatchObject({ phase: 'loading', error: null });
  });

  it('asks for the key words of the best option when writing toward the target language, and swaps back with it', async () => {
    localStorage.setItem('vorn.translator.dir', 'toTarget');
    const s = session();
    expect(s.get().dir).toBe('toTarget');
    s.set_input('Welcome to the inn!');
    const running = s.translate();
    await requested(1);
    pending[0].reply(done({ options: [{ text: '宿屋へようこそ！', reading: 'やどやへようこそ' }] }));
    await running;
    await requested(2);
    expect(pending[1].req.messages[1].content).toContain('宿屋へようこそ！');
    pending[1].reply(done({ words: [{ t: '宿屋', r: 'やどや', g: 'inn' }] }));
    await vi.waitFor(() =>
      expect(s.get().keyWords).toEqual({
        key: 'ja\0宿屋へようこそ！',
        words: [{ t: '宿屋', r: 'やどや', g: 'inn' }],
        loading: false,
      }),
    );

    // the round trip: the best option goes back into the input and translates the other way at once
    s.swap();
    expect(s.get()).toMatchObject({ dir: 'toNative', input: '宿屋へようこそ！', phase: 'loading' });
    expect(localStorage.getItem('vorn.translator.dir')).toBe('toNative');
    await requested(3);
    expect(pending[2].req.messages[1].content).toContain('Translate into English');
  });

  it('restores a history entry without asking the model', async () => {
    localStorage.removeItem('vorn.translator.dir');
    const s = session();
    await s.history_loaded();
    s.restore({
      id: 'x',
      text: 'こんにちは',
      dir: 'toNative',
      to: 'en',
      lang: 'ja',
      native: 'en',
      result: { options: [{ text: 'Hello' }], words: [] },
      at: 1,
    });
    expect(s.get()).toMatchObject({
      dir: 'toNative',
      input: 'こんにちは',
      phase: 'done',
      result: { options: [{ text: 'Hello' }] },
    });
    await s.history_loaded();
    expect(pending).toHaveLength(0);
  });
});
