import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { Chat } from '../engine/chats';
import { save_item } from '../engine/items';
import { use_test_library } from '../engine/testing';
import {
  EMPTY_REPLY,
  chat_history,
  chat_options,
  chat_system_prompt,
  chat_title,
  chat_turn_messages,
  is_placeholder_title,
  parse_roleplay_reply,
  reply_text,
  roleplay_persona,
  roleplay_prompt,
  scene_prompt,
  speech_text,
  suggest_roleplay,
  tutor_prompt,
} from './chat_tasks';
import { model_answers } from './fake_model';

const lib = use_test_library();

beforeEach(() => lib.settings({ targetLang: 'ja', nativeLang: 'en', level: 'A2', ai: { explainIn: 'native' } }));

const TUTOR_JA =
  'You are Talvenix, a warm, sharp Japanese tutor for gamers. The learner is a English speaker at A2. Explain in ' +
  'English; write Japanese examples with hiragana reading of words that contain kanji (empty string for kana-only ' +
  'words) readings in parentheses when useful. If the learner writes Japanese, first show a corrected version in ' +
  '**bold** with a one-line reason per fix (or praise it if correct), then reply. Use Markdown, keep answers focused ' +
  '(under 180 words unless asked), and end with a tiny follow-up question or exercise when it helps learning.';

const TOOLS_GUIDE =
  "\nYou can look at the learner's own data in Talvenix with tools: due_words (what to review now), recent_mistakes " +
  '(words they got wrong in reviews and in-game quizzes), search_library (their saved words and whether they know ' +
  "them) and grammar (grammar points they've met). Use them when the learner asks about their progress, what to " +
  "practise, their mistakes, or whether they've seen something before — then build the answer on what you found " +
  "(quiz them on those exact words, explain the mistakes). Don't call tools for general questions, and call them " +
  "without announcing it (the app already shows that you're looking). Never invent data you didn't look up.\n" +
  "Words and grammar you teach are offered to the learner as cards under your reply; don't tell them to add cards " +
  'themselves.';

const CONTINUE = '\nContinue the conversation about the game screen.';

function chat(fields: Partial<Chat>): Chat {
  return {
    id: 'c',
    kind: 'tutor',
    title: 'Chat',
    lang: 'ja',
    captureId: null,
    meta: {},
    createdAt: 0,
    updatedAt: 0,
    ...fields,
  };
}

describe('chat prompts', () => {
  it('tutor: readings of the target language, or "no" readings; explanations in the chosen language', () => {
    expect(tutor_prompt()).toBe(TUTOR_JA);
    lib.settings({ targetLang: 'fr', nativeLang: 'de', level: 'B1', ai: { explainIn: 'target' } });
    expect(tutor_prompt()).toBe(
      'You are Talvenix, a warm, sharp French tutor for gamers. The learner is a German speaker at B1. Explain in ' +
        'French; write French examples with no readings in parentheses when useful. If the learner writes French, ' +
        'first show a corrected version in **bold** with a one-line reason per fix (or praise it if correct), then ' +
        'reply. Use Markdown, keep answers focused (under 180 words unless asked), and end with a tiny follow-up ' +
        'question or exercise when it helps learning.',
    );
  });

  it('scene: the game only when known, the screen text cut to 4000 UTF-16 units', () => {
    const tail =
      'Answer questions about this text — meaning, grammar, nuance, culture, what to choose in a menu, what a ' +
      'character implies. Explain in English, quote Japanese with readings when helpful. Use Markdown, be concise ' +
      '(under 150 words unless asked).';
    expect(scene_prompt('宿屋へようこそ', 'Star Quest')).toBe(
      'You are Talvenix, a Japanese tutor inside a game overlay. The learner (English speaker, A2) captured a screen ' +
        'from Star Quest. On-screen text (OCR, may contain errors):\n<<<\n宿屋へようこそ\n>>>\n' +
        tail,
    );
    const long = 'あ'.repeat(3999) + 'いう';
    expect(scene_prompt(long, null)).toBe(
      'You are Talvenix, a Japanese tutor inside a game overlay. The learner (English speaker, A2) captured a screen. ' +
        `On-screen text (OCR, may contain errors):\n<<<\n${'あ'.repeat(3999)}い\n>>>\n` +
        tail,
    );
  });

  it('roleplay: the character, the scene, the translation line and the correction mark', () => {
    expect(roleplay_prompt('an innkeeper', 'checking in late')).toBe(
      'Roleplay as an innkeeper. Scenario: checking in late. Stay in character and speak ONLY Japanese, using ' +
        'vocabulary and grammar suited to a A2 learner. Keep each reply to 1-3 short sentences and move the story ' +
        'forward with a question or choice. After your in-character reply, add a line containing only "~~~" followed ' +
        "by a English translation, and if the learner's last message had mistakes, add one more line starting with " +
        '"✎" giving the corrected Japanese sentence.',
    );
  });

  it('options per kind', () => {
    expect(chat_options('roleplay')).toEqual({ model: 'fast', temperature: 0.8, maxTokens: 600, task: 'roleplay' });
    expect(chat_options('scene')).toEqual({ model: 'fast', temperature: 0.4, maxTokens: 1500, task: 'scene' });
    expect(chat_options('tutor')).toEqual({ model: 'smart', temperature: 0.5, maxTokens: 1600, task: 'tutor' });
  });
});

