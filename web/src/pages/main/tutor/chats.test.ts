import { toast } from 'sonner';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { script_model } from '../../../ai/fake_model';
import type { ChatEvent } from '../../../bridge/native_types';
import { add_chat_message, chat_rows, create_chat, read_chat, type Chat } from '../../../engine/chats';
import { use_test_library, type TestLibrary } from '../../../engine/testing';
import {
  ChatsStore,
  create_roleplay,
  generate,
  open_chat,
  queue_tutor_prompt,
  regenerate,
  remove,
  reset_chats_store,
  send_message,
  set_show_translations,
  stop_reply,
  take_tutor_prompt,
  TRANSLATIONS_KEY,
} from './chats';

vi.mock('sonner', () => {
  const toast = Object.assign(vi.fn(), { error: vi.fn(), success: vi.fn() });
  return { toast };
});

const lib = use_test_library();

beforeEach(() => {
  reset_chats_store();
  vi.mocked(toast).mockClear();
  vi.mocked(toast.error).mockClear();
});
afterEach(() => vi.useRealTimers());

interface HeldRequest {
  req: { task?: string; messages: { role: string; content: string }[] };
  delta(text: string): void;
  done(text?: string): void;
  fail(message: string): void;
}

/** A model whose replies the test drives piece by piece. */
function held_model(library: TestLibrary): HeldRequest[] {
  const requests: HeldRequest[] = [];
  library.fake.answer = (cmd, args) => {
    if (cmd === 'ai_cancel') return Promise.resolve(null);
    if (cmd !== 'ai_chat') return library.service.answer(cmd, args);
    const { req, onEvent } = args as { req: HeldRequest['req']; onEvent: { toJSON(): string } };
    const channel = library.fake.channels.find((c) => `__CHANNEL__:${c.id}` === onEvent.toJSON())!;
    let index = 0;
    const send = (message: ChatEvent) => channel.deliver({ index: index++, message });
    requests.push({
      req: structuredClone(req),
      delta: (text) => send({ type: 'delta', text }),
      done: (text = '') =>
        send({ type: 'done', text, usage: null, provider: 'vorn', model: 'm', ms: 1, toolCalls: null }),
      fail: (message) => send({ type: 'error', message }),
    });
    return Promise.resolve(null);
  };
  return requests;
}

async function until(check: () => boolean) {
  await vi.waitFor(() => expect(check()).toBe(true), { timeout: 5_000 });
}

const stored = async (chat_id: string) => (await chat_rows(chat_id)).map((r) => [r.role, r.content]);
const chat_of = async (id: string) => (await read_chat(id)) as Chat;

