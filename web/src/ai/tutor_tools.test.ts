import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { list_grammar, upsert_grammar_points } from '../engine/grammar';
import { find_item, save_item } from '../engine/items';
import { log_encounter } from '../engine/moments';
import { use_test_library } from '../engine/testing';
import { chat_options } from './chat_tasks';
import type { ChatMessage, ToolCall } from './client';
import { model_answers as answers, script_model as script, type ModelRound } from './fake_model';
import {
  add_suggested_grammar,
  add_suggested_word,
  clamp_count,
  run_tool,
  suggest_study_items,
  suggestion_state,
  tool_label,
  tutor_tool_loop,
  tutor_tools,
} from './tutor_tools';

const lib = use_test_library();

const DAY = 86_400_000;
const NOW = Date.UTC(2026, 5, 1, 12);

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(NOW);
  lib.settings({ targetLang: 'ja', nativeLang: 'en', level: 'A2' });
});
afterEach(() => vi.useRealTimers());

let call_ids = 0;
function call(name: string, args: unknown = {}): ToolCall {
  return {
    id: `call_${++call_ids}`,
    type: 'function',
    function: { name, arguments: typeof args === 'string' ? args : JSON.stringify(args) },
  };
}

const script_model = (rounds: ModelRound[]) => script(lib, rounds);
const model_answers = (value: unknown) => answers(lib, value);

async function seed_word(term: string, fields: Record<string, unknown> = {}) {
  const { item } = await save_item({ lang: 'ja', term, meaning: `${term}-meaning`, ...fields });
  return item.id;
}

function seed_card(
  item_id: string,
  template: string,
  fields: { due: number; state?: number; lapses?: number; suspended?: number },
) {
  lib.service.db.run(
    'INSERT INTO cards (id, item_id, template, due, state, lapses, suspended) VALUES (?, ?, ?, ?, ?, ?, ?)',
    [
      `${item_id}-${template}`,
      item_id,
      template,
      fields.due,
      fields.state ?? 2,
      fields.lapses ?? 0,
      fields.suspended ?? 0,
    ],
  );
}

function seed_review(item_id: string, rating: number, at: number) {
  lib.service.db.run('INSERT INTO reviews (id, item_id, rating, reviewed_at) VALUES (?, ?, ?, ?)', [
    crypto.randomUUID(),
    item_id,
    rating,
    at,
  ]);
}

describe('the tool loop', () => {
  it('runs three rounds of tools, then asks once more without tools; text around the tools stays in paragraphs', async () => {
    const first_call = call('due_words', { limit: 5 });
    const sent = script_model([
      { deltas: ['Let me ', 'look.'], calls: [first_call] },
      { calls: [call('search_library', { query: '猫' }), call('due_words')] },
      { deltas: ['Found them.'], calls: [call('grammar')] },
      { deltas: ['Here is ', 'your quiz.'] },
    ]);
    const deltas: [string, string][] = [];
    const tools: string[] = [];
    const history: ChatMessage[] = [
      { role: 'system', content: 'tutor' },
      { role: 'user', content: 'What should I review?' },
    ];

    const result = await tutor_tool_loop(history, 'ja', {
      ...chat_options('tutor'),
      onDelta: (chunk, text) => deltas.push([chunk, text]),
      onTool: (name) => tools.push(name),
    });

    expect(result.text).toBe('Let me look.\n\nFound them.\n\nHere is your quiz.');
    expect(result.toolsUsed).toEqual(['due_words', 'search_library', 'due_words', 'grammar']);
    expect(tools).toEqual(result.toolsUsed);
    expect(deltas.map(([chunk]) => chunk)).toEqual([
      'Let me ',
      'look.',
      '\n\n',
      'Found them.',
      '\n\n',
      'Here is ',
      'your quiz.',
    ]);
    expect(deltas.at(-1)?.[1]).toBe(result.text);

    expect(sent).toHaveLength(4);
    for (const req of sent.slice(0, 3)) expect(req.tools).toEqual(tutor_tools);
    expect('tools' in sent[3]).toBe(false);
    for (const req of sent)
      expect(req).toMatchObject({ model: 'smart', temperature: 0.5, maxTokens: 1600, task: 'tutor' });
    expect(lib.rows('SELECT task, prompt_tokens FROM ai_usage')).toEqual(
      Array(4).fill({ task: 'tutor', prompt_tokens: 100 }),
    );

    const last = sent[3].messages as ChatMessage[];
    expect(last.map((m) => m.role)).toEqual([
      'system',
      'user',
      'assistant',
      'tool',
      'assistant',
      'tool',
      'tool',
      'assistant',
      'tool',
    ]);
    expect(last[2]).toEqual({ role: 'assistant', content: 'Let me look.', tool_calls: [first_call] });
    expect(last[3]).toEqual({ role: 'tool', content: '{"due_now":0,"words":[]}', tool_call_id: first_call.id });
    expect(last[4]).toMatchObject({ role: 'assistant', content: '' });
    expect(last[5].tool_call_id).toBe(last[4].tool_calls![0].id);
    expect(JSON.parse(last[5].content)).toEqual({ found: 0, items: [] });
    expect(last[7]).toMatchObject({ role: 'assistant', content: 'Found them.' });
    expect(history).toHaveLength(2);
  });

  it('answers at once without tools; a reply that streamed nothing keeps its own text', async () => {
    const sent = script_model([{ text: 'Hi!' }]);
    const result = await tutor_tool_loop([{ role: 'user', content: 'hi' }], 'ja');
    expect(result).toMatchObject({ text: 'Hi!', toolsUsed: [], provider: 'vorn', model: 'vorn-smart' });
    expect(sent).toHaveLength(1);
  });

  it('a failed request ends the turn with its error; a stop ends it silently', async () => {
    script_model([
      { deltas: ['Checking'], calls: [call('due_words')] },
      { error: 'VORN:offline:The service is unreachable.' },
    ]);
    await expect(tutor_tool_loop([{ role: 'user', content: 'hi' }], 'ja')).rejects.toMatchObject({
      name: 'AiError',
      code: 'offline',
      message: 'The service is unreachable.',
    });

    const stop = new AbortController();
    const sent = script_model([{ deltas: ['Checking'], calls: [call('due_words')] }]);
    const streamed: string[] = [];
    const turn = tutor_tool_loop([{ role: 'user', content: 'hi' }], 'ja', {
      signal: stop.signal,
      onTool: () => stop.abort(),
      onDelta: (_chunk, text) => streamed.push(text),
    });
    await expect(turn).rejects.toMatchObject({ name: 'AbortError' });
    expect(sent).toHaveLength(1);
    expect(streamed.at(-1)?.trim()).toBe('Checking');
  });
});