describe("a stored chat's system message", () => {
  it('tutor: the newest 40 learning words and phrases of the chat language, then the tools guide', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    for (let i = 1; i <= 41; i++) {
      vi.setSystemTime(i * 1000);
      await save_item({ lang: 'ja', term: `語${i}`, meaning: `w${i}`, kind: i % 2 ? 'word' : 'phrase' });
    }
    await save_item({ lang: 'ja', term: '既知', meaning: 'known', status: 'known' });
    await save_item({ lang: 'ja', term: '文です', meaning: 'a sentence', kind: 'sentence' });
    await save_item({ lang: 'es', term: 'hola', meaning: 'hello' });
    vi.useRealTimers();

    const words = Array.from({ length: 40 }, (_, i) => `語${41 - i} = w${41 - i}`).join('; ');
    expect(await chat_system_prompt(chat({ lang: 'ja' }))).toBe(
      TUTOR_JA +
        '\nWords the learner is studying right now — weave them into examples, and use them when asked for a quiz: ' +
        words +
        '.' +
        TOOLS_GUIDE,
    );
    expect(await chat_system_prompt(chat({ lang: 'ko' }))).toBe(TUTOR_JA + TOOLS_GUIDE);
  });

  it('scene: the stored system message, else the meta text, else the capture, else the tutor prompt', async () => {
    lib.service.db.run(
      "INSERT INTO captures (id, lang, source, kind, text, created_at) VALUES ('cap', 'ja', 'Star Quest', 'screen', '宿屋', 1)",
    );
    const scene = (fields: Partial<Chat>) => chat_system_prompt(chat({ kind: 'scene', ...fields }));

    expect(await chat_system_prompt(chat({ kind: 'scene', captureId: 'gone' }), '  saved prompt \n')).toBe(
      'saved prompt' + CONTINUE,
    );
    expect(await scene({ meta: { screenText: ' 城 ', text: 'other', source: ' Quest II ' }, captureId: 'cap' })).toBe(
      scene_prompt('城', 'Quest II') + CONTINUE,
    );
    expect(await scene({ meta: { text: '村' } })).toBe(scene_prompt('村', null) + CONTINUE);
    expect(await scene({ captureId: 'cap' })).toBe(scene_prompt('宿屋', 'Star Quest') + CONTINUE);
    expect(await scene({ captureId: 'cap', meta: { source: 'Mine' } })).toBe(scene_prompt('宿屋', 'Mine') + CONTINUE);
    expect(await scene({ captureId: 'gone' })).toBe(TUTOR_JA + CONTINUE);
  });

  it('a failed capture or word lookup only drops its part', async () => {
    lib.service.db.run('DROP TABLE captures');
    lib.service.db.run('DROP TABLE items');
    expect(await chat_system_prompt(chat({ kind: 'scene', captureId: 'cap', meta: { source: 'Quest' } }))).toBe(
      TUTOR_JA + CONTINUE,
    );
    expect(await chat_system_prompt(chat({ kind: 'tutor' }))).toBe(TUTOR_JA + TOOLS_GUIDE);
  });

  it('roleplay: the stored character and scene, else the title, else a friendly local', async () => {
    const meta = { character: ' Mira ', scenario: ' selling potions ' };
    expect(await chat_system_prompt(chat({ kind: 'roleplay', meta }))).toBe(roleplay_prompt('Mira', 'selling potions'));
    expect(await chat_system_prompt(chat({ kind: 'roleplay', title: 'Guard' }))).toBe(
      roleplay_prompt('Guard', 'a casual conversation in a video-game town'),
    );
    expect(await chat_system_prompt(chat({ kind: 'roleplay', title: ' ' }))).toBe(
      roleplay_prompt('a friendly local', 'a casual conversation in a video-game town'),
    );
    expect(roleplay_persona(chat({ title: '' }))).toEqual({ character: 'Character', scenario: '' });
    expect(roleplay_persona(chat({ title: 'Guard', meta: { scenario: ' at the gate ' } }))).toEqual({
      character: 'Guard',
      scenario: 'at the gate',
    });
  });
});

