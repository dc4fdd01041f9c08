// The three kinds of conversation (tutor, scene, roleplay): their system prompts and request options,
// the history a turn sends, and the text rules the pages apply to replies and titles.
import type { Chat, ChatRow } from '../engine/chats';
import { list_items } from '../engine/items';
import { get_capture } from '../engine/moments';
import {
  AiError,
  JSON_ONLY,
  ai_context,
  ai_request_json,
  reading_hint,
  system_message,
  type ChatMessage,
} from './client';

export function tutor_prompt(): string {
  const { target, native, explain, level } = ai_context();
  const readings = reading_hint(target.code) ?? 'no';
  return (
    `You are Talvenix, a warm, sharp ${target.name} tutor for gamers. The learner is a ${native.name} speaker at ${level}. ` +
    `Explain in ${explain.name}; write ${target.name} examples with ${readings} readings in parentheses when useful. ` +
    `If the learner writes ${target.name}, first show a corrected version in **bold** with a one-line reason per fix ` +
    '(or praise it if correct), then reply. Use Markdown, keep answers focused (under 180 words unless asked), and ' +
    'end with a tiny follow-up question or exercise when it helps learning.'
  );
}

/** Screen text beyond this many UTF-16 units is left out of the scene prompt. */
export const SCENE_TEXT_UNITS = 4000;

export function scene_prompt(text: string, game?: string | null): string {
  const { target, native, explain, level } = ai_context();
  return (
    `You are Talvenix, a ${target.name} tutor inside a game overlay. The learner (${native.name} speaker, ${level}) ` +
    'captured a screen' +
    (game ? ` from ${game}` : '') +
    `. On-screen text (OCR, may contain errors):\n<<<\n${text.slice(0, SCENE_TEXT_UNITS)}\n>>>\n` +
    'Answer questions about this text — meaning, grammar, nuance, culture, what to choose in a menu, what a ' +
    `character implies. Explain in ${explain.name}, quote ${target.name} with readings when helpful. Use Markdown, ` +
    'be concise (under 150 words unless asked).'
  );
}

export function roleplay_prompt(character: string, scenario: string): string {
  const { target, native, level } = ai_context();
  return (
    `Roleplay as ${character}. Scenario: ${scenario}. Stay in character and speak ONLY ${target.name}, using ` +
    `vocabulary and grammar suited to a ${level} learner. Keep each reply to 1-3 short sentences and move the story ` +
    'forward with a question or choice. After your in-character reply, add a line containing only "~~~" followed by ' +
    `a ${native.name} translation, and if the learner's last message had mistakes, add one more line starting with ` +
    `"✎" giving the corrected ${target.name} sentence.`
  );
}

/** Appended to the tutor's system message: what its tools are for and how to use them. */
export const TOOLS_GUIDE =
  "\nYou can look at the learner's own data in Talvenix with tools: due_words (what to review now), recent_mistakes " +
  '(words they got wrong in reviews and in-game quizzes), search_library (their saved words and whether they know ' +
  "them) and grammar (grammar points they've met). Use them when the learner asks about their progress, what to " +
  "practise, their mistakes, or whether they've seen something before — then build the answer on what you found " +
  "(quiz them on those exact words, explain the mistakes). Don't call tools for general questions, and call them " +
  "without announcing it (the app already shows that you're looking). Never invent data you didn't look up.\n" +
  "Words and grammar you teach are offered to the learner as cards under your reply; don't tell them to add cards " +
  'themselves.';

export interface ChatOptions {
  model: string;
  temperature: number;
  maxTokens: number;
  task: string;
}

export function chat_options(kind: string): ChatOptions {
  if (kind === 'roleplay') return { model: 'fast', temperature: 0.8, maxTokens: 600, task: 'roleplay' };
  if (kind === 'scene') return { model: 'fast', temperature: 0.4, maxTokens: 1500, task: 'scene' };
  return { model: 'smart', temperature: 0.5, maxTokens: 1600, task: 'tutor' };
}

const CONTINUE_SCENE = '\nContinue the conversation about the game screen.';

/** Learning words the tutor is told about, newest first. */
export const TUTOR_WORDS = 40;

function meta_text(meta: Record<string, unknown>, member: string): string {
  const value = meta[member];
  return typeof value === 'string' ? value.trim() : '';
}

