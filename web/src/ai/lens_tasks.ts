// The Lens's analysis tasks: a block's gloss, one word's analysis and a sentence's breakdown.
import { ai_context, normalize_tokens, reading_hint, type AiJsonOptions, type WordToken } from './client';
import { CATALOGUE, json_system, plan_task, reply_members, run_json, type TaskPlan } from './catalogue';
import { language_of, uses_ideographs } from '../lib/languages';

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

/** Blocks up to this many UTF-16 code units are split into glossed tokens; longer ones only translated. */
export const GLOSS_TOKEN_LIMIT = 520;
/** How much of the surrounding text a sentence's prompt carries (the cache key keeps it whole). */
export const SENTENCE_CONTEXT_LIMIT = 600;

// ---- Reply schemas: every property required, in property order, nothing else allowed ----

const STRING = { type: 'string' } as const;

function object_schema(properties: Record<string, unknown>) {
  return { type: 'object', properties, required: Object.keys(properties), additionalProperties: false };
}

function array_of(items: unknown) {
  return { type: 'array', items };
}

export function token_schema(with_reading: boolean, with_pos: boolean) {
  return object_schema({
    t: STRING,
    l: STRING,
    ...(with_reading ? { r: STRING } : {}),
    g: STRING,
    ...(with_pos ? { p: STRING } : {}),
  });
}

export function gloss_schema(tokens_asked: boolean, with_reading: boolean) {
  return object_schema({
    translation: STRING,
    tokens: tokens_asked ? array_of(token_schema(with_reading, false)) : { type: 'array', maxItems: 0, items: STRING },
    sentences: array_of(object_schema({ text: STRING, translation: STRING })),
  });
}

export function sentence_schema(with_reading: boolean) {
  return object_schema({
    translation: STRING,
    literal: STRING,
    tokens: array_of(token_schema(with_reading, true)),
    grammar: array_of(object_schema({ pattern: STRING, name: STRING, explain: STRING, level: STRING })),
    notes: STRING,
    idioms: array_of(object_schema({ t: STRING, g: STRING })),
  });
}

// ---- Plans: what each task sends for its arguments and the current settings ----
// Prompt texts escape every double quote, so the JSON they describe reads the same in every string form.

/** Languages whose learners' dictionaries split off particles and auxiliaries. */
const PARTICLE_SPLIT = new Set(['ja', 'zh-Hans', 'zh-Hant', 'yue', 'ko']);

/** The learner's side of every Lens key: their own language and level. */
function learner() {
  const ctx = ai_context();
  return { native: ctx.native.name, native_code: ctx.settings.nativeLang, level: ctx.level };
}

export function gloss_plan(text: string, lang: string): TaskPlan {
  const { native, native_code, level } = learner();
  const language = language_of(lang).name;
  const hint = reading_hint(lang);
  const tokens = text.length <= GLOSS_TOKEN_LIMIT;
  const split = PARTICLE_SPLIT.has(lang)
    ? 'separate particles and auxiliaries, keep set expressions together'
    : 'split clitics/contractions when they are separate words';
  const user =
    `${language} text from a game screen:\n<<<\n${text}\n>>>\n\n` +
    `Return JSON {\"translation\": natural ${native} translation of the whole text, ` +
    (tokens
      ? `\"tokens\": [{\"t\": word exactly as written in the text, \"l\": dictionary form, ` +
        (hint ? `\"r\": ${hint} of the word exactly as written (e.g. 来て → きて), ` : '') +
        `\"g\": 1-4 word ${native} gloss fitting this context}], `
      : `\"tokens\": [], `) +
    `\"sentences\": [{\"text\": original sentence, \"translation\": ${native}}]}.` +
    (tokens
      ? `\nTokens follow the text in order, one per word as a learner's dictionary would split it (${split}); ` +
        'skip punctuation, numbers and spaces.'
      : '');
  return plan_task(
    CATALOGUE.gloss_text,
    [json_system(), { role: 'user', content: user }],
    { schema: gloss_schema(tokens, hint !== undefined) },
    { lang, native: native_code, level, text, tokens },
  );
}