describe('a chat turn', () => {
  it('sends the last 40 user and assistant messages, with a lead-in when they do not open with the user', async () => {
    const rows = [
      { role: 'system', content: 'saved scene' },
      ...Array.from({ length: 41 }, (_, i) => ({ role: i % 2 ? 'assistant' : 'user', content: `m${i}` })),
    ];
    const history = chat_history(rows, 'scene');
    expect(history).toHaveLength(41);
    expect(history[0]).toEqual({ role: 'user', content: '(Continue.)' });
    expect(history[1]).toEqual({ role: 'assistant', content: 'm1' });
    expect(history.at(-1)).toEqual({ role: 'user', content: 'm40' });

    expect(chat_history([], 'roleplay')).toEqual([
      { role: 'user', content: '(The scene begins — say your first line to me.)' },
    ]);
    expect(chat_history([{ role: 'user', content: 'hi' }], 'tutor')).toEqual([{ role: 'user', content: 'hi' }]);

    const messages = await chat_turn_messages(chat({ kind: 'scene' }), rows as never);
    expect(messages[0]).toEqual({ role: 'system', content: 'saved scene' + CONTINUE });
    expect(messages.slice(1)).toEqual(history);
  });

  it('an empty reply is an error; otherwise the final text, else the streamed one, trimmed', () => {
    expect(() => reply_text('  ', ' \n')).toThrow(EMPTY_REPLY);
    expect(reply_text('', ' partial ')).toBe('partial');
    expect(reply_text(' final ', 'partial')).toBe('final');
  });

  it('suggests a roleplay from the first 2000 units of a screen, trimmed', async () => {
    const sent = model_answers(lib, { character: ' Innkeeper ', scenario: ' Late check-in. ', opening: 5 });
    const suggestion = await suggest_roleplay('x'.repeat(2001));
    expect(suggestion).toEqual({ character: 'Innkeeper', scenario: 'Late check-in.', opening: '' });
    const { messages, id: _id, ...options } = sent[0] as { messages: { content: string }[]; id: string };
    expect(options).toEqual({ model: 'fast', temperature: 0.7, maxTokens: 300, json: true, task: 'roleplay' });
    expect(messages[0].content).toMatch(/Reply with a single JSON object only — no markdown, no commentary\.$/);
    expect(messages[1]).toEqual({
      role: 'user',
      content:
        `From this game screen text, propose a short roleplay for Japanese practice:\n<<<\n${'x'.repeat(2000)}\n>>>\n` +
        'Return JSON {"character": who the AI should play (from the scene if possible), "scenario": one-sentence ' +
        'setup, "opening": the character\'s first line in Japanese}.',
    });
  });
});

