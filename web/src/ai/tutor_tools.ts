// The tutor's look at the learner's own data: four function tools the model may call for up to three
// rounds before it must answer, and the study cards picked out of each reply.
import { error_message } from '../bridge/errors';
import { find_or_create_deck } from '../engine/decks';
import { grammar_key, list_grammar, upsert_grammar_points } from '../engine/grammar';
import { find_item, list_items, ITEM_STATUSES, type Item, type ItemStatus } from '../engine/items';
import { add_word } from '../engine/words';
import { due_words_of, missed_in_games, missed_in_reviews } from '../engine/study_history';
import { track_event } from '../engine/usage';
import {
  ai_request,
  ai_request_json,
  type AiRequestOptions,
  type AiResult,
  type ChatMessage,
  type ToolCall,
} from './client';
import { language_of } from '../lib/languages';

const LIMIT = { type: 'integer', description: 'How many to return (default 15, at most 40)' };

function tool(name: string, description: string, properties: Record<string, unknown>) {
  return {
    type: 'function',
    function: { name, description, parameters: { type: 'object', properties, required: [] } },
  };
}

export const tutor_tools = [
  tool(
    'due_words',
    'Words and phrases the learner should review now (spaced repetition), most overdue first, with how many are due in total.',
    { limit: LIMIT },
  ),
  tool(
    'recent_mistakes',
    "Words the learner recently got wrong: reviews graded 'Again' and in-game encounter quizzes answered wrong (with the wrong answer when they typed one).",
    { days: { type: 'integer', description: 'How far back to look (default 14)' }, limit: LIMIT },
  ),
  tool(
    'search_library',
    "Search the learner's saved words and phrases by term or meaning. Shows whether each is being learned, known, new or ignored, with the sentence it was saved from. Use it to check whether the learner has met a word before.",
    {
      query: { type: 'string', description: 'Part of a word, phrase or meaning' },
      status: { type: 'string', enum: ['learning', 'known', 'new', 'ignored'] },
      limit: LIMIT,
    },
  ),
  tool(
    'grammar',
    'Grammar points the learner has met in games, lessons and the Lens: pattern, name, level, status, how often seen and an example.',
    {
      query: { type: 'string', description: 'Filter by pattern or name' },
      status: { type: 'string', enum: ['new', 'learning', 'known'] },
      limit: LIMIT,
    },
  ),
];

/** What the tutor page says it is looking at ("Looking at your library"). */
export const tool_labels: Readonly<Record<string, string>> = {
  due_words: 'your due words',
  recent_mistakes: 'your recent mistakes',
  search_library: 'your library',
  grammar: 'your grammar notes',
};

export function tool_label(name: string): string {
  return Object.hasOwn(tool_labels, name) ? tool_labels[name] : name;
}

/**
 * A count the model asked for, as a whole number from 1 to `max`. Model output never reaches the SQL
 * text: statements put only this integer into their LIMIT.
 */
export function clamp_count(value: unknown, fallback: number, max = 40): number {
  let n: number;
  if (typeof value === 'number') n = value;
  else if (typeof value === 'string') n = value === '' ? 0 : Number(value);
  else if (value === null || value === false) n = 0;
  else if (value === true) n = 1;
  else n = Number.NaN;
  if (!Number.isFinite(n)) n = fallback;
  return Math.min(max, Math.max(1, Math.floor(n + 0.5)));
}

const DAY_MS = 86_400_000;
type Args = Record<string, unknown>;
type ToolResult = Record<string, unknown>;

/** Members left out when they hold nothing, so the model is not handed empty fields. */
function unless_empty(name: string, value: unknown): Record<string, unknown> {
  return value === null || value === undefined || value === '' ? {} : { [name]: value };
}

function text_arg(args: Args, name: string): string {
  const value = args[name];
  return typeof value === 'string' ? value.trim() : '';
}

async function due_words(args: Args, lang: string): Promise<ToolResult> {
  const n = clamp_count(args.limit, 15);
  const now = Date.now();
  const { words, total } = await due_words_of(lang, now, n);
  return {
    due_now: total,
    words: words.map((w) => ({
      term: w.term,
      ...unless_empty('reading', w.reading),
      meaning: w.meaning ?? '',
      overdue_days: Math.floor((now - w.due) / DAY_MS),
      lapses: w.lapses,
    })),
  };
}

async function recent_mistakes(args: Args, lang: string): Promise<ToolResult> {
  const now = Date.now();
  const since = now - clamp_count(args.days, 14, 90) * DAY_MS;
  const n = clamp_count(args.limit, 15);
  const reviews = await missed_in_reviews(lang, since, n);
  const games = await missed_in_games(lang, since, n);
  return {
    in_reviews: reviews.map((r) => ({
      term: r.term,
      meaning: r.meaning ?? '',
      times_forgotten: r.misses,
      days_ago: Math.floor((now - r.last) / DAY_MS),
    })),
    in_games: games.map((g) => ({
      term: g.term,
      meaning: g.meaning ?? '',
      ...unless_empty('their_answer', g.answer),
      ...unless_empty('game', g.source),
      days_ago: Math.floor((now - g.at) / DAY_MS),
    })),
  };
}

