// The one road every AI feature of the pages takes: a request becomes one `ai_chat` call with its own
// id and channel, streams its text back, can be cancelled, is logged, and (for cached tasks) is paid
// for once. Prompts share the learner's language context and system message built here.
import { Allow, parse as parse_partial } from 'partial-json';
import { Channel } from '../bridge/channel';
import { native_error, NativeError, type CodedError } from '../bridge/errors';
import { NativeApi } from '../bridge/native_api';
import type { ChatEvent, ChatRequest } from '../bridge/native_types';
import { emit_native_to } from '../bridge/events';
import { in_shell, window_label } from '../bridge/shell';
import { text_hash } from '../db/hash';
import { new_id } from '../db/values';
import { ai_cache_get, ai_cache_put, log_ai_usage } from '../engine/moments';
import { settings_now } from '../stores/settings';
import type { Settings } from '../stores/settings_defaults';
import { language_of, type Language } from '../lib/languages';

export type { CodedError } from '../bridge/errors';

export interface ChatMessage {
  role: 'system' | 'user' | 'assistant' | 'tool';
  content: string;
  tool_calls?: ToolCall[];
  tool_call_id?: string;
}

export interface ToolCall {
  id: string;
  type: 'function';
  function: { name: string; arguments: string };
}

export interface AiRequestOptions {
  /** "fast", "smart", "vision", or "provider:model". */
  model?: string;
  temperature?: number;
  maxTokens?: number;
  json?: boolean;
  thinking?: boolean;
  schema?: unknown;
  tools?: unknown[];
  task?: string;
  signal?: AbortSignal;
  onDelta?: (chunk: string, text: string) => void;
}

export interface AiJsonOptions<T = unknown> extends AiRequestOptions {
  onPartial?: (value: T) => void;
}

export interface AiUsageCounts {
  prompt_tokens?: number;
  completion_tokens?: number;
  [key: string]: unknown;
}

export interface AiResult {
  text: string;
  provider: string;
  model: string;
  ms: number;
  usage?: AiUsageCounts;
  toolCalls?: ToolCall[];
}

export class AiError extends Error {
  readonly code?: string;
  constructor(message: string, code?: string) {
    super(message);
    this.name = 'AiError';
    this.code = code;
  }
}

export interface WordToken {
  t: string;
  r?: string;
  l?: string;
  g?: string;
  p?: string;
}

export interface AiContext {
  settings: Settings;
  target: Language;
  native: Language;
  explain: Language;
  level: string;
}

/** The sentence every JSON task adds to its system message. */
export const JSON_ONLY = 'Reply with a single JSON object only — no markdown, no commentary.';

/** The error a cancelled request fails with; callers show nothing for it. */
export function abort_error(): DOMException {
  return new DOMException('aborted', 'AbortError');
}

export function is_abort(error: unknown): boolean {
  return typeof error === 'object' && error !== null && (error as { name?: unknown }).name === 'AbortError';
}

export function ai_context(): AiContext {
  const settings = settings_now();
  const target = language_of(settings.targetLang);
  const native = language_of(settings.nativeLang);
  return {
    settings,
    target,
    native,
    explain: settings.ai?.explainIn === 'target' ? target : native,
    level: settings.level,
  };
}

export function system_message(extra = ''): ChatMessage {
  const { target, native, explain, level } = ai_context();
  const content =
    `You are Talvenix, an expert ${target.name} teacher built into a game overlay. ` +
    `The learner is a ${native.name} speaker at CEFR level ${level}. Write every explanation in ${explain.name}. ` +
    'Text often comes from video-game screens via OCR: it may contain recognition errors, UI labels, character ' +
    'names, stylized or archaic speech — interpret it sensibly. Be accurate, concise and practical. ' +
    extra;
  return { role: 'system', content: content.trim() };
}

/** The phrase naming the reading system prompts ask for, or nothing for languages read as written. */
export function reading_hint(code: string): string | undefined {
  switch (code) {
    case 'ja':
      return 'hiragana reading of words that contain kanji (empty string for kana-only words)';
    case 'zh-Hans':
    case 'zh-Hant':
      return 'pinyin with tone marks';
    case 'yue':
      return 'jyutping';
    case 'ko':
      return 'Revised Romanization';
    case 'th':
      return 'RTGS romanization';
  }
  return language_of(code).reading === 'transliteration' ? 'Latin transliteration' : undefined;
}

