// The translator's rules that need no page: the stored direction, the history list, the lenient
// language codes, the kind of a saved text, register colours and the texts built from a translation.
import { LANGUAGES, language_of, writes_without_spaces } from '../../../lib/languages';
import { normalize_translation, type Translation } from '../../../ai/study_tasks';
import type { ItemKind } from '../../../engine/items';

export type TranslatorDirection = 'toNative' | 'toTarget';

export const INPUT_LIMIT = 2000;
/** Above this many characters the counter warns (90 % of the limit). */
export const INPUT_WARNING = 1800;
export const HISTORY_KEY = 'translator.history';
export const HISTORY_LIMIT = 30;
export const DIRECTION_KEY = 'vorn.translator.dir';
export const CONTEXT_LIMIT = 400;
export const TOAST_TERM_LIMIT = 60;

export const NO_TRANSLATION = 'No translation came back — try rephrasing the text.';

export function read_direction(
  storage: Pick<Storage, 'getItem'> | undefined = globalThis.localStorage,
): TranslatorDirection {
  try {
    return storage?.getItem(DIRECTION_KEY) === 'toTarget' ? 'toTarget' : 'toNative';
  } catch {
    return 'toNative';
  }
}

export function store_direction(
  dir: TranslatorDirection,
  storage: Pick<Storage, 'setItem'> | undefined = globalThis.localStorage,
): void {
  try {
    storage?.setItem(DIRECTION_KEY, dir);
  } catch {
    // The direction still holds for this visit.
  }
}

export interface TranslationRequest {
  text: string;
  dir: TranslatorDirection;
  /** The language translated into. */
  to: string;
  /** The target language at the time. */
  lang: string;
  /** The native language at the time. */
  native: string;
}

export function make_request(text: string, dir: TranslatorDirection, lang: string, native: string): TranslationRequest {
  return { text, dir, to: dir === 'toNative' ? native : lang, lang, native };
}

/** The language the learner writes in for a direction. */
export function input_language(dir: TranslatorDirection, lang: string, native: string): string {
  return dir === 'toNative' ? lang : native;
}

export interface HistoryEntry extends TranslationRequest {
  id: string;
  result: Translation;
  at: number;
}

export function same_translation(
  a: Pick<TranslationRequest, 'text' | 'dir' | 'to'>,
  b: Pick<TranslationRequest, 'text' | 'dir' | 'to'>,
): boolean {
  return a.text === b.text && a.dir === b.dir && a.to === b.to;
}

function is_entry(value: unknown): value is HistoryEntry {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return false;
  const e = value as Record<string, unknown>;
  const result = e.result as Record<string, unknown> | null | undefined;
  return (
    typeof e.id === 'string' &&
    typeof e.text === 'string' &&
    typeof e.to === 'string' &&
    typeof result === 'object' &&
    result !== null &&
    Array.isArray(result.options)
  );
}

/** The stored history as the page can use it: valid entries only, at most the limit. */
export function read_history(stored: unknown): HistoryEntry[] {
  if (!Array.isArray(stored)) return [];
  return stored
    .filter(is_entry)
    .slice(0, HISTORY_LIMIT)
    .map((e) => ({ ...e, result: normalize_translation(e.result) }));
}

/** The history with an entry on top: an older copy of the same translation goes, the limit holds. */
export function add_to_history(list: readonly HistoryEntry[], entry: HistoryEntry): HistoryEntry[] {
  return [entry, ...list.filter((e) => !same_translation(e, entry))].slice(0, HISTORY_LIMIT);
}

export function history_of_language(list: readonly HistoryEntry[], lang: string): HistoryEntry[] {
  return list.filter((e) => e.lang === lang);
}

export function clear_language(list: readonly HistoryEntry[], lang: string): HistoryEntry[] {
  return list.filter((e) => e.lang !== lang);
}

// ---- Language codes ----

const KNOWN = new Map(LANGUAGES.map((l) => [l.code.toLowerCase(), l.code]));
const CHINESE_FAMILY = 'zh';

/** A code as a model or a browser writes it, read as one of ours where it can be ("jp", "zh_TW", "EN-us"). */
export function resolve_language_code(code: string): string {
  const clean = code.trim().toLowerCase().replace('_', '-');
  const exact = KNOWN.get(clean);
  if (exact) return exact;
  if (clean.startsWith('zh')) return /tw|hk|hant/.test(clean) ? 'zh-Hant' : 'zh-Hans';
  if (clean === 'jp') return 'ja';
  if (clean === 'kr') return 'ko';
  return clean.split('-')[0];
}

/** Chinese in every form and Cantonese are one family; every other language is its own. */
export function language_family(code: string): string {
  const resolved = resolve_language_code(code);
  return resolved.startsWith('zh') || resolved === 'yue' ? CHINESE_FAMILY : resolved;
}