async function search_library(args: Args, lang: string): Promise<ToolResult> {
  const status = text_arg(args, 'status');
  const query = text_arg(args, 'query');
  const items = await list_items(
    {
      lang,
      ...((ITEM_STATUSES as readonly string[]).includes(status) ? { status: status as ItemStatus } : {}),
      ...(query ? { search: query } : {}),
    },
    'newest',
    clamp_count(args.limit, 15),
  );
  return {
    found: items.length,
    items: items.map((item) => ({
      term: item.term,
      ...unless_empty('reading', item.reading),
      meaning: item.meaning,
      status: item.status,
      kind: item.kind,
      ...unless_empty('saved_from', item.context),
    })),
  };
}

async function grammar(args: Args, lang: string): Promise<ToolResult> {
  const query = text_arg(args, 'query').toLowerCase();
  const status = text_arg(args, 'status');
  const all = await list_grammar(lang);
  const points = all
    .filter(
      (p) =>
        (!query || p.pattern.toLowerCase().includes(query) || (p.name ?? '').toLowerCase().includes(query)) &&
        (!status || p.status === status),
    )
    .slice(0, clamp_count(args.limit, 15));
  return {
    total_known_points: all.length,
    points: points.map((p) => ({
      pattern: p.pattern,
      ...unless_empty('name', p.name),
      ...unless_empty('level', p.level),
      status: p.status,
      times_seen: p.seen,
      ...unless_empty('example', p.examples[0]?.text),
    })),
  };
}

const TOOLS: Record<string, (args: Args, lang: string) => Promise<ToolResult>> = {
  due_words,
  recent_mistakes,
  search_library,
  grammar,
};

function tool_args(text: unknown): Args {
  try {
    const value: unknown = JSON.parse(typeof text === 'string' && text !== '' ? text : '{}');
    return value && typeof value === 'object' && !Array.isArray(value) ? (value as Args) : {};
  } catch {
    return {};
  }
}

/** Runs one call of the model over the library; every failure becomes an answer the model can read. */
export async function run_tool(call: ToolCall, lang: string): Promise<ToolResult> {
  const name = call.function?.name;
  if (!Object.hasOwn(TOOLS, name)) return { error: `No tool named ${name}` };
  try {
    return await TOOLS[name](tool_args(call.function.arguments), lang);
  } catch (error) {
    return { error: error_message(error) };
  }
}

export interface ToolLoopOptions extends AiRequestOptions {
  onTool?: (name: string) => void;
}

export interface ToolLoopResult extends AiResult {
  /** Tools called, in call order, repeats included. */
  toolsUsed: string[];
}

/** Requests per tutor turn; the last one offers no tools, so the model must answer in text. */
export const TOOL_LOOP_REQUESTS = 4;

/**
 * One tutor turn: the model may call tools, whose results go back to it, before it answers. Text it
 * writes around its tool calls streams as one reply, in separate paragraphs.
 */
export async function tutor_tool_loop(
  messages: readonly ChatMessage[],
  lang: string,
  options: ToolLoopOptions = {},
): Promise<ToolLoopResult> {
  const { onTool, onDelta, tools: _ignored, ...request } = options;
  const history = [...messages];
  const used: string[] = [];
  let streamed = '';
  const on_chunk = (chunk: string) => {
    streamed += chunk;
    onDelta?.(chunk, streamed);
  };

  for (let round = 0; ; round++) {
    const last = round === TOOL_LOOP_REQUESTS - 1;
    const result = await ai_request(
      history,
      last ? { ...request, onDelta: on_chunk } : { ...request, tools: tutor_tools, onDelta: on_chunk },
    );
    const calls = result.toolCalls ?? [];
    if (last || calls.length === 0) return { ...result, text: streamed || result.text, toolsUsed: used };

    history.push({ role: 'assistant', content: result.text, tool_calls: calls });
    for (const call of calls) {
      const name = call.function?.name;
      onTool?.(name);
      used.push(name);
      track_event('tutor_tool', { name });
      const answer = await run_tool(call, lang);
      history.push({ role: 'tool', content: JSON.stringify(answer), tool_call_id: call.id });
    }
    if (streamed.trim() !== '' && !streamed.endsWith('\n')) on_chunk('\n\n');
  }
}

export interface SuggestedWord {
  term: string;
  meaning: string;
  pos: string;
  example: string;
}

export interface SuggestedGrammar {
  pattern: string;
  name: string;
  explanation: string;
  level: string;
  example: string;
}

export interface Suggestion {
  words: SuggestedWord[];
  grammar: SuggestedGrammar[];
}

const string_schema = { type: 'string' };

function strict_object(names: readonly string[]) {
  return {
    type: 'object',
    additionalProperties: false,
    required: [...names],
    properties: Object.fromEntries(names.map((name) => [name, string_schema])),
  };
}

