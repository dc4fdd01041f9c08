// The Lens's analysis tasks: a block's gloss, one word's analysis and a sentence's breakdown.
import { AiError, type AiJsonOptions, type WordToken } from './client';

export interface GlossResult {
  translation: string;
  tokens: WordToken[];
  sentences: { text: string; translation: string }[];
  [member: string]: unknown;
}

export interface WordAnalysis {
  lemma?: string;
  reading?: string;
  lemmaReading?: string;
  ipa?: string;
  pos?: string;
  gloss?: string;
  meanings?: string[];
  inContext?: string;
  form?: string;
  grammar?: string;
  table?: { title: string; rows: [string, string][] } | null;
  examples?: { t: string; r?: string; tr?: string }[];
  related?: { t: string; g?: string }[];
  register?: string;
  tip?: string;
  chars?: { c: string; m?: string; r?: string; parts?: string }[];
  forms?: string[];
  [member: string]: unknown;
}

export interface GrammarNote {
  pattern: string;
  name: string;
  explain: string;
  level: string;
}

export interface SentenceAnalysis {
  translation: string;
  literal: string;
  tokens: WordToken[];
  grammar: GrammarNote[];
  notes: string;
  idioms: { t: string; g: string }[];
  [member: string]: unknown;
}

/** Callers pass an abort signal and a partial-result callback; the task's own options come first. */
export type TaskOptions<T = unknown> = AiJsonOptions<T>;

// ---- Filled in with the tasks' prompts; the signatures stand. ----

export function gloss_text(_text: string, _lang: string, _options: TaskOptions<GlossResult> = {}): Promise<GlossResult> {
  return Promise.reject(new AiError('glossing is not wired yet'));
}

export function analyze_word(
  _word: string,
  _sentence: string,
  _lang: string,
  _options: TaskOptions<WordAnalysis> = {},
): Promise<WordAnalysis> {
  return Promise.reject(new AiError('word analysis is not wired yet'));
}

export function analyze_sentence(
  _sentence: string,
  _lang: string,
  _context: string | undefined,
  _options: { fragment?: boolean } & TaskOptions<SentenceAnalysis> = {},
): Promise<SentenceAnalysis> {
  return Promise.reject(new AiError('sentence analysis is not wired yet'));
}
