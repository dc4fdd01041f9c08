// The AI tasks behind the study pages: the translator, the deck generator, lesson sentences, grading of
// typed answers, read-aloud coaching, the journal's recap and the grammar notebook's lessons.
import { ai_context, reading_hint, system_message, JSON_ONLY, type AiJsonOptions } from './client';
import { CATALOGUE, json_system, plan_task, reply_members, run_json, run_stream, type TaskPlan } from './catalogue';
import { language_of } from '../lib/languages';

/** How much of a text the translator's word list reads (the cache key keeps it whole). */
export const TRANSLATOR_WORDS_LIMIT = 1200;
/** How much of the day's joined screen texts the journal's recap reads. */
export const JOURNAL_TEXT_LIMIT = 6000;

// ---- Replies, as the prompts ask for them; models may leave members out ----

export interface TranslateReply {
  detected?: string;
  options?: { text?: string; reading?: string; note?: string; register?: string }[];
  words?: { t?: string; g?: string }[];
  explain?: string;
  [member: string]: unknown;
}

export interface TranslationOption {
  text: string;
  reading?: string;
  note?: string;
  register?: string;
}

export interface StudyWord {
  t: string;
  g: string;
  r?: string;
}

export interface Translation {
  detected?: string;
  options: TranslationOption[];
  words: StudyWord[];
  explain?: string;
}

export interface DeckReply {
  name?: string;
  emoji?: string;
  description?: string;
  items?: { term?: string; reading?: string; meaning?: string; pos?: string; example?: string; exampleTr?: string }[];
  [member: string]: unknown;
}

export interface LessonSentence {
  term?: string;
  sentence?: string;
  reading?: string;
  translation?: string;
  [member: string]: unknown;
}

export type GradeDirection = 'toNative' | 'toTarget';

export interface GradeReply {
  correct?: boolean;
  score?: number;
  feedback?: string;
  [member: string]: unknown;
}

export interface SpeakingReply {
  score?: number;
  verdict?: string;
  issues?: { expected?: string; heard?: string; tip?: string }[];
  tip?: string;
  [member: string]: unknown;
}

export interface JournalRecap {
  title?: string;
  summary?: string;
  summaryTr?: string;
  highlights?: { t?: string; r?: string; g?: string }[];
  grammar?: { pattern?: string; explain?: string }[];
  quiz?: { q?: string; options?: string[]; answer?: number }[];
  [member: string]: unknown;
}

/** A saved word as the lesson and journal prompts show it. */
export interface TermMeaning {
  term: string;
  meaning: string;
}

// ---- Reading replies ----

function trimmed(value: unknown): string {
  return typeof value === 'string' ? value.trim() : '';
}

function text_or_absent(value: unknown): string | undefined {
  return typeof value === 'string' ? value : undefined;
}

/** Objects of a list that carry members; anything but a list has none. */
function objects(list: unknown): Record<string, unknown>[] {
  if (!Array.isArray(list)) return [];
  return list.filter((e): e is Record<string, unknown> => typeof e === 'object' && e !== null && !Array.isArray(e));
}

/** Meaningful words of a reply: both sides present, the first of each spelling kept, a reading only when it adds something. */
export function normalize_study_words(list: unknown): StudyWord[] {
  const seen = new Set<string>();
  const out: StudyWord[] = [];
  for (const entry of objects(list)) {
    const t = trimmed(entry.t);
    const g = trimmed(entry.g);
    if (!t || !g || seen.has(t)) continue;
    seen.add(t);
    const r = trimmed(entry.r);
    out.push(r && r !== t ? { t, g, r } : { t, g });
  }
  return out;
}

/** A translate reply as the translator shows it; a reply without options reads as no translation. */
export function normalize_translation(reply: unknown): Translation {
  const members = reply_members(reply);
  const options: TranslationOption[] = [];
  for (const entry of objects(members.options)) {
    const text = trimmed(entry.text);
    if (!text) continue;
    const option: TranslationOption = { text };
    for (const key of ['reading', 'note', 'register'] as const) {
      const value = text_or_absent(entry[key]);
      if (value !== undefined) option[key] = value;
    }
    options.push(option);
  }
  const detected = text_or_absent(members.detected);
  return {
    ...(detected !== undefined ? { detected } : {}),
    options,
    words: normalize_study_words(members.words),
    ...(typeof members.explain === 'string' ? { explain: members.explain.trim() } : {}),
  };
}

// ---- Plans ----

function user(content: string) {
  return { role: 'user' as const, content };
}