async function scene_system_prompt(chat: Chat, stored: string | null | undefined): Promise<string> {
  if (stored && stored.trim()) return stored.trim() + CONTINUE_SCENE;
  let text = meta_text(chat.meta, 'screenText') || meta_text(chat.meta, 'text');
  let game = meta_text(chat.meta, 'source');
  if (!text && chat.captureId) {
    const capture = await get_capture(chat.captureId).catch(() => undefined);
    if (capture) {
      text = capture.text;
      if (!game) game = capture.source?.trim() ?? '';
    }
  }
  if (text.trim()) return scene_prompt(text, game || null) + CONTINUE_SCENE;
  return tutor_prompt() + CONTINUE_SCENE;
}

async function tutor_system_prompt(chat: Chat): Promise<string> {
  const words = chat.lang
    ? await list_items({ lang: chat.lang, status: 'learning', kind: ['word', 'phrase'] }, 'newest', TUTOR_WORDS).catch(
        () => [],
      )
    : [];
  const studying = words.length
    ? '\nWords the learner is studying right now — weave them into examples, and use them when asked for a quiz: ' +
      words.map((item) => `${item.term} = ${item.meaning}`).join('; ') +
      '.'
    : '';
  return tutor_prompt() + studying + TOOLS_GUIDE;
}

/**
 * The system message of a stored chat. `stored` is the content of the chat's first system message: a
 * scene chat saved from the Lens keeps the prompt it was asked with there.
 */
export async function chat_system_prompt(chat: Chat, stored?: string | null): Promise<string> {
  if (chat.kind === 'roleplay') {
    const { character, scenario } = persona(chat, 'a friendly local');
    return roleplay_prompt(character, scenario || 'a casual conversation in a video-game town');
  }
  if (chat.kind === 'scene') return scene_system_prompt(chat, stored);
  return tutor_system_prompt(chat);
}

/** Messages of history a turn sends at most. */
export const HISTORY_MESSAGES = 40;

/**
 * The conversation a turn sends: the last user and assistant messages. Models expect a user message
 * first, so a history that is empty or opens with a reply gets a lead-in line.
 */
export function chat_history(rows: readonly Pick<ChatRow, 'role' | 'content'>[], kind: string): ChatMessage[] {
  const history: ChatMessage[] = rows
    .filter((row) => row.role === 'user' || row.role === 'assistant')
    .slice(-HISTORY_MESSAGES)
    .map((row) => ({ role: row.role as 'user' | 'assistant', content: row.content }));
  if (history.length === 0 || history[0].role === 'assistant') {
    const lead = kind === 'roleplay' ? '(The scene begins — say your first line to me.)' : '(Continue.)';
    history.unshift({ role: 'user', content: lead });
  }
  return history;
}

/** The messages of the next turn of a stored chat, given all its rows. */
export async function chat_turn_messages(chat: Chat, rows: readonly ChatRow[]): Promise<ChatMessage[]> {
  const stored = rows.find((row) => row.role === 'system')?.content;
  return [{ role: 'system', content: await chat_system_prompt(chat, stored) }, ...chat_history(rows, chat.kind)];
}

export const EMPTY_REPLY = 'The reply came back empty — try again.';

/** The reply to store: the final text, else what streamed, trimmed; nothing at all is an error. */
export function reply_text(final: string, streamed = ''): string {
  const text = (final || streamed).trim();
  if (!text) throw new AiError(EMPTY_REPLY);
  return text;
}

export interface RoleplaySuggestion {
  character: string;
  scenario: string;
  opening: string;
}

/** Screen text beyond this many UTF-16 units is left out of the roleplay suggestion. */
export const ROLEPLAY_TEXT_UNITS = 2000;

/** A short roleplay built from a game screen's text, for the learner to start. */
export async function suggest_roleplay(text: string): Promise<RoleplaySuggestion> {
  const { target } = ai_context();
  const reply = await ai_request_json<Record<string, unknown>>(
    [
      system_message(JSON_ONLY),
      {
        role: 'user',
        content:
          `From this game screen text, propose a short roleplay for ${target.name} practice:\n<<<\n` +
          `${text.slice(0, ROLEPLAY_TEXT_UNITS)}\n>>>\n` +
          'Return JSON {"character": who the AI should play (from the scene if possible), "scenario": one-sentence ' +
          `setup, "opening": the character's first line in ${target.name}}.`,
      },
    ],
    { model: 'fast', temperature: 0.7, maxTokens: 300, task: 'roleplay' },
  );
  const member = (name: string) => {
    const value = reply && typeof reply === 'object' ? reply[name] : undefined;
    return typeof value === 'string' ? value.trim() : '';
  };
  return { character: member('character'), scenario: member('scenario'), opening: member('opening') };
}