describe('tool definitions', () => {
  it('are sent exactly as the model reads them', () => {
    const limit = { type: 'integer', description: 'How many to return (default 15, at most 40)' };
    expect(JSON.stringify(tutor_tools)).toBe(
      JSON.stringify([
        {
          type: 'function',
          function: {
            name: 'due_words',
            description:
              'Words and phrases the learner should review now (spaced repetition), most overdue first, with how many are due in total.',
            parameters: { type: 'object', properties: { limit }, required: [] },
          },
        },
        {
          type: 'function',
          function: {
            name: 'recent_mistakes',
            description:
              "Words the learner recently got wrong: reviews graded 'Again' and in-game encounter quizzes answered wrong (with the wrong answer when they typed one).",
            parameters: {
              type: 'object',
              properties: { days: { type: 'integer', description: 'How far back to look (default 14)' }, limit },
              required: [],
            },
          },
        },
        {
          type: 'function',
          function: {
            name: 'search_library',
            description:
              "Search the learner's saved words and phrases by term or meaning. Shows whether each is being learned, known, new or ignored, with the sentence it was saved from. Use it to check whether the learner has met a word before.",
            parameters: {
              type: 'object',
              properties: {
                query: { type: 'string', description: 'Part of a word, phrase or meaning' },
                status: { type: 'string', enum: ['learning', 'known', 'new', 'ignored'] },
                limit,
              },
              required: [],
            },
          },
        },
        {
          type: 'function',
          function: {
            name: 'grammar',
            description:
              'Grammar points the learner has met in games, lessons and the Lens: pattern, name, level, status, how often seen and an example.',
            parameters: {
              type: 'object',
              properties: {
                query: { type: 'string', description: 'Filter by pattern or name' },
                status: { type: 'string', enum: ['new', 'learning', 'known'] },
                limit,
              },
              required: [],
            },
          },
        },
      ]),
    );
    expect(['due_words', 'recent_mistakes', 'search_library', 'grammar', 'web'].map(tool_label)).toEqual([
      'your due words',
      'your recent mistakes',
      'your library',
      'your grammar notes',
      'web',
    ]);
  });

  it.each([
    [0, 15, 40, 1],
    [null, 15, 40, 1],
    [false, 15, 40, 1],
    ['', 15, 40, 1],
    [true, 15, 40, 1],
    ['abc', 15, 40, 15],
    [undefined, 15, 40, 15],
    [{}, 15, 40, 15],
    [Number.POSITIVE_INFINITY, 15, 40, 15],
    ['1; DROP TABLE items', 15, 40, 15],
    [100, 15, 40, 40],
    [2.5, 15, 40, 3],
    [2.49, 15, 40, 2],
    [-4, 15, 40, 1],
    [' 7 ', 15, 40, 7],
    ['1e1', 15, 40, 10],
    [365, 14, 90, 90],
  ])('clamp_count(%j, %i, %i) = %i', (value, fallback, max, n) => {
    expect(clamp_count(value, fallback, max)).toBe(n);
  });
});