export function translate_plan(text: string, into: string): TaskPlan {
  const ctx = ai_context();
  const native = ctx.native.name;
  const name = language_of(into).name;
  const hint = reading_hint(into);
  const content =
    `Translate into ${name}:\n<<<\n${text}\n>>>\n` +
    `Return JSON {\"detected\": ISO 639-1 code of the source language, \"options\": 2-3 ranked translations [{\"text\": ${name} translation, ` +
    (hint ? `\"reading\": ${hint} of it, ` : '') +
    `\"note\": short ${native} note on nuance / when to use it, \"register\": neutral|formal|casual|literary}], ` +
    `\"words\": up to 8 key words from the SOURCE text [{\"t\": source word, \"g\": ${native} meaning}], ` +
    `\"explain\": 1-3 ${native} sentences on any tricky grammar or nuance}.`;
  return plan_task(
    CATALOGUE.translate_text,
    [json_system(), user(content)],
    {},
    {
      text,
      into,
      native: ctx.settings.nativeLang,
    },
  );
}

export function translator_words_plan(text: string, lang: string): TaskPlan {
  const ctx = ai_context();
  const native = ctx.native.name;
  const language = language_of(lang).name;
  const hint = reading_hint(lang);
  const system = `You are Talvenix, an expert ${language} teacher for a ${native}-speaking ${ctx.level} learner. ${JSON_ONLY}`;
  const content =
    `${language} text:\n<<<\n${text.slice(0, TRANSLATOR_WORDS_LIMIT)}\n>>>\n` +
    'Pick up to 8 words or set phrases from it that are worth studying (skip names, numbers and trivial particles). ' +
    `Return JSON {\"words\": [{\"t\": dictionary form in ${language}, ` +
    (hint ? `\"r\": ${hint}, ` : '') +
    `\"g\": short ${native} meaning}]} in text order.`;
  return plan_task(
    CATALOGUE.translator_words,
    [{ role: 'system', content: system }, user(content)],
    {},
    {
      lang,
      native: ctx.settings.nativeLang,
      level: ctx.level,
      text,
    },
  );
}

export function deck_plan(theme: string, count: number): TaskPlan {
  const ctx = ai_context();
  const native = ctx.native.name;
  const target = ctx.target.name;
  const hint = reading_hint(ctx.settings.targetLang);
  const content =
    `Create a vocabulary deck for a ${native} speaker learning ${target} (level ${ctx.level}).\nTheme: «${theme}».\n` +
    `Return JSON {\"name\": short deck name in ${native}, \"emoji\": one emoji, \"description\": one sentence, ` +
    `\"items\": exactly ${count} distinct items [{\"term\": ${target} (dictionary form), ` +
    (hint ? `\"reading\": ${hint}, ` : '') +
    `\"meaning\": concise ${native}, \"pos\": part of speech, \"example\": short natural ${target} sentence using the term, ` +
    `\"exampleTr\": ${native} translation}]} ordered from most to least useful. ` +
    'Prefer words that really show up in video games and everyday life when the theme allows.';
  const row = CATALOGUE.generate_deck;
  return plan_task(row, [json_system(), user(content)], { maxTokens: Math.min(row.maxTokens, 400 + 120 * count) });
}

export function lesson_plan(items: TermMeaning[], lang: string): TaskPlan {
  const ctx = ai_context();
  const native = ctx.native.name;
  const language = language_of(lang).name;
  const hint = reading_hint(lang);
  const content =
    `For each ${language} term below write ONE short, natural example sentence (level ${ctx.level}) ` +
    'that contains the term EXACTLY as written (so it can be blanked out).\n' +
    items.map((item, i) => `${i + 1}. ${item.term} — ${item.meaning}`).join('\n') +
    `\nReturn JSON {\"sentences\": [{\"term\": the term, \"sentence\": ${language} sentence, ` +
    (hint ? `\"reading\": ${hint} of the full sentence, ` : '') +
    `\"translation\": ${native}}]} in the same order.`;
  // The meanings shape the prompt only: a lesson keeps its sentences when a meaning is edited.
  return plan_task(
    CATALOGUE.lesson_sentences,
    [json_system(), user(content)],
    {},
    {
      lang,
      native: ctx.settings.nativeLang,
      level: ctx.level,
      terms: items.map((item) => item.term),
    },
  );
}

export function grade_plan(prompt: string, reference: string, answer: string, direction: GradeDirection): TaskPlan {
  const ctx = ai_context();
  const [from, to] = direction === 'toNative' ? [ctx.target, ctx.native] : [ctx.native, ctx.target];
  const content =
    `The learner translated «${prompt}» (${from.name} → ${to.name}).\n` +
    `Reference answer: «${reference}».\nLearner's answer: «${answer}».\n` +
    'Is it acceptable — same meaning, natural enough, small typos allowed? ' +
    `Return JSON {\"correct\": boolean, \"score\": 0..1, \"feedback\": one short ${ctx.native.name} sentence (say what to fix if wrong)}.`;
  // No language in the key: the same answer to the same prompt is graded once, whatever the settings.
  return plan_task(
    CATALOGUE.grade_answer,
    [json_system(), user(content)],
    {},
    { prompt, reference, answer, direction },
  );
}