describe('sending and replies', () => {
  it('sends into a new tutor chat titled from the question, stores the reply and awards chat XP', async () => {
    const sent = script_model(lib, [{ deltas: ['Hola', ', amigo'] }]);
    const question = 'How do I say that I would like to order another coffee please?';
    expect(await send_message(null, `  ${question} `)).toBe(true);

    const { activeId, thread, messages, stream } = ChatsStore.getState();
    expect(thread).toMatchObject({ kind: 'tutor', lang: 'ja', title: 'How do I say that I would like to order…' });
    expect(await stored(activeId!)).toEqual([
      ['user', question],
      ['assistant', 'Hola, amigo'],
    ]);
    expect(messages.map((m) => m.content)).toEqual([question, 'Hola, amigo']);
    expect(stream).toBeNull();
    expect(sent[0]).toMatchObject({ task: 'tutor', model: 'smart' });
    expect(lib.rows('SELECT xp FROM activity')).toEqual([{ xp: 2 }]);
  });

  it('keeps a title the learner chose, and sends only the last 40 messages', async () => {
    const id = await create_chat('tutor', 'Verbs', 'ja');
    for (let i = 0; i < 41; i++) await add_chat_message(id, i % 2 ? 'assistant' : 'user', `m${i}`);
    await open_chat(id);
    const sent = script_model(lib, [{ text: 'ok' }]);
    await send_message(await chat_of(id), 'next');

    const messages = sent[0].messages as { role: string; content: string }[];
    expect(messages.slice(1).map((m) => m.content)).toEqual([
      ...Array.from({ length: 39 }, (_, i) => `m${i + 2}`),
      'next',
    ]);
    expect((await chat_of(id)).title).toBe('Verbs');
  });

  it('lets a roleplay character begin without storing the lead-in, and stores an opening without asking', async () => {
    const sent = script_model(lib, [{ text: 'いらっしゃい！\n~~~\nWelcome!' }]);
    const quiet = await create_roleplay({
      character: 'Marta, a cheerful innkeeper',
      scenario: 'Late night',
      opening: '',
    });
    await until(() => ChatsStore.getState().stream === null && ChatsStore.getState().messages.length === 1);
    expect((sent[0].messages as { role: string; content: string }[])[1]).toEqual({
      role: 'user',
      content: '(The scene begins — say your first line to me.)',
    });
    expect(await stored(quiet)).toEqual([['assistant', 'いらっしゃい！\n~~~\nWelcome!']]);
    expect(await chat_of(quiet)).toMatchObject({
      kind: 'roleplay',
      title: 'Marta, a cheerful innkeeper',
      meta: { character: 'Marta, a cheerful innkeeper', scenario: 'Late night' },
    });

    const spoken = await create_roleplay({ character: 'Kai', scenario: 'Gates', opening: 'よう！\n~~~\nYo!' });
    expect(await stored(spoken)).toEqual([['assistant', 'よう！\n~~~\nYo!']]);
    expect(sent).toHaveLength(1);
    expect(ChatsStore.getState().stream).toBeNull();
  });

  it('turns a failed reply into the chat error without its code, and retries without deleting anything', async () => {
    const id = await create_chat('scene', 'Ruins', 'ja');
    await open_chat(id);
    script_model(lib, [{ error: 'VORN:quota:You are out of AI credits' }, { text: '' }, { text: 'Better now' }]);
    await send_message(await chat_of(id), 'what is this?');
    expect(ChatsStore.getState().error).toEqual({ chatId: id, message: 'You are out of AI credits' });

    await regenerate(await chat_of(id));
    expect(ChatsStore.getState().error).toEqual({ chatId: id, message: 'The reply came back empty — try again.' });
    await regenerate(await chat_of(id));
    expect(ChatsStore.getState().error).toBeNull();
    expect(await stored(id)).toEqual([
      ['user', 'what is this?'],
      ['assistant', 'Better now'],
    ]);
  });

  it('stores study-card suggestions on a tutor reply and records the tools it used', async () => {
    const suggestion = {
      words: [{ term: '水', meaning: 'water', pos: 'noun', example: '水をください' }],
      grammar: [],
    };
    const call = { id: 'c1', type: 'function' as const, function: { name: 'due_words', arguments: '{}' } };
    script_model(lib, [
      { calls: [call, { ...call, id: 'c2' }] },
      { text: '水 means water.' },
      { text: JSON.stringify(suggestion) },
    ]);
    await send_message(null, 'Quiz me');
    const id = ChatsStore.getState().activeId!;
    await until(() => ChatsStore.getState().messages.at(-1)?.meta?.suggest !== undefined);
    expect(ChatsStore.getState().messages.at(-1)?.meta).toEqual({ tools: ['due_words'], suggest: suggestion });
    expect((await chat_rows(id)).at(-1)?.meta).toEqual({ tools: ['due_words'], suggest: suggestion });
  });
});

