import { afterEach, describe, expect, it, vi } from 'vitest';
import { on_db_changed, type ChangeTag } from '../db';
import {
  add_chat_message,
  chat_rows,
  create_chat,
  delete_chat,
  delete_last_reply,
  list_chats,
  read_chat,
  rename_chat,
  update_chat_message_meta,
} from './chats';
import { use_test_library } from './testing';

const lib = use_test_library();

afterEach(() => vi.useRealTimers());

function heard(): { tags: ChangeTag[][]; stop(): void } {
  const tags: ChangeTag[][] = [];
  return { tags, stop: on_db_changed((t) => tags.push(t)) };
}

describe('the chats repository', () => {
  it('keeps messages in time order, ties in the order added; a message moves the chat, a rename does not', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(1_000);
    const id = await create_chat('scene', null, 'ja', { source: 'Star Quest' }, 'cap-1');
    vi.setSystemTime(5_000);
    await add_chat_message(id, 'system', 'prompt');
    await add_chat_message(id, 'user', 'first', null);
    await add_chat_message(id, 'assistant', 'second', { tools: ['grammar'] });
    vi.setSystemTime(9_000);
    await rename_chat(id, 'Ruins');

    expect(await read_chat(id)).toEqual({
      id,
      kind: 'scene',
      title: 'Ruins',
      lang: 'ja',
      captureId: 'cap-1',
      meta: { source: 'Star Quest' },
      createdAt: 1_000,
      updatedAt: 5_000,
    });
    const rows = await chat_rows(id);
    expect(rows.map((r) => [r.role, r.content, r.meta, r.createdAt])).toEqual([
      ['system', 'prompt', null, 5_000],
      ['user', 'first', null, 5_000],
      ['assistant', 'second', { tools: ['grammar'] }, 5_000],
    ]);
    expect(rows.every((r) => r.chatId === id)).toBe(true);
  });

  it('reads a chat without title or with unreadable meta as "Chat" with {}', async () => {
    const id = await create_chat('tutor', null, 'es');
    lib.service.db.run("UPDATE chats SET meta = '[1' WHERE id = ?", [id]);
    expect(await read_chat(id)).toMatchObject({ title: 'Chat', meta: {} });
    expect(await read_chat('nope')).toBeUndefined();
  });

  it('merges into a message meta, and leaves a vanished message alone', async () => {
    const chat = await create_chat('tutor', 'T', 'es');
    const reply = await add_chat_message(chat, 'assistant', 'hola', { tools: ['due_words'] });
    await update_chat_message_meta(reply, { suggest: { words: [], grammar: [] } });
    await update_chat_message_meta('gone', { suggest: 1 });
    expect((await chat_rows(chat))[0].meta).toEqual({ tools: ['due_words'], suggest: { words: [], grammar: [] } });
    expect(lib.rows('SELECT COUNT(*) AS n FROM chat_messages')).toEqual([{ n: 1 }]);
  });

  it('deletes the newest message only when it is a reply', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(1_000);
    const chat = await create_chat('tutor', 'T', 'es');
    await add_chat_message(chat, 'user', 'q1');
    await add_chat_message(chat, 'assistant', 'a1');
    await add_chat_message(chat, 'user', 'q2');

    await delete_last_reply(chat);
    expect((await chat_rows(chat)).map((r) => r.content)).toEqual(['q1', 'a1', 'q2']);

    await add_chat_message(chat, 'assistant', 'a2');
    await delete_last_reply(chat);
    expect((await chat_rows(chat)).map((r) => r.content)).toEqual(['q1', 'a1', 'q2']);
  });

  it('deletes a chat with its messages only, and every write announces chats', async () => {
    const h = heard();
    const keep = await create_chat('roleplay', 'Innkeeper', 'fr', { character: 'Innkeeper', scenario: 'At the inn' });
    const doomed = await create_chat('tutor', 'T', 'fr');
    await add_chat_message(keep, 'assistant', 'Bienvenue !');
    const m = await add_chat_message(doomed, 'user', 'bye');
    await update_chat_message_meta(m, { x: 1 });
    await rename_chat(doomed, 'Gone');
    await delete_chat(doomed);
    h.stop();

    expect(await read_chat(doomed)).toBeUndefined();
    expect(lib.rows('SELECT chat_id FROM chat_messages')).toEqual([{ chat_id: keep }]);
    expect(h.tags).toEqual(Array(7).fill(['chats']));
  });

  it("lists a language's chats by latest activity, at most 200, every language without one", async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    for (let i = 0; i < 201; i++) {
      vi.setSystemTime(10_000 + i);
      await create_chat('tutor', `ja ${i}`, 'ja');
    }
    vi.setSystemTime(1_000);
    const old = await create_chat('tutor', 'revived', 'ja');
    vi.setSystemTime(50_000);
    const french = await create_chat('tutor', 'fr', 'fr');
    await add_chat_message(old, 'user', 'hello again');

    const ja = await list_chats('ja');
    expect(ja).toHaveLength(200);
    expect(ja.slice(0, 3).map((c) => c.title)).toEqual(['revived', 'ja 200', 'ja 199']);
    expect(ja.some((c) => c.id === french)).toBe(false);
    expect((await list_chats()).map((c) => c.lang)).toContain('fr');
  });
});