export function same_family(a: string, b: string): boolean {
  return language_family(a) === language_family(b);
}

/** Whether a finished translation into the native language was most likely written in it already. */
export function wrong_direction(request: TranslationRequest, detected: string | undefined): boolean {
  if (request.dir !== 'toNative' || !detected) return false;
  return same_family(detected, request.native) && !same_family(request.native, request.lang);
}

// ---- Saving ----

const SENTENCE_END = /[.!?。！？…]["'」』”)）]?$/u;

/** Whether a text is a word, a phrase or a sentence, from its ending and its length. */
export function guess_item_kind(text: string, lang: string): ItemKind {
  const trimmed = text.trim();
  const sentence_end = SENTENCE_END.test(trimmed);
  if (writes_without_spaces(lang)) {
    if (sentence_end) return 'sentence';
    const count = [...trimmed.replace(/\s/gu, '')].length;
    if (count <= 4) return 'word';
    return count <= 16 ? 'phrase' : 'sentence';
  }
  const words = trimmed.split(/\s+/u).filter(Boolean).length;
  if (sentence_end) return 'sentence';
  if (words <= 1) return 'word';
  return words <= 6 ? 'phrase' : 'sentence';
}

/** A text cut to a limit of characters, marked with "…" when it was longer. */
export function cut_text(text: string, limit: number): string {
  const chars = [...text];
  return chars.length > limit ? `${chars.slice(0, limit).join('')}…` : text;
}

/** The key of what was saved during this visit: language, term and meaning, trimmed and lower-cased. */
export function saved_key(lang: string, term: string, meaning: string): string {
  return [lang, term.trim().toLowerCase(), meaning.trim().toLowerCase()].join('\0');
}

/** Term and meaning of an option: the target-language side is always the term. */
export function option_entry(request: TranslationRequest, option: { text: string; reading?: string }) {
  if (request.dir === 'toTarget') {
    const reading = option.reading && option.reading !== option.text ? option.reading : null;
    return { term: option.text, meaning: request.text, reading };
  }
  return { term: request.text, meaning: option.text, reading: null };
}

// ---- Showing ----

export type RegisterTone = 'casual' | 'formal' | 'literary' | 'neutral' | 'plain';

const REGISTER_WORDS: [RegisterTone, string[]][] = [
  ['casual', ['informal', 'casual', 'slang', 'colloquial']],
  ['formal', ['formal', 'polite']],
  ['literary', ['literary', 'archaic', 'poetic']],
  ['neutral', ['neutral']],
];

/** The colour of a register badge; checked in order, so "informal" is casual, never formal. */
export function register_tone(register: string): RegisterTone {
  const words = register.toLowerCase();
  for (const [tone, needles] of REGISTER_WORDS) if (needles.some((n) => words.includes(n))) return tone;
  return 'plain';
}

/** Readings sit above short texts without spaces as ruby; longer ones get a line under the text. */
export function reading_as_ruby(text: string, reading: string | undefined): boolean {
  if (!reading || reading === text) return false;
  return !/\s/u.test(text) && [...text].length <= 8;
}

const KANA_RUN = /[\u3041-\u309f\u30a1-\u30ff]+|[^\u3041-\u309f\u30a1-\u30ff]+/gu;
const KANA = /^[\u3041-\u309f\u30a1-\u30ff]/u;
const hiragana = (text: string) =>
  text.replace(/[\u30a1-\u30f6]/gu, (c) => String.fromCharCode(c.charCodeAt(0) - 0x60));

export interface RubySpan {
  text: string;
  /** Absent over kana, which reads as written. */
  reading?: string;
}

/**
 * The reading shared out over the text: each run of kanji (or other characters) gets the part of the
 * reading between the kana around it, and the kana stay bare. Null when the kana of the text are not
 * found in the reading in order: no stretch of it could be put over the right characters.
 */
export function ruby_spans(text: string, reading: string): RubySpan[] | null {
  const runs = text.match(KANA_RUN) ?? [];
  const pattern = runs.map((run) => (KANA.test(run) ? hiragana(run) : '(.+?)')).join('');
  const found = new RegExp(`^${pattern}$`, 'du').exec(hiragana(reading));
  if (!found?.indices) return null;
  let group = 1;
  return runs.map((run) => {
    if (KANA.test(run)) return { text: run };
    const [start, end] = found.indices![group++]!;
    return { text: run, reading: reading.slice(start, end) };
  });
}

const US_NUMBER = new Intl.NumberFormat('en-US');

export function counter_text(length: number): string {
  return `${US_NUMBER.format(length)} / ${US_NUMBER.format(INPUT_LIMIT)}`;
}

/** The age of a history row: just now, minutes, hours, days, then the date. */
export function translation_age(at: number, now = Date.now()): string {
  const minutes = Math.floor((now - at) / 60_000);
  if (minutes < 1) return 'just now';
  if (minutes < 60) return `${minutes}m`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}h`;
  const days = Math.floor(hours / 24);
  if (days < 7) return `${days}d`;
  return new Date(at).toLocaleDateString('en-US', { month: 'short', day: 'numeric' });
}

export function tutor_prompt(request: TranslationRequest, best: string): string {
  if (request.dir === 'toNative')
    return `Help me understand this line: «${request.text}». It translates as «${best}». Break down the grammar and the nuance.`;
  return (
    `I want to say «${request.text}» in ${language_of(request.lang).name}. Is «${best}» natural? ` +
    "Explain the grammar, and when I'd pick one of the alternatives instead."
  );
}

/** Voice input goes on a new line after what is written, or becomes the input when it was blank. */
export function append_spoken(input: string, heard: string): string {
  const before = input.replace(/\s+$/u, '');
  return before ? `${before}\n${heard}` : heard;
}

// ---- Game lines for the empty page ----

export interface GameLine {
  tag: string;
  line: string;
}

const lines = (...pairs: [string, string][]): GameLine[] => pairs.map(([tag, line]) => ({ tag, line }));

const GAME_LINES: Record<string, GameLine[]> = {
  ja: lines(
    ['Innkeeper', '宿屋へようこそ！一晩10ゴールドだよ。'],
    ['Warning', 'この先は危険だ。準備はいいか？'],
    ['Menu', 'セーブしますか？'],
    ['Boss', 'お前の力、見せてもらおうか！'],
  ),
  'zh-Hans': lines(
    ['Shop', '欢迎光临！要买点什么吗？'],
    ['Warning', '前方危险，确定要继续吗？'],
    ['Menu', '是否保存当前进度？'],
    ['Story', '我们一定会再见面的。'],
  ),
  'zh-Hant': lines(
    ['Shop', '歡迎光臨！要買點什麼嗎？'],
    ['Warning', '前方危險，確定要繼續嗎？'],
    ['Menu', '是否儲存目前進度？'],
    ['Story', '我們一定會再見面的。'],
  ),
  ko: lines(
    ['Shop', '어서 오세요! 무엇을 도와드릴까요?'],
    ['Warning', '이 앞은 위험하다. 준비됐나?'],
    ['Menu', '저장하시겠습니까?'],
    ['Boss', '드디어 만났군, 용사여!'],
  ),
  es: lines(
    ['Innkeeper', '¡Bienvenido a la posada! Son diez monedas por noche.'],
    ['Menu', '¿Seguro que quieres continuar sin guardar?'],
    ['Loot', 'Has obtenido una espada legendaria.'],
    ['Ally', 'No te preocupes, yo te cubro.'],
  ),
  fr: lines(
    ['Innkeeper', "Bienvenue à l'auberge ! C'est dix pièces la nuit."],
    ['Menu', 'Voulez-vous sauvegarder votre progression ?'],
    ['Loot', 'Tu as obtenu une épée légendaire.'],
    ['Ally', "Ne t'inquiète pas, je te couvre."],
  ),
  de: lines(
    ['Innkeeper', 'Willkommen im Gasthaus! Eine Nacht kostet zehn Münzen.'],
    ['Menu', 'Möchtest du deinen Spielstand speichern?'],
    ['Loot', 'Du hast ein legendäres Schwert erhalten.'],
    ['Ally', 'Keine Sorge, ich gebe dir Deckung.'],
  ),
  it: lines(
    ['Innkeeper', 'Benvenuto alla locanda! Sono dieci monete a notte.'],
    ['Menu', 'Vuoi salvare i tuoi progressi?'],
    ['Loot', 'Hai ottenuto una spada leggendaria.'],
    ['Ally', 'Tranquillo, ti copro io.'],
  ),
  pt: lines(
    ['Innkeeper', 'Bem-vindo à estalagem! São dez moedas por noite.'],
    ['Menu', 'Deseja salvar seu progresso?'],
    ['Loot', 'Você obteve uma espada lendária.'],
    ['Ally', 'Não se preocupe, eu te dou cobertura.'],
  ),
  ru: lines(
    ['Innkeeper', 'Добро пожаловать в таверну! Ночь стоит десять монет.'],
    ['Menu', 'Сохранить игру перед выходом?'],
    ['Loot', 'Вы получили легендарный меч.'],
    ['Ally', 'Не волнуйся, я тебя прикрою.'],
  ),
  en: lines(
    ['Innkeeper', "Welcome to the inn! It's ten gold a night."],
    ['Warning', "It's dangerous to go alone. Are you ready?"],
    ['Menu', 'Do you want to save your progress?'],
    ['Ally', "Don't worry, I've got your back."],
  ),
};

/** Lines to try for a language: its own code first, then the part before "-"; others have none. */
export function game_lines(code: string): GameLine[] {
  return GAME_LINES[code] ?? GAME_LINES[code.split('-')[0]] ?? [];
}