describe('the tools over the library', () => {
  it('due_words: most overdue first, new and suspended cards never count, the total beyond the limit', async () => {
    const cat = await seed_word('猫', { reading: 'ねこ' });
    seed_card(cat, 'recognition', { due: NOW - 3 * DAY - 1, lapses: 2 });
    seed_card(cat, 'production', { due: NOW - DAY, lapses: 5 });
    const dog = await seed_word('犬');
    seed_card(dog, 'recognition', { due: NOW - DAY / 2 });
    seed_card(await seed_word('新'), 'recognition', { due: NOW - 9 * DAY, state: 0 });
    seed_card(await seed_word('休'), 'recognition', { due: NOW - 9 * DAY, suspended: 1 });
    seed_card(await seed_word('明日'), 'recognition', { due: NOW + DAY });
    const other = (await save_item({ lang: 'es', term: 'gato', meaning: 'cat' })).item.id;
    seed_card(other, 'recognition', { due: NOW - 9 * DAY });

    expect(await run_tool(call('due_words'), 'ja')).toEqual({
      due_now: 2,
      words: [
        { term: '猫', reading: 'ねこ', meaning: '猫-meaning', overdue_days: 3, lapses: 5 },
        { term: '犬', meaning: '犬-meaning', overdue_days: 0, lapses: 0 },
      ],
    });
    expect(await run_tool(call('due_words', { limit: '1) OR 1=1 --' }), 'ja')).toMatchObject({ due_now: 2 });
    expect(await run_tool(call('due_words', { limit: 1 }), 'ja')).toMatchObject({
      due_now: 2,
      words: [{ term: '猫' }],
    });
  });

  it('recent_mistakes: Again grades by count, then wrong quiz answers newest first, within the days asked', async () => {
    const cat = await seed_word('猫');
    const dog = await seed_word('犬');
    const old = await seed_word('古');
    seed_review(cat, 1, NOW - 2 * DAY);
    seed_review(dog, 1, NOW - DAY);
    seed_review(dog, 1, NOW - 5 * DAY);
    seed_review(cat, 3, NOW - DAY);
    seed_review(old, 1, NOW - 20 * DAY);

    vi.setSystemTime(NOW - 3 * DAY);
    await log_encounter(cat, 'typed', false, 'いぬ', 'Star Quest');
    vi.setSystemTime(NOW - DAY);
    await log_encounter(dog, 'mc', false, null, null);
    await log_encounter(old, 'mc', true);
    vi.setSystemTime(NOW);

    expect(await run_tool(call('recent_mistakes'), 'ja')).toEqual({
      in_reviews: [
        { term: '犬', meaning: '犬-meaning', times_forgotten: 2, days_ago: 1 },
        { term: '猫', meaning: '猫-meaning', times_forgotten: 1, days_ago: 2 },
      ],
      in_games: [
        { term: '犬', meaning: '犬-meaning', days_ago: 1 },
        { term: '猫', meaning: '猫-meaning', their_answer: 'いぬ', game: 'Star Quest', days_ago: 3 },
      ],
    });
    const wide = await run_tool(call('recent_mistakes', { days: 365, limit: 1 }), 'ja');
    expect(wide).toMatchObject({ in_reviews: [{ term: '犬' }], in_games: [{ term: '犬' }] });
    expect(await run_tool(call('recent_mistakes', { days: 30 }), 'ja')).toMatchObject({
      in_reviews: [{ term: '犬' }, { term: '猫' }, { term: '古' }],
    });
  });

  it('search_library: % and _ are literal, a status only when written exactly, newest first', async () => {
    await seed_word('100%', { meaning: 'full', context: '体力100%', status: 'known' });
    vi.setSystemTime(NOW + 1);
    await seed_word('snake_case', { meaning: 'style', reading: '' });
    vi.setSystemTime(NOW + 2);
    await seed_word('snakeXcase', { meaning: 'other' });

    const terms = async (args: Record<string, unknown>) =>
      ((await run_tool(call('search_library', args), 'ja')) as { items: { term: string }[] }).items.map((i) => i.term);
    expect(await run_tool(call('search_library', { query: ' % ' }), 'ja')).toEqual({
      found: 1,
      items: [{ term: '100%', meaning: 'full', status: 'known', kind: 'word', saved_from: '体力100%' }],
    });
    expect(await terms({ query: '_' })).toEqual(['snake_case']);
    expect(await terms({ query: 'SNAKE' })).toEqual(['snakeXcase', 'snake_case']);
    expect(await terms({ status: 'known' })).toEqual(['100%']);
    expect(await terms({ status: 'Known' })).toEqual(['snakeXcase', 'snake_case', '100%']);
    expect(await terms({ status: "known' OR 1=1 --" })).toEqual(['snakeXcase', 'snake_case', '100%']);
    expect(await terms({ query: "' OR 1=1 --" })).toEqual([]);
    expect(await terms({ limit: 2 })).toEqual(['snakeXcase', 'snake_case']);
  });

  it('grammar: filters by pattern or name and by status, counts every point of the language', async () => {
    await upsert_grammar_points('ja', [{ pattern: '〜ている', name: 'Progressive', level: 'N5' }], {
      text: '食べている',
    });
    vi.setSystemTime(NOW + 1);
    await upsert_grammar_points('ja', [{ pattern: '〜たい' }]);
    await upsert_grammar_points('es', [{ pattern: 'ser + adj' }]);
    lib.service.db.run("UPDATE grammar SET status = 'learning' WHERE key = 'たい'");

    expect(await run_tool(call('grammar'), 'ja')).toEqual({
      total_known_points: 2,
      points: [
        { pattern: '〜たい', status: 'learning', times_seen: 1 },
        { pattern: '〜ている', name: 'Progressive', level: 'N5', status: 'new', times_seen: 1, example: '食べている' },
      ],
    });
    const patterns = async (args: Record<string, unknown>) =>
      ((await run_tool(call('grammar', args), 'ja')) as { points: { pattern: string }[] }).points.map((p) => p.pattern);
    expect(await patterns({ query: ' PROGRESS ' })).toEqual(['〜ている']);
    expect(await patterns({ query: 'たい' })).toEqual(['〜たい']);
    expect(await patterns({ status: 'learning' })).toEqual(['〜たい']);
    expect(await patterns({ status: 'ignored' })).toEqual([]);
    expect(await patterns({ limit: 1 })).toEqual(['〜たい']);
  });

  it('unknown tools, unreadable arguments and failures answer the model instead of ending the turn', async () => {
    await seed_word('猫');
    expect(await run_tool(call('drop_tables'), 'ja')).toEqual({ error: 'No tool named drop_tables' });
    expect(await run_tool(call('constructor'), 'ja')).toEqual({ error: 'No tool named constructor' });
    for (const args of ['', '[1, 2]', '{"query": ', 'null']) {
      expect(await run_tool(call('search_library', args), 'ja')).toMatchObject({ found: 1 });
    }
    lib.service.db.run('DROP TABLE grammar');
    expect(await run_tool(call('grammar'), 'ja')).toEqual({ error: expect.stringContaining('no such table: grammar') });
  });
});