export function word_plan(word: string, sentence: string, lang: string): TaskPlan {
  const { native, native_code, level } = learner();
  const row = language_of(lang);
  const language = row.name;
  const hint = reading_hint(lang);
  const ideographic = uses_ideographs(lang); // a character breakdown and no IPA
  const user =
    `Analyze the ${language} word «${word}» as used in: «${sentence}».\nReturn JSON with keys:\n\"lemma\": dictionary form;\n` +
    (hint ? `\"reading\": ${hint} of «${word}»; \"lemmaReading\": same for the lemma;\n` : '') +
    (!ideographic && row.script !== 'hangul' ? '\"ipa\": IPA of the lemma;\n' : '') +
    `\"pos\": part of speech (in ${native});\n` +
    `\"gloss\": 1-4 word ${native} translation that fits this sentence;\n` +
    '\"meanings\": 2-4 common meanings, most common first;\n' +
    `\"inContext\": one ${native} sentence on what it means/does here;\n` +
    '\"form\": grammatical description of this exact form (e.g. \"feminine singular of vieux\", \"te-form of 見張る\"), empty if it is the base form;\n' +
    `\"grammar\": 1-3 sentences on the grammar a ${level} learner needs to understand this usage;\n` +
    (row.inflected
      ? '\"table\": the most useful 4-10 inflected forms as {\"title\": string, \"rows\": [[label, form], ...]} (conjugation for verbs, declension/agreement for nouns/adjectives), or null if it doesn\'t inflect;\n'
      : '\"table\": null;\n') +
    `\"examples\": 2 short natural example sentences [{\"t\": ${language}, ` +
    (hint ? '\"r\": reading, ' : '') +
    `\"tr\": ${native}}];\n` +
    `\"related\": 2-4 related words or collocations [{\"t\": ${language}, \"g\": ${native}}];\n` +
    '\"register\": e.g. neutral / polite / casual / archaic / slang;\n' +
    '\"tip\": one memorable mnemonic or usage tip;\n' +
    (ideographic
      ? '\"chars\": for each kanji/hanzi in the lemma [{\"c\": character, \"m\": meaning, \"r\": readings, \"parts\": components}];\n'
      : '') +
    '\"forms\": up to 12 inflected forms of the lemma likely to appear in text.';
  return plan_task(
    CATALOGUE.analyze_word,
    [json_system(), { role: 'user', content: user }],
    {},
    { lang, native: native_code, level, word, sentence },
  );
}

export function sentence_plan(
  sentence: string,
  lang: string,
  context: string | undefined,
  fragment: boolean,
): TaskPlan {
  const { native, native_code, level } = learner();
  const language = language_of(lang).name;
  const hint = reading_hint(lang);
  const scale = lang === 'ja' ? ' or JLPT' : lang.startsWith('zh') ? ' or HSK' : '';
  const user =
    (fragment
      ? `Break down this ${language} phrase, which the learner selected from the text below: «${sentence}»\n` +
        "It is a fragment: translate exactly these words as a phrase. Don't complete it into a sentence or translate words outside it."
      : `Break down this ${language} sentence: «${sentence}»`) +
    (context ? `\nSurrounding text (for context only): «${context.slice(0, SENTENCE_CONTEXT_LIMIT)}»` : '') +
    `\nReturn JSON {\"translation\": natural ${native}, \"literal\": literal word-by-word ${native}, ` +
    `\"tokens\": [{\"t\": word as written, \"l\": dictionary form, ` +
    (hint ? `\"r\": ${hint} of the word as written, ` : '') +
    `\"g\": short ${native} gloss, \"p\": part of speech}] covering the sentence in order (skip punctuation; use exactly these short keys), ` +
    `\"grammar\": [{\"pattern\": the pattern in ${language} (e.g. \"〜ないように\", \"passé composé\", \"se + verb\"), ` +
    `\"name\": short ${native} name, \"explain\": 1-2 ${native} sentences on how it works here, \"level\": CEFR${scale} level}], ` +
    '\"notes\": 1-3 sentences on register, nuance, speaker or culture, ' +
    '\"idioms\": [{\"t\": fixed expression, \"g\": meaning}] (may be empty)}.';
  return plan_task(
    CATALOGUE.analyze_sentence,
    [json_system(), { role: 'user', content: user }],
    { schema: sentence_schema(hint !== undefined) },
    { lang, native: native_code, level, sentence, context: context ?? '', phrase: fragment ? 'phrase' : '' },
  );
}

// ---- The tasks ----

/** The reply's members with its tokens normalised, so the cache holds what the Lens reads. */
function with_tokens<T>(reply: unknown): T {
  const members = reply_members(reply);
  return { ...members, tokens: normalize_tokens(members.tokens) } as T;
}

export function gloss_text(text: string, lang: string, options: TaskOptions<GlossResult> = {}): Promise<GlossResult> {
  return run_json(gloss_plan(text, lang), options, with_tokens<GlossResult>);
}

export function analyze_word(
  word: string,
  sentence: string,
  lang: string,
  options: TaskOptions<WordAnalysis> = {},
): Promise<WordAnalysis> {
  return run_json(word_plan(word, sentence, lang), options);
}

export function analyze_sentence(
  sentence: string,
  lang: string,
  context: string | undefined,
  { fragment = false, ...options }: { fragment?: boolean } & TaskOptions<SentenceAnalysis> = {},
): Promise<SentenceAnalysis> {
  return run_json(sentence_plan(sentence, lang, context, fragment), options, with_tokens<SentenceAnalysis>);
}