describe('roleplay replies', () => {
  it.each([
    [
      'line, tildes, translation, correction',
      'Bonjour !\n~~~\nHello!\n✎ Je suis allé au marché.',
      ['Bonjour !', 'Hello!', 'Je suis allé au marché.'],
    ],
    ['a placeholder correction is dropped', 'Salut.\n~~~\nHi.\n✎ None.', ['Salut.', 'Hi.', '']],
    ['placeholders in any case, with "needed"', 'A\n~~~\nB\n✎: No mistakes needed!\n- ✎ perfect', ['A', 'B', '']],
    ['tildes inside a line', 'Oui ~~~ Yes', ['Oui', 'Yes', '']],
    ['spaced tilde line of four', 'Oui\n  ~~~~ \nYes', ['Oui', 'Yes', '']],
    ['no translation', 'Just a line.  ', ['Just a line.', '', '']],
    ['a dangling tilde after the line', 'Bien ~\n~~~\nFine', ['Bien', 'Fine', '']],
    ['translation in parentheses', 'Hola\n~~~\n(Hello)', ['Hola', 'Hello', '']],
    ['full-width parentheses', 'やあ\n~~~\n（Hi）', ['やあ', 'Hi', '']],
    ['a bold translation label', 'Hola\n~~~\n**Translation**: Hello', ['Hola', 'Hello', '']],
    ['a plain label, any case', 'Hola\n~~~\nTRANSLATION： Hello', ['Hola', 'Hello', '']],
    ['a label bold up to its colon', 'Hola\n~~~\n**Translation:** Hello', ['Hola', 'Hello', '']],
    ['a label in underscores', 'Hola\n~~~\n__translation：__Hello', ['Hola', 'Hello', '']],
    ['a bold label before italics', 'Hola\n~~~\n**Translation:** *Hello*', ['Hola', '*Hello*', '']],
    ['a correction labelled in bold', 'Hola\n~~~\nHi\n✎ **Corrected:** Tengo hambre.', ['Hola', 'Hi', 'Tengo hambre.']],
    ['a bold label, the fix in italics', 'Hola\n~~~\nHi\n✎ **Better**: _Soy alto._', ['Hola', 'Hi', 'Soy alto.']],
    [
      'marked and labelled corrections, kept in order',
      '> ✎ **Corrected: Tengo hambre.**\nHola\n~~~\nHi\n* ✎ – Better: Soy alto.',
      ['Hola', 'Hi', 'Tengo hambre.\nSoy alto.'],
    ],
    ['a correction line anywhere leaves the body', '✎ Es.\nEs\n~~~\nIt is', ['Es', 'It is', 'Es.']],
  ])('%s', (_name, text, [line, translation, correction]) => {
    expect(parse_roleplay_reply(text)).toEqual({ line, translation, correction });
  });
});

describe('chat titles', () => {
  const question = 'How do I use the particle wa versus ga in long sentences?';
  it.each([
    ['short text kept, whitespace collapsed', '  What  is\n"sugoi"? ', 'What is "sugoi"?'],
    ['empty text', ' \n ', 'New chat'],
    ['exactly 46 code points', 'a'.repeat(46), 'a'.repeat(46)],
    ['cut at the last space when it stands at 28 or later', question, 'How do I use the particle wa versus ga in…'],
    [
      'no space late enough: all 46 kept',
      `${'a'.repeat(27)} ${'b'.repeat(30)}`,
      `${'a'.repeat(27)} ${'b'.repeat(18)}…`,
    ],
    ['a space at index 28 cuts', `${'a'.repeat(28)} ${'b'.repeat(30)}`, `${'a'.repeat(28)}…`],
    ['trailing punctuation stripped', `${'a'.repeat(30)}, ${'b'.repeat(30)}`, `${'a'.repeat(30)}…`],
    ['counts code points, not units', '😀'.repeat(47), `${'😀'.repeat(46)}…`],
    ['Japanese punctuation stripped', `${'あ'.repeat(44)}。、${'い'.repeat(5)}`, `${'あ'.repeat(44)}…`],
  ])('%s', (_name, text, title) => {
    expect(chat_title(text)).toBe(title);
  });

  it.each([
    ['', true],
    ['  Chat ', true],
    ['NEW CHAT', true],
    ['untitled', true],
    ['New Conversation', true],
    ['Chat about particles', false],
    ['Chats', false],
  ])('placeholder title %j: %s', (title, placeholder) => {
    expect(is_placeholder_title(title)).toBe(placeholder);
  });
});

describe('read-aloud text', () => {
  it.each([
    ['a stage direction in asterisks goes', 'Bonjour *waves* mon ami', 'Bonjour mon ami'],
    ['a word in underscores goes', 'Das ist _sehr_ gut', 'Das ist gut'],
    ['bold stays, its marks go', '**Hola** amigo', 'Hola amigo'],
    ['backticks go, their text stays', 'Say `arigatou` now', 'Say arigatou now'],
    ['headings, quotes and tildes go', '# Title\n> quoted ~~~ text', 'Title quoted text'],
    ['emphasis does not span lines', 'a *b\nc* d', 'a b c d'],
  ])('%s', (_name, text, spoken) => {
    expect(speech_text(text)).toBe(spoken);
  });
});