export function speaking_plan(expected: string, heard: string, lang: string): TaskPlan {
  const native = ai_context().native.name;
  const content =
    `A learner read this ${language_of(lang).name} sentence aloud: «${expected}».\n` +
    `Speech recognition heard: «${heard}».\n` +
    `Compare them and coach pronunciation. Return JSON {\"score\": 0-100, \"verdict\": 2-5 word ${native} verdict, ` +
    `\"issues\": [{\"expected\": word, \"heard\": what was heard, \"tip\": short ${native} pronunciation tip}] (empty if perfect), ` +
    `\"tip\": one encouraging ${native} sentence}.`;
  return plan_task(CATALOGUE.score_speaking, [json_system(), user(content)]);
}

export function journal_plan(texts: string[], words: TermMeaning[], game: string | null | undefined): TaskPlan {
  const ctx = ai_context();
  const native = ctx.native.name;
  const target = ctx.target.name;
  const hint = reading_hint(ctx.settings.targetLang);
  const joined = texts.join('\n---\n').slice(0, JOURNAL_TEXT_LIMIT);
  const saved = words.map((w) => `${w.term} (${w.meaning})`).join(', ');
  const content =
    `Today the learner read this ${target} text` +
    (game ? ` while playing ${game}` : '') +
    `:\n<<<\n${joined}\n>>>\n` +
    (words.length > 0 ? `Words they saved: ${saved}.\n` : '') +
    `Write a short study recap. Return JSON {\"title\": catchy ${native} title, ` +
    `\"summary\": 3-6 simple ${target} sentences (level ${ctx.level}) retelling what happened, reusing today's vocabulary, ` +
    `\"summaryTr\": ${native} translation of the summary, ` +
    `\"highlights\": 6-10 key words/phrases from the text [{\"t\": ${target}, ` +
    (hint ? `\"r\": ${hint}, ` : '') +
    `\"g\": ${native}}], \"grammar\": 2-3 patterns that appeared [{\"pattern\": string, \"explain\": one ${native} sentence}], ` +
    '\"quiz\": 3 comprehension questions [{\"q\": question, \"options\": 4 options, \"answer\": index of correct option}]}.';
  return plan_task(CATALOGUE.journal_recap, [json_system(), user(content)]);
}

export function grammar_plan(pattern: string, lang: string, examples: string[]): TaskPlan {
  const ctx = ai_context();
  const shown = examples
    .slice(0, 3)
    .map((e) => `«${e}»`)
    .join(', ');
  const content =
    `Teach the ${language_of(lang).name} grammar pattern «${pattern}» to a ${ctx.native.name}-speaking ${ctx.level} learner.\n` +
    (examples.length > 0 ? `They met it in: ${shown}.\n` : '') +
    'Cover: what it means, how to form it (a small table if useful), 3 graded examples with translations, ' +
    'common mistakes, and similar patterns to contrast. Keep it under 250 words.';
  return plan_task(CATALOGUE.explain_grammar, [system_message('Use Markdown with short sections.'), user(content)]);
}

// ---- The tasks ----

/** The translator's request; the reply comes as the model wrote it (read it with `normalize_translation`). */
export function translate_text(
  text: string,
  into: string,
  options: AiJsonOptions<TranslateReply> = {},
): Promise<TranslateReply> {
  return run_json(translate_plan(text, into), options);
}

/** Key words worth studying in a text of the language, for the translator's target-language side. */
export async function translator_words(text: string, lang: string): Promise<StudyWord[]> {
  const reply = await run_json<unknown>(translator_words_plan(text, lang));
  return normalize_study_words(reply_members(reply).words);
}

export function generate_deck(
  theme: string,
  count: number,
  options: AiJsonOptions<DeckReply> = {},
): Promise<DeckReply> {
  return run_json(deck_plan(theme, count), options);
}

/** One example sentence per term, containing it as written; an empty list when the reply has none. */
export async function lesson_sentences(items: TermMeaning[], lang: string): Promise<LessonSentence[]> {
  const reply = await run_json<unknown>(lesson_plan(items, lang));
  const sentences = reply_members(reply).sentences;
  return Array.isArray(sentences) ? sentences : [];
}

export function grade_answer(
  prompt: string,
  reference: string,
  answer: string,
  direction: GradeDirection,
): Promise<GradeReply> {
  return run_json(grade_plan(prompt, reference, answer, direction));
}

export function score_speaking(expected: string, heard: string, lang: string): Promise<SpeakingReply> {
  return run_json(speaking_plan(expected, heard, lang));
}

export function journal_recap(
  texts: string[],
  words: TermMeaning[],
  game: string | null | undefined,
  options: AiJsonOptions<JournalRecap> = {},
): Promise<JournalRecap> {
  return run_json(journal_plan(texts, words, game), options);
}

/** A Markdown lesson on a grammar pattern, streamed to `onChunk`; resolves with the whole text. */
export function explain_grammar(
  pattern: string,
  lang: string,
  examples: string[],
  onChunk?: (chunk: string, text: string) => void,
): Promise<string> {
  return run_stream(grammar_plan(pattern, lang, examples), onChunk ? { onDelta: onChunk } : {});
}
