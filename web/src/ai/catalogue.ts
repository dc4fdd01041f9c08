// Every AI task the pages run, in one table: which model tier answers it, how it is sampled, how long
// the reply may be, whether it comes back as JSON or as streamed text, and how its results are cached.
// A task builds a plan from its row (messages, options, cache key) and runs it through the client.
import {
  ai_cached,
  ai_request,
  ai_request_json,
  system_message,
  JSON_ONLY,
  type AiJsonOptions,
  type AiRequestOptions,
  type ChatMessage,
} from './client';

export type ReplyForm = 'json' | 'json+schema' | 'markdown' | 'markdown+tools' | 'text';

export interface CatalogueRow {
  /** Sent as the request's `task`. */
  task: string;
  tier: 'fast' | 'smart';
  temperature: number;
  /** The reply's token limit; for the deck generator the cap of its per-item limit. */
  maxTokens: number;
  reply: ReplyForm;
  /** Cache prefix; a changed prompt takes the next version. Uncached tasks have none. */
  prefix?: string;
  /** Names of the cache key's parts, in the order they are hashed. */
  key?: readonly string[];
}

export const CATALOGUE = {
  gloss_text: {
    task: 'gloss',
    tier: 'fast',
    temperature: 0.1,
    maxTokens: 3600,
    reply: 'json+schema',
    prefix: 'gloss.v4',
    key: ['lang', 'native', 'level', 'text', 'tokens'],
  },
  analyze_word: {
    task: 'word',
    tier: 'fast',
    temperature: 0.2,
    maxTokens: 1800,
    reply: 'json',
    prefix: 'word.v2',
    key: ['lang', 'native', 'level', 'word', 'sentence'],
  },
  analyze_sentence: {
    task: 'sentence',
    tier: 'fast',
    temperature: 0.2,
    maxTokens: 3000,
    reply: 'json+schema',
    prefix: 'sentence.v4',
    key: ['lang', 'native', 'level', 'sentence', 'context', 'phrase'],
  },
  translate_text: {
    task: 'translate',
    tier: 'fast',
    temperature: 0.3,
    maxTokens: 1600,
    reply: 'json',
    prefix: 'translate.v1',
    key: ['text', 'into', 'native'],
  },
  translator_words: {
    task: 'translate',
    tier: 'fast',
    temperature: 0.2,
    maxTokens: 700,
    reply: 'json',
    prefix: 'translator.words.v1',
    key: ['lang', 'native', 'level', 'text'],
  },
  generate_deck: { task: 'deck', tier: 'smart', temperature: 0.6, maxTokens: 12000, reply: 'json' },
  lesson_sentences: {
    task: 'lesson',
    tier: 'fast',
    temperature: 0.5,
    maxTokens: 2600,
    reply: 'json',
    prefix: 'lesson.v1',
    key: ['lang', 'native', 'level', 'terms'],
  },
  grade_answer: {
    task: 'grade',
    tier: 'fast',
    temperature: 0,
    maxTokens: 200,
    reply: 'json',
    prefix: 'grade.v1',
    key: ['prompt', 'reference', 'answer', 'direction'],
  },
  score_speaking: { task: 'speaking', tier: 'fast', temperature: 0.2, maxTokens: 600, reply: 'json' },
  journal_recap: { task: 'journal', tier: 'smart', temperature: 0.5, maxTokens: 3000, reply: 'json' },
  explain_grammar: { task: 'grammar', tier: 'fast', temperature: 0.4, maxTokens: 1400, reply: 'markdown' },
  sample_scene_text: { task: 'sample', tier: 'fast', temperature: 0.3, maxTokens: 600, reply: 'json' },
  tutor_chat: { task: 'tutor', tier: 'smart', temperature: 0.5, maxTokens: 1600, reply: 'markdown+tools' },
  scene_chat: { task: 'scene', tier: 'fast', temperature: 0.4, maxTokens: 1500, reply: 'markdown' },
  roleplay_chat: { task: 'roleplay', tier: 'fast', temperature: 0.8, maxTokens: 600, reply: 'text' },
  suggest_roleplay: { task: 'roleplay', tier: 'fast', temperature: 0.7, maxTokens: 300, reply: 'json' },
  suggest_study_items: {
    task: 'tutor_suggest',
    tier: 'fast',
    temperature: 0.1,
    maxTokens: 900,
    reply: 'json+schema',
  },
} as const satisfies Record<string, CatalogueRow>;

export type TaskName = keyof typeof CATALOGUE;

/** One request of a task, ready to run: what is sent, with which options, and where it is cached. */
export interface TaskPlan {
  messages: ChatMessage[];
  options: AiRequestOptions;
  cache?: { prefix: string; parts: unknown[] };
}

/** The options a row gives every request of its task. */
export function row_options(row: CatalogueRow): AiRequestOptions {
  return { model: row.tier, temperature: row.temperature, maxTokens: row.maxTokens, task: row.task };
}

/** The key parts of a cached row, taken from the named values in the row's order. */
export function key_parts(row: CatalogueRow, values: Record<string, unknown>): unknown[] {
  return (row.key ?? []).map((name) => {
    if (!(name in values)) throw new Error(`the ${row.task} task has no key part "${name}"`);
    return values[name];
  });
}

/**
 * A task's plan: the row's options with the task's own extras (a schema, a computed limit), and the
 * cache key when the row is cached.
 */
export function plan_task(
  row: CatalogueRow,
  messages: ChatMessage[],
  extra: AiRequestOptions = {},
  key: Record<string, unknown> = {},
): TaskPlan {
  const plan: TaskPlan = { messages, options: { ...row_options(row), ...extra } };
  if (row.prefix) plan.cache = { prefix: row.prefix, parts: key_parts(row, key) };
  return plan;
}

/** The system message of every JSON task. */
export function json_system(): ChatMessage {
  return system_message(JSON_ONLY);
}

/**
 * Runs a JSON task: the caller's options come after the task's own, so they may override them; the
 * reply goes through `finish` before it is cached, so the cache holds what callers receive.
 */
export function run_json<R, T = R>(
  plan: TaskPlan,
  caller: AiJsonOptions<R> = {},
  finish: (reply: R) => T = (reply) => reply as unknown as T,
): Promise<T> {
  const compute = async () => finish(await ai_request_json<R>(plan.messages, { ...plan.options, ...caller }));
  return plan.cache ? ai_cached(plan.cache.prefix, plan.cache.parts, compute) : compute();
}

/** Runs a streamed task and resolves with the whole reply text. */
export async function run_stream(plan: TaskPlan, caller: AiRequestOptions = {}): Promise<string> {
  const result = await ai_request(plan.messages, { ...plan.options, ...caller });
  return result.text;
}

/** The members of a parsed reply; anything but an object has none. */
export function reply_members(reply: unknown): Record<string, unknown> {
  return typeof reply === 'object' && reply !== null && !Array.isArray(reply) ? (reply as Record<string, unknown>) : {};
}