// ---- Requests ----

export const NOT_IN_APP = 'AI is only available inside the Talvenix app';

/** Partial JSON of a streaming reply is read at most this often. */
export const PARTIAL_PARSE_MS = 60;

/** The in-window event that asks the main window's sign-in prompt to show. */
export const ATTENTION_EVENT = 'vorn:attention';

/**
 * Hands a coded error the user must act on to the main window's sign-in prompt: the in-window event
 * here and, from the other windows, the attention event to `main`. Only `signed_out` is acted on.
 */
export function route_attention(coded: CodedError): void {
  if (coded.code !== 'signed_out') return;
  const detail = { code: coded.code, message: coded.message };
  window.dispatchEvent(new CustomEvent(ATTENTION_EVENT, { detail }));
  if (in_shell() && window_label() !== 'main') emit_native_to('main', 'attention', detail).catch(() => {});
}

/** The error for a failure of the native side; a coded one keeps its code and is routed. */
function ai_error(failure: NativeError): AiError {
  if (failure.code !== undefined) route_attention({ code: failure.code, message: failure.reason });
  return new AiError(failure.reason, failure.code);
}

function count(value: unknown): number | undefined {
  return typeof value === 'number' && Number.isFinite(value) ? value : undefined;
}

/** The request as the native side takes it: members in this order, absent ones left out. */
function chat_request(id: string, messages: ChatMessage[], options: AiRequestOptions): ChatRequest {
  const members: [string, unknown][] = [
    ['id', id],
    ['model', options.model ?? 'fast'],
    ['messages', messages],
    ['temperature', options.temperature ?? 0.3],
    ['maxTokens', options.maxTokens],
    ['json', options.json],
    ['thinking', options.thinking],
    ['schema', options.schema],
    ['tools', options.tools],
    ['task', options.task],
  ];
  return Object.fromEntries(members.filter(([, value]) => value !== undefined)) as unknown as ChatRequest;
}

/**
 * One model call: streams the reply's text to `onDelta` and resolves with the whole reply. Settles
 * once, by the first of the reply's end, its error, the command's failure or the caller's abort;
 * whatever arrives later is dropped. A cancelled call fails with the abort error and costs nothing
 * more; every finished call leaves one usage row.
 */
export function ai_request(messages: ChatMessage[], options: AiRequestOptions = {}): Promise<AiResult> {
  if (!in_shell()) return Promise.reject(new AiError(NOT_IN_APP));
  const { signal, onDelta } = options;
  if (signal?.aborted) return Promise.reject(abort_error());

  return new Promise<AiResult>((resolve, reject) => {
    const id = new_id();
    let text = '';
    let settled = false;

    const settle = (finish: () => void) => {
      if (settled) return;
      settled = true;
      signal?.removeEventListener('abort', on_abort);
      channel.close();
      finish();
    };
    const on_abort = () => {
      NativeApi.aiCancel(id).catch(() => {});
      settle(() => reject(abort_error()));
    };

    const channel = new Channel<ChatEvent>((event) => {
      if (settled) return;
      switch (event.type) {
        case 'delta':
          text += event.text;
          onDelta?.(event.text, text);
          return;
        case 'done': {
          const usage = (event.usage ?? undefined) as AiUsageCounts | undefined;
          log_ai_usage({
            task: options.task ?? null,
            provider: event.provider,
            model: event.model,
            promptTokens: count(usage?.prompt_tokens),
            completionTokens: count(usage?.completion_tokens),
            ms: event.ms,
          }).catch(() => {});
          const result: AiResult = {
            text: event.text || text,
            provider: event.provider,
            model: event.model,
            ms: event.ms,
          };
          if (usage) result.usage = usage;
          if (event.toolCalls) result.toolCalls = event.toolCalls as ToolCall[];
          settle(() => resolve(result));
          return;
        }
        case 'error':
          settle(() => reject(ai_error(new NativeError(event.message))));
          return;
      }
    });

    signal?.addEventListener('abort', on_abort, { once: true });
    NativeApi.aiChat(chat_request(id, messages, options), channel).catch((failure: unknown) =>
      settle(() => reject(ai_error(native_error(failure)))),
    );
  });
}

// ---- JSON replies ----