export const suggestion_schema = {
  type: 'object',
  additionalProperties: false,
  required: ['words', 'grammar'],
  properties: {
    words: { type: 'array', items: strict_object(['term', 'meaning', 'pos', 'example']) },
    grammar: { type: 'array', items: strict_object(['pattern', 'name', 'explanation', 'level', 'example']) },
  },
};

export const SUGGESTED_WORDS = 6;
export const SUGGESTED_POINTS = 2;

function entries_with<T>(list: unknown, needed: readonly string[], max: number): T[] {
  if (!Array.isArray(list)) return [];
  return list
    .filter(
      (entry): entry is T =>
        !!entry &&
        typeof entry === 'object' &&
        needed.every((name) => {
          const value = (entry as Record<string, unknown>)[name];
          return typeof value === 'string' && value.trim() !== '';
        }),
    )
    .slice(0, max);
}

/** The words and grammar a tutor reply taught, offered as study cards under it. */
export async function suggest_study_items(
  reply: string,
  learner: string,
  lang: string,
  native_lang: string,
  level: string,
): Promise<Suggestion> {
  const language = language_of(lang).name;
  const native = language_of(native_lang).name;
  const system =
    `You pick study items out of a language tutor's reply for a ${language} learner (level ${level}) who speaks ${native}.\n` +
    'List only what the reply explicitly teaches or highlights: vocabulary lists, corrected words, new words given ' +
    'with a translation, and grammar it explains.\n' +
    `- words: at most 6, in ${language}, dictionary form (a short fixed phrase is fine). meaning: short, in ${native}. ` +
    `pos: part of speech in English. example: a short ${language} sentence using it, from the reply or the learner's ` +
    'message when possible.\n' +
    '- grammar: at most 2 points the reply actually explains. pattern: the form as learners write it (e.g. "estar + ' +
    `adjective"). name: short, in ${native}. explanation: one sentence in ${native}. level: CEFR. example: a ${language} sentence.\n` +
    'Skip trivial words (articles, pronouns, greetings the learner clearly knows) and anything not in ' +
    `${language}. Return empty lists when the reply teaches nothing new.`;
  const value = await ai_request_json<Record<string, unknown>>(
    [
      { role: 'system', content: system },
      { role: 'user', content: `Learner wrote:\n${learner}\n\nTutor replied:\n${reply}` },
    ],
    { model: 'fast', temperature: 0.1, maxTokens: 900, task: 'tutor_suggest', schema: suggestion_schema },
  );
  const reply_object = value && typeof value === 'object' ? value : {};
  return {
    words: entries_with<SuggestedWord>(reply_object.words, ['term', 'meaning'], SUGGESTED_WORDS),
    grammar: entries_with<SuggestedGrammar>(reply_object.grammar, ['pattern', 'explanation'], SUGGESTED_POINTS),
  };
}

async function saved_word(lang: string, term: string): Promise<Item | undefined> {
  try {
    return (await find_item(lang, term, 'word')) ?? (await find_item(lang, term, 'phrase'));
  } catch {
    return undefined;
  }
}

export interface SuggestionState {
  words: (Item | undefined)[];
  grammar: boolean[];
}

/** Which of the suggested cards the learner already has. */
export async function suggestion_state(lang: string, suggestion: Suggestion): Promise<SuggestionState> {
  const words = await Promise.all(suggestion.words.map((word) => saved_word(lang, word.term)));
  const keys = new Set((await list_grammar(lang)).map((point) => point.key));
  return { words, grammar: suggestion.grammar.map((point) => keys.has(grammar_key(point.pattern, lang))) };
}

/** Saves a suggested word for review in the deck "Tutor"; a saved phrase stays a phrase. */
export async function add_suggested_word(lang: string, word: SuggestedWord): Promise<Item> {
  const deck = await find_or_create_deck('Tutor', lang, 'custom', '🎓');
  const term = word.term.trim();
  const existing = await saved_word(lang, term);
  const { item } = await add_word({
    lang,
    kind: existing?.kind ?? (term.includes(' ') ? 'phrase' : 'word'),
    term,
    pos: word.pos || null,
    meaning: word.meaning.trim(),
    status: 'learning',
    context: word.example || null,
    source: 'Tutor',
    deckIds: [deck],
    gameDeck: false,
  });
  track_event('tutor_suggest_add', { kind: 'word' });
  return item;
}

/** Files a suggested point in the grammar notebook, with its example. */
export async function add_suggested_grammar(lang: string, point: SuggestedGrammar): Promise<void> {
  await upsert_grammar_points(
    lang,
    [
      {
        pattern: point.pattern,
        name: point.name || undefined,
        explanation: point.explanation,
        level: point.level || undefined,
      },
    ],
    point.example ? { text: point.example, source: 'Tutor' } : undefined,
  );
  track_event('tutor_suggest_add', { kind: 'grammar' });
}
