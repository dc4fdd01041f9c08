import { beforeEach, describe, expect, it, vi } from 'vitest';
import { script_model } from '../../ai/fake_model';
import { scene_prompt } from '../../ai/chat_tasks';
import { use_test_library } from '../../engine/testing';
import { ASK_SUGGESTIONS, persist_scene_chat, scene_chat_title, send_question } from './scene_chat';
import { lens_store, type ChatTurn } from './state';
import { line, ocr_of, session_of } from './testing';

vi.mock('../../engine/usage', () => ({ track_event: vi.fn() }));

const lib = use_test_library();

beforeEach(() => lens_store.getState().reset());

function open(app: string | null, lines = ['勇者よ、目を覚ませ。']): void {
  const ocr = ocr_of(lines.map((text, i) => line(text, [0.1, 0.1 + i * 0.1, 0.5, 0.05])));
  lens_store.getState().open(session_of('cap-1', 'ja', ocr, { app }));
}

function xp(): number {
  return lib.rows<{ xp: number }>('SELECT COALESCE(SUM(xp), 0) AS xp FROM activity')[0].xp;
}

const Q60 = 'q'.repeat(60);
const Q48 = 'w'.repeat(48);

describe('the scene chat title', () => {
  it.each([
    ['a 60-unit question is cut to 47 and an ellipsis', [{ role: 'user', content: Q60 }], null, `${'q'.repeat(47)}…`],
    ['a 48-unit question stays whole', [{ role: 'user', content: Q48 }], null, Q48],
    ['the game comes first', [{ role: 'user', content: 'Who is she?' }], 'Star Quest', 'Star Quest · Who is she?'],
    [
      'without a question it is the screen',
      [{ role: 'assistant', content: 'Hi' }],
      'Star Quest',
      'Star Quest · This screen',
    ],
  ] as [string, ChatTurn[], string | null, string][])('%s', (_name, chat, game, title) => {
    expect(scene_chat_title(chat, game)).toBe(title);
  });
});

describe('persist_scene_chat', () => {
  it('stores the system message first, then the turns in order, warnings included', async () => {
    open('Star Quest', ['一行目', '二行目']);
    const chat: ChatTurn[] = [
      { role: 'user', content: Q60 },
      { role: 'assistant', content: '⚠️ The service is busy' },
      { role: 'user', content: 'again' },
      { role: 'assistant', content: 'An answer' },
    ];
    lens_store.setState({ chat });
    await persist_scene_chat();
    const chats = lib.rows<{ id: string; kind: string; title: string; lang: string; capture_id: string; meta: string }>(
      'SELECT id, kind, title, lang, capture_id, meta FROM chats',
    );
    expect(chats).toHaveLength(1);
    expect(chats[0]).toMatchObject({
      kind: 'scene',
      title: `Star Quest · ${'q'.repeat(47)}…`,
      lang: 'ja',
      capture_id: 'cap-1',
    });
    expect(JSON.parse(chats[0].meta)).toEqual({ source: 'Star Quest' });
    const rows = lib.rows<{ role: string; content: string }>(
      'SELECT role, content FROM chat_messages WHERE chat_id = $1 ORDER BY created_at, rowid',
      [chats[0].id],
    );
    expect(rows).toEqual([{ role: 'system', content: scene_prompt('一行目\n二行目', 'Star Quest') }, ...chat]);
  });

  it.each([
    ['no conversation', []],
    [
      'questions only',
      [
        { role: 'user', content: 'Who?' },
        { role: 'user', content: 'Where?' },
      ],
    ],
  ] as [string, ChatTurn[]][])('stores nothing for %s', async (_name, chat) => {
    open(null);
    lens_store.setState({ chat });
    await persist_scene_chat();
    expect(lib.rows('SELECT id FROM chats')).toEqual([]);
  });

  it('stores no source without a game', async () => {
    open(null);
    lens_store.setState({
      chat: [
        { role: 'user', content: 'Hi' },
        { role: 'assistant', content: 'Hello' },
      ],
    });
    await persist_scene_chat();
    const [row] = lib.rows<{ title: string; meta: string }>('SELECT title, meta FROM chats');
    expect(row.title).toBe('Hi');
    expect(JSON.parse(row.meta)).toEqual({});
  });
});

describe('send_question', () => {
  it('streams the answer, keeps it in the conversation and adds 2 XP; the screen text goes in the system message', async () => {
    open('Star Quest');
    const sent = script_model(lib, [{ deltas: ['The hero ', 'wakes.'], text: 'The hero wakes.' }]);
    const streamed: string[] = [];
    await send_question(`  ${ASK_SUGGESTIONS[1]} `, { onStream: (text) => streamed.push(text) });
    expect(lens_store.getState().chat).toEqual([
      { role: 'user', content: ASK_SUGGESTIONS[1] },
      { role: 'assistant', content: 'The hero wakes.' },
    ]);
    expect(lens_store.getState().chatBusy).toBe(false);
    expect(streamed).toContain('The hero wakes.');
    expect(streamed.at(-1)).toBe('');
    expect(sent).toHaveLength(1);
    const messages = sent[0].messages as { role: string; content: string }[];
    expect(messages[0]).toMatchObject({ role: 'system' });
    expect(messages[0].content).toContain(scene_prompt('勇者よ、目を覚ませ。', 'Star Quest'));
    expect(messages.slice(1)).toEqual([{ role: 'user', content: ASK_SUGGESTIONS[1] }]);
    expect(sent[0]).toMatchObject({ temperature: 0.4, maxTokens: 1500 });
    expect(xp()).toBe(2);
  });

  it('turns a failure into a warning answer that the next question carries as history', async () => {
    open(null);
    const sent = script_model(lib, [{ error: 'The service is busy' }, { text: 'Fine now.' }]);
    await send_question('First?');
    const warning = lens_store.getState().chat[1];
    expect(warning.role).toBe('assistant');
    expect(warning.content).toMatch(/^⚠️ .*busy/);
    await send_question('Second?');
    const history = (sent[1].messages as { role: string; content: string }[]).slice(1);
    expect(history).toEqual([{ role: 'user', content: 'First?' }, warning, { role: 'user', content: 'Second?' }]);
    expect(xp()).toBe(2);
  });

  it('ignores a second question while one runs, and adds nothing when the session ends mid-answer', async () => {
    open(null);
    let requests = 0;
    lib.fake.answer = (cmd, args) => {
      if (cmd === 'ai_chat') {
        requests++;
        return new Promise(() => {});
      }
      if (cmd === 'ai_cancel') return Promise.resolve(null);
      return lib.service.answer(cmd, args);
    };
    const first = send_question('One?');
    await send_question('Two?');
    expect(requests).toBe(1);
    expect(lens_store.getState().chat).toEqual([{ role: 'user', content: 'One?' }]);
    lens_store.getState().controller.abort();
    await first;
    expect(lens_store.getState().chat).toEqual([{ role: 'user', content: 'One?' }]);
    expect(lens_store.getState().chatBusy).toBe(false);
    expect(xp()).toBe(0);
  });

  it('sends nothing for an empty question', async () => {
    open(null);
    const sent = script_model(lib, []);
    await send_question('   ');
    expect(sent).toEqual([]);
    expect(lens_store.getState().chat).toEqual([]);
  });
});