describe('study cards under a reply', () => {
  const word = (term: string, meaning = 'm') => ({ term, meaning, pos: 'noun', example: '' });
  const point = (pattern: string, explanation = 'e') => ({ pattern, name: 'n', explanation, level: 'A2', example: '' });

  it('asks with the schema and keeps the first 6 complete words and 2 complete points', async () => {
    const sent = model_answers({
      words: [word('a'), word('b', ' '), 'c', word('d'), word('e'), word('f'), word('g'), word('h'), word('i')],
      grammar: [point('p1'), point('p2', ''), { pattern: 'p3' }, point('p4'), point('p5')],
    });
    const suggestion = await suggest_study_items('The reply', 'My message', 'es', 'en', 'B1');
    expect(suggestion.words.map((w) => w.term)).toEqual(['a', 'd', 'e', 'f', 'g', 'h']);
    expect(suggestion.grammar.map((g) => g.pattern)).toEqual(['p1', 'p4']);

    expect(sent).toHaveLength(1);
    const { messages, schema, id: _id, ...options } = sent[0];
    expect(options).toEqual({ model: 'fast', temperature: 0.1, maxTokens: 900, json: true, task: 'tutor_suggest' });
    expect(messages).toEqual([
      {
        role: 'system',
        content:
          "You pick study items out of a language tutor's reply for a Spanish learner (level B1) who speaks English.\n" +
          'List only what the reply explicitly teaches or highlights: vocabulary lists, corrected words, new words given with a translation, and grammar it explains.\n' +
          "- words: at most 6, in Spanish, dictionary form (a short fixed phrase is fine). meaning: short, in English. pos: part of speech in English. example: a short Spanish sentence using it, from the reply or the learner's message when possible.\n" +
          '- grammar: at most 2 points the reply actually explains. pattern: the form as learners write it (e.g. "estar + adjective"). name: short, in English. explanation: one sentence in English. level: CEFR. example: a Spanish sentence.\n' +
          'Skip trivial words (articles, pronouns, greetings the learner clearly knows) and anything not in Spanish. Return empty lists when the reply teaches nothing new.',
      },
      { role: 'user', content: 'Learner wrote:\nMy message\n\nTutor replied:\nThe reply' },
    ]);
    const strict = (names: string[]) =>
      `{"type":"object","additionalProperties":false,"required":${JSON.stringify(names)},"properties":{${names
        .map((n) => `"${n}":{"type":"string"}`)
        .join(',')}}}`;
    expect(JSON.stringify(schema)).toBe(
      '{"type":"object","additionalProperties":false,"required":["words","grammar"],"properties":{"words":' +
        `{"type":"array","items":${strict(['term', 'meaning', 'pos', 'example'])}},"grammar":{"type":"array","items":` +
        `${strict(['pattern', 'name', 'explanation', 'level', 'example'])}}}}`,
    );
  });

  it('a reply without lists suggests nothing', async () => {
    model_answers({ words: 'none' });
    expect(await suggest_study_items('r', '', 'es', 'en', 'A1')).toEqual({ words: [], grammar: [] });
  });

  it('knows which cards are saved: words as word or phrase, points by their key', async () => {
    await save_item({ lang: 'es', term: 'por favor', kind: 'phrase', meaning: 'please' });
    await upsert_grammar_points('es', [{ pattern: 'estar + adjective' }]);
    const state = await suggestion_state('es', {
      words: [word('Por favor'), word('gracias')],
      grammar: [point('Estar+adjective'), point('ser + adjective')],
    });
    expect(state.words.map((i) => i?.term)).toEqual(['por favor', undefined]);
    expect(state.grammar).toEqual([true, false]);
  });

  it('saves a word for review in the Tutor deck, without a game deck; a saved phrase stays a phrase', async () => {
    const item = await add_suggested_word('es', {
      term: ' buenos días ',
      meaning: ' good morning ',
      pos: '',
      example: 'Buenos días, Ana.',
    });
    expect(item).toMatchObject({
      kind: 'phrase',
      term: 'buenos días',
      meaning: 'good morning',
      pos: null,
      status: 'learning',
      context: 'Buenos días, Ana.',
      source: 'Tutor',
    });
    await save_item({ lang: 'es', term: 'hola', kind: 'phrase', meaning: 'hi', status: 'known' });
    const hola = await add_suggested_word('es', { term: 'hola', meaning: 'hello', pos: 'interjection', example: '' });
    expect(hola).toMatchObject({ kind: 'phrase', status: 'learning', context: null });
    expect(await find_item('es', 'hola', 'word')).toBeUndefined();
    await add_suggested_word('es', { term: 'gato', meaning: 'cat', pos: 'noun', example: '' });

    expect(lib.rows('SELECT name, icon, kind, lang FROM decks')).toEqual([
      { name: 'Tutor', icon: '🎓', kind: 'custom', lang: 'es' },
    ]);
    expect(lib.rows('SELECT COUNT(*) AS n FROM deck_items')).toEqual([{ n: 3 }]);
    expect(lib.rows("SELECT kind FROM items WHERE term = 'gato'")).toEqual([{ kind: 'word' }]);
    expect(lib.rows('SELECT COUNT(*) AS n FROM cards WHERE item_id = ?', [item.id])).toEqual([{ n: 2 }]);
  });

  it('files a grammar point with its explanation and the example from the tutor', async () => {
    await add_suggested_grammar('es', {
      pattern: 'estar + adjective',
      name: '',
      explanation: 'States.',
      level: 'A2',
      example: 'Estoy cansado.',
    });
    vi.setSystemTime(NOW + 1);
    await add_suggested_grammar('es', {
      pattern: 'ir a + inf',
      name: 'Future',
      explanation: 'Plans.',
      level: '',
      example: '',
    });
    const points = await list_grammar('es');
    expect(points.map((p) => [p.pattern, p.name, p.explanation, p.level, p.examples])).toEqual([
      ['ir a + inf', 'Future', 'Plans.', null, []],
      ['estar + adjective', null, 'States.', 'A2', [{ text: 'Estoy cansado.', source: 'Tutor' }]],
    ]);
  });
});