describe('the guards around a running reply', () => {
  it('refuses a second message while a reply streams, and shows one reply in the whole window', async () => {
    const model = held_model(lib);
    const first = send_message(null, 'one');
    await until(() => model.length === 1);
    expect(await send_message(null, 'two')).toBe(false);
    expect(toast).toHaveBeenCalledWith('Hang on — a reply is still coming in');
    const other = await create_chat('tutor', 'Other', 'ja');
    await generate(await chat_of(other));
    expect(model).toHaveLength(1);

    model[0].done('done');
    expect(await first).toBe(true);
    expect(lib.rows('SELECT COUNT(*) AS n FROM chats')).toEqual([{ n: 2 }]);
  });

  it.each([
    [
      'after some text',
      ['Let me ', 'think'],
      [
        ['user', 'q'],
        ['assistant', 'Let me think'],
      ],
    ],
    ['before any text', [], [['user', 'q']]],
  ])('Stop %s keeps what streamed, cancels the request and shows no error', async (_, deltas, rows) => {
    const model = held_model(lib);
    const sending = send_message(null, 'q');
    await until(() => model.length === 1);
    for (const d of deltas) model[0].delta(d);
    stop_reply();
    await sending;
    const id = ChatsStore.getState().activeId!;
    expect(await stored(id)).toEqual(rows);
    expect(ChatsStore.getState()).toMatchObject({ error: null, stream: null });
    expect(lib.native('ai_cancel')).toHaveLength(1);
  });

  it('stores neither reply nor error for a chat deleted while its reply streams', async () => {
    const model = held_model(lib);
    const sending = send_message(null, 'q');
    await until(() => model.length === 1);
    model[0].delta('partial');
    const id = ChatsStore.getState().activeId!;
    await remove(await chat_of(id));
    await sending;
    expect(lib.rows('SELECT COUNT(*) AS n FROM chat_messages')).toEqual([{ n: 0 }]);
    expect(ChatsStore.getState()).toMatchObject({ activeId: null, error: null, stream: null });
    expect(lib.native('ai_cancel')).toHaveLength(1);
  });

  it('shows the chat opened last even when an earlier one loads later', async () => {
    const a = await create_chat('tutor', 'A', 'ja');
    const b = await create_chat('tutor', 'B', 'ja');
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const answer = lib.fake.answer;
    lib.fake.answer = async (cmd, args) => {
      const values = (args as { values?: unknown[] })?.values ?? [];
      if (values.includes(a)) await gate;
      return answer(cmd, args);
    };
    const opening_a = open_chat(a);
    await open_chat(b);
    release();
    await opening_a;
    expect(ChatsStore.getState()).toMatchObject({ activeId: b, thread: { title: 'B' }, loading: false });
  });

  it('opens a deleted chat as the new-chat screen, with a toast unless quiet', async () => {
    await open_chat('gone', { quiet: true });
    expect(toast.error).not.toHaveBeenCalled();
    await open_chat('gone');
    expect(toast.error).toHaveBeenCalledWith("That chat doesn't exist anymore");
    expect(ChatsStore.getState()).toMatchObject({ activeId: null, thread: null, loading: false });
  });
});

describe('small state', () => {
  it('hands one prompt over, the later one winning', () => {
    queue_tutor_prompt('first');
    queue_tutor_prompt('second', false);
    expect(take_tutor_prompt()).toEqual({ text: 'second', send: false });
    expect(take_tutor_prompt()).toBeNull();
  });

  it('remembers the translation switch, and survives a store that refuses writes', () => {
    const saved = new Map<string, string>();
    let refuse = false;
    vi.stubGlobal('localStorage', {
      getItem: (key: string) => saved.get(key) ?? null,
      setItem: (key: string, value: string) => {
        if (refuse) throw new Error('full');
        saved.set(key, value);
      },
    });
    set_show_translations(true);
    expect(saved.get(TRANSLATIONS_KEY)).toBe('1');
    reset_chats_store();
    expect(ChatsStore.getState().showTranslations).toBe(true);
    refuse = true;
    set_show_translations(false);
    expect(ChatsStore.getState().showTranslations).toBe(false);
    vi.unstubAllGlobals();
  });
});