const FIRST_BRACKET = /[[{]/;
const OPENING_FENCE = /^```(?:json)?\s*/i;
const FENCED_BLOCK = /```(?:json)?\s*([\s\S]*?)```/i;

function is_structured(value: unknown): value is object {
  return typeof value === 'object' && value !== null;
}

/** What the lenient parser reads of a reply still streaming: an object or array, or nothing. */
export function read_partial_json(text: string): unknown {
  const body = partial_body(text);
  return body === undefined ? undefined : lenient_structure(body);
}

/** The reply from its first bracket on, past an opening fence; nothing before a bracket came. */
function partial_body(text: string): string | undefined {
  const body = text.trimStart().replace(OPENING_FENCE, '');
  const start = body.search(FIRST_BRACKET);
  return start < 0 ? undefined : body.slice(start);
}

function lenient_structure(body: string): unknown {
  try {
    const value: unknown = parse_partial(body, Allow.ALL);
    return is_structured(value) ? value : undefined;
  } catch {
    return undefined;
  }
}

/**
 * Reads a streaming reply as the lenient parser does, at a fraction of its cost on long replies: the
 * text only grows, so the strings and brackets left open are tracked across reads (each read scans
 * only what came since), and the native parser reads the text with them closed. A member cut in its
 * key is dropped, as the lenient parser drops it; any other cut the native parser cannot read (inside
 * a literal, a number or an escape) goes to the lenient parser.
 */
export class PartialJsonReader {
  #scanned = '';
  #open: string[] = [];
  #in_string = false;
  #escaped = false;
  /** Where the text last stood between members: just after a bracket or a comma. */
  #boundary = 0;

  read(text: string): unknown {
    const body = partial_body(text);
    if (body === undefined) return undefined;
    if (!body.startsWith(this.#scanned)) this.#reset();
    this.#scan(body, this.#scanned.length);
    this.#scanned = body;
    const closers = this.#open.toReversed().join('');
    const end = body.trimEnd();
    // White space goes even inside a string (the lenient parser trims its input), and a trailing
    // comma too, as nothing follows it.
    const whole = this.#in_string ? `${end}"${closers}` : without_comma(end) + closers;
    const value = native_structure(whole);
    if (value !== undefined) return value;
    const tail = body.slice(this.#boundary);
    if (this.#open.at(-1) === '}' && CUT_KEY.test(tail)) {
      return (
        native_structure(without_comma(body.slice(0, this.#boundary).trimEnd()) + closers) ?? lenient_structure(body)
      );
    }
    return lenient_structure(body);
  }

  #reset(): void {
    this.#scanned = '';
    this.#open = [];
    this.#in_string = false;
    this.#escaped = false;
    this.#boundary = 0;
  }

  #scan(body: string, from: number): void {
    for (let i = from; i < body.length; i++) {
      const c = body[i];
      if (this.#in_string) {
        if (this.#escaped) this.#escaped = false;
        else if (c === '\\') this.#escaped = true;
        else if (c === '"') this.#in_string = false;
        continue;
      }
      if (c === '"') {
        this.#in_string = true;
        continue;
      }
      if (c === '{') this.#open.push('}');
      else if (c === '[') this.#open.push(']');
      else if (c === '}' || c === ']') this.#open.pop();
      else if (c !== ',') continue;
      this.#boundary = i + 1;
    }
  }
}

/** A member's key, whole or cut, maybe with its colon, and no value yet. */
const CUT_KEY = /^\s*"(?:[^"\\]|\\.)*(?:"\s*:?)?\s*$/;

function without_comma(text: string): string {
  return text.endsWith(',') ? text.slice(0, -1) : text;
}

function native_structure(text: string): unknown {
  try {
    const value: unknown = JSON.parse(text);
    return is_structured(value) ? value : undefined;
  } catch {
    return undefined;
  }
}

/**
 * The value of a finished reply: the first fenced block's content when there is one, from its first
 * bracket on; strict JSON first, then the lenient reading of a reply cut short. Throws when neither
 * reads it.
 */
export function parse_reply_json(text: string): unknown {
  let body = text.trim();
  const fenced = FENCED_BLOCK.exec(body);
  if (fenced) body = fenced[1].trim();
  const start = body.search(FIRST_BRACKET);
  if (start > 0) body = body.slice(start);
  try {
    return JSON.parse(body);
  } catch {
    return parse_partial(body, Allow.ALL);
  }
}

/**
 * A model call whose reply is one JSON value. With `onPartial`, the value is also read while it
 * streams: at once for the first piece, then at most every 60 ms, and once more with the final value.
 */
export async function ai_request_json<T = unknown>(
  messages: ChatMessage[],
  options: AiJsonOptions<T> = {},
): Promise<T> {
  const { onPartial, onDelta: _ignored, ...rest } = options;
  if (!onPartial) return parse_reply_json((await ai_request(messages, { ...rest, json: true })).text) as T;

  const reader = new PartialJsonReader();
  let latest = '';
  let last_parse = -Infinity;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const parse_now = () => {
    if (timer !== undefined) clearTimeout(timer);
    timer = undefined;
    last_parse = Date.now();
    const value = reader.read(latest);
    if (value !== undefined) onPartial(value as T);
  };
  const onDelta = (_chunk: string, text: string) => {
    latest = text;
    const waited = Date.now() - last_parse;
    if (waited > PARTIAL_PARSE_MS) parse_now();
    else if (timer === undefined) timer = setTimeout(parse_now, PARTIAL_PARSE_MS - waited);
  };

  let reply: AiResult;
  try {
    reply = await ai_request(messages, { ...rest, json: true, onDelta });
  } finally {
    if (timer !== undefined) clearTimeout(timer);
  }
  const value = parse_reply_json(reply.text);
  if (is_structured(value)) onPartial(value as T);
  return value as T;
}

// ---- Cache ----

/** The row key of a task's result: its prefix and a hash of the key parts' JSON text. */
export function ai_cache_key(prefix: string, parts: unknown[]): string {
  return `${prefix}:${text_hash(JSON.stringify(parts))}`;
}

async function cached_value(key: string): Promise<unknown> {
  try {
    return await ai_cache_get(key);
  } catch {
    return undefined;
  }
}

/**
 * A task's result paid for once: a stored value (whatever it is, `null` and `false` included) is
 * answered as it is; otherwise `compute` runs and its value is stored in the background. An
 * unreadable cache only costs a new call.
 */
export async function ai_cached<T>(prefix: string, parts: unknown[], compute: () => Promise<T>): Promise<T> {
  const key = ai_cache_key(prefix, parts);
  const hit = await cached_value(key);
  if (hit !== undefined) return hit as T;
  const value = await compute();
  ai_cache_put(key, prefix, value).catch(() => {});
  return value;
}

// ---- Word tokens ----

const TOKEN_FIELDS = {
  t: ['t', 'text', 'surface', 'word', 'token', 'w'],
  r: ['r', 'reading', 'furigana', 'pinyin', 'romanization'],
  l: ['l', 'lemma', 'base', 'dictionary', 'dict'],
  g: ['g', 'gloss', 'meaning', 'translation', 'en'],
  p: ['p', 'pos', 'partOfSpeech', 'part_of_speech'],
} as const;

const KANA_ONLY = /^[\p{Script=Hiragana}\p{Script=Katakana}ー・\s]+$/u;

function first_text(entry: Record<string, unknown>, keys: readonly string[]): string | undefined {
  for (const key of keys) if (typeof entry[key] === 'string') return entry[key];
  return undefined;
}

function keeps_reading(reading: string, lang: string | undefined): boolean {
  if (reading.trim() === '') return false;
  return lang !== 'ja' || KANA_ONLY.test(reading.trim());
}

/**
 * The word tokens of a model's list, whatever names it gave the fields; tokens without text are
 * dropped, and a Japanese reading only counts when it is written in kana.
 */
export function normalize_tokens(list: unknown, lang?: string): WordToken[] {
  if (!Array.isArray(list)) return [];
  const tokens: WordToken[] = [];
  for (const entry of list) {
    if (!is_structured(entry)) continue;
    const fields = entry as Record<string, unknown>;
    const t = first_text(fields, TOKEN_FIELDS.t);
    if (!t) continue;
    const token: WordToken = { t };
    const r = first_text(fields, TOKEN_FIELDS.r);
    if (r !== undefined && keeps_reading(r, lang)) token.r = r;
    for (const field of ['l', 'g', 'p'] as const) {
      const value = first_text(fields, TOKEN_FIELDS[field]);
      if (value !== undefined) token[field] = value;
    }
    tokens.push(token);
  }
  return tokens;
}
