// The one road every AI feature of the pages takes: a request becomes one `ai_chat` call with its own
// id and channel, streams its text back, can be cancelled, is logged, and (for cached tasks) is paid
// for once. Prompts share the learner's language context and system message built here.
import { settings_now } from '../stores/settings';
import type { Settings } from '../stores/settings_defaults';
import { language_of, type Language } from './languages';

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

// ---- Filled in by the client's own work (streaming, JSON, cache, tokens); the signatures stand. ----

export function ai_request(_messages: ChatMessage[], _options: AiRequestOptions = {}): Promise<AiResult> {
  return Promise.reject(new AiError('AI requests are not wired yet'));
}

export function ai_request_json<T = unknown>(_messages: ChatMessage[], _options: AiJsonOptions<T> = {}): Promise<T> {
  return Promise.reject(new AiError('AI requests are not wired yet'));
}

export function ai_cached<T>(_prefix: string, _parts: unknown[], compute: () => Promise<T>): Promise<T> {
  return compute();
}

export function normalize_tokens(_list: unknown, _lang?: string): WordToken[] {
  return [];
}