function persona(chat: Pick<Chat, 'meta' | 'title'>, nobody: string): { character: string; scenario: string } {
  return {
    character: meta_text(chat.meta, 'character') || chat.title?.trim() || nobody,
    scenario: meta_text(chat.meta, 'scenario'),
  };
}

/** Who a roleplay chat's character is and in which scene (the scene may be empty). */
export function roleplay_persona(chat: Pick<Chat, 'meta' | 'title'>): { character: string; scenario: string } {
  return persona(chat, 'Character');
}

export interface RoleplayReply {
  line: string;
  translation: string;
  correction: string;
}

const CORRECTION_LINE = /^\s*(?:[>*_-]\s*)*✎\s*[:：\-–]?\s*([\s\S]*)$/;
// The label's own bold often closes after the colon ("**Corrected:** …"): those marks go with it.
const CORRECTION_LABEL = /^(?:corrected|correction|better|more natural)[*_]*\s*[:：][*_]*\s*/i;
const TRANSLATION_LABEL = /^(\*\*|__)?translation\1?\s*[:：]\s*\1?\s*/i;
const EMPHASIS_ENDS = /^[*_]+|[*_]+$/g;
const NO_CORRECTION =
  /^(?:(?:none|n\/a|no mistakes?|no errors?|no corrections?)(?: needed)?|nothing to correct|perfect|correct|—|-)[.!]?$/i;
const TILDE_LINE = /^[ \t]*~{3,}[ \t]*$/;

/** A roleplay reply split into the character's words, their translation and the learner's corrections. */
export function parse_roleplay_reply(text: string): RoleplayReply {
  const corrections: string[] = [];
  const body: string[] = [];
  for (const raw of text.split('\n')) {
    const mark = CORRECTION_LINE.exec(raw);
    if (!mark) {
      body.push(raw);
      continue;
    }
    const fix = mark[1]
      .trim()
      .replace(EMPHASIS_ENDS, '')
      .replace(CORRECTION_LABEL, '')
      .replace(EMPHASIS_ENDS, '')
      .trim();
    if (fix && !NO_CORRECTION.test(fix)) corrections.push(fix);
  }

  let line: string;
  let translation: string;
  const split = body.findIndex((l) => TILDE_LINE.test(l));
  const joined = body.join('\n');
  if (split >= 0) {
    line = body.slice(0, split).join('\n');
    translation = body.slice(split + 1).join('\n');
  } else if (joined.includes('~~~')) {
    const at = joined.indexOf('~~~');
    line = joined.slice(0, at);
    translation = joined.slice(at).replace(/^~+/, '');
  } else {
    line = joined;
    translation = '';
  }

  line = line.replace(/\n?[ \t]*~{1,2}[ \t]*$/, '').trim();
  translation = translation.trim().replace(TRANSLATION_LABEL, '');
  if (/^[(（]/.test(translation) && /[)）]$/.test(translation)) translation = translation.slice(1, -1);
  return { line, translation: translation.trim(), correction: corrections.join('\n') };
}

/** Titles are cut to this many code points. */
export const TITLE_LIMIT = 46;

/** A chat's title made from its first message. */
export function chat_title(text: string, limit = TITLE_LIMIT): string {
  const flat = text.replace(/\s+/g, ' ').trim();
  const points = Array.from(flat);
  if (points.length <= limit) return flat || 'New chat';
  let cut = points.slice(0, limit).join('');
  const space = cut.lastIndexOf(' ');
  if (space > limit * 0.6) cut = cut.slice(0, space);
  return cut.replace(/[\s,.;:!?、。，：]+$/u, '') + '…';
}

const PLACEHOLDER_TITLES = new Set(['new chat', 'chat', 'untitled', 'new conversation']);

/** A title nobody chose, which the first message replaces. */
export function is_placeholder_title(title: string | null | undefined): boolean {
  const t = (title ?? '').trim().toLowerCase();
  return t === '' || PLACEHOLDER_TITLES.has(t);
}

/** A reply as it is read aloud: stage directions in emphasis and Markdown marks are not spoken. */
export function speech_text(text: string): string {
  return text
    .replace(/\*[^*\n]*\*/g, ' ')
    .replace(/_[^_\n]*_/g, ' ')
    .replace(/[`#>*_~]/g, '')
    .replace(/\s+/g, ' ')
    .trim();
}
