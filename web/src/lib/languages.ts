// The languages a learner can study, their own languages and the CEFR levels: constant data of the
// pages, the same in every window.

// One row per entry reads as a table.
// prettier-ignore
export type Script =
  | 'kana' | 'cjk' | 'hangul' | 'latin' | 'cyrillic' | 'greek' | 'arabic' | 'hebrew'
  | 'devanagari' | 'bengali' | 'tamil' | 'thai' | 'georgian' | 'armenian';

export type Reading = 'furigana' | 'pinyin' | 'jyutping' | 'romanization' | 'transliteration';

export interface Language {
  code: string;
  name: string;
  native: string;
  flag: string;
  script: Script;
  /** False for languages written without spaces between words. */
  spaces: boolean;
  rtl?: boolean;
  reading?: Reading;
  ocr: boolean;
  /** Speech voice tag. */
  tts: string;
  inflected?: boolean;
}

// One row per entry reads as a table.
// prettier-ignore
export const LANGUAGES: readonly Language[] = [
  { code: 'ja', name: 'Japanese', native: '日本語', flag: '🇯🇵', script: 'kana', spaces: false, reading: 'furigana', ocr: true, tts: 'ja-JP', inflected: true },
  { code: 'zh-Hans', name: 'Chinese (Simplified)', native: '简体中文', flag: '🇨🇳', script: 'cjk', spaces: false, reading: 'pinyin', ocr: true, tts: 'zh-CN' },
  { code: 'zh-Hant', name: 'Chinese (Traditional)', native: '繁體中文', flag: '🇹🇼', script: 'cjk', spaces: false, reading: 'pinyin', ocr: true, tts: 'zh-TW' },
  { code: 'yue', name: 'Cantonese', native: '粵語', flag: '🇭🇰', script: 'cjk', spaces: false, reading: 'jyutping', ocr: true, tts: 'zh-HK' },
  { code: 'ko', name: 'Korean', native: '한국어', flag: '🇰🇷', script: 'hangul', spaces: true, reading: 'romanization', ocr: true, tts: 'ko-KR', inflected: true },
  { code: 'es', name: 'Spanish', native: 'Español', flag: '🇪🇸', script: 'latin', spaces: true, ocr: true, tts: 'es-ES', inflected: true },
  { code: 'fr', name: 'French', native: 'Français', flag: '🇫🇷', script: 'latin', spaces: true, ocr: true, tts: 'fr-FR', inflected: true },
  { code: 'de', name: 'German', native: 'Deutsch', flag: '🇩🇪', script: 'latin', spaces: true, ocr: true, tts: 'de-DE', inflected: true },
  { code: 'it', name: 'Italian', native: 'Italiano', flag: '🇮🇹', script: 'latin', spaces: true, ocr: true, tts: 'it-IT', inflected: true },
  { code: 'pt', name: 'Portuguese', native: 'Português', flag: '🇧🇷', script: 'latin', spaces: true, ocr: true, tts: 'pt-BR', inflected: true },
  { code: 'en', name: 'English', native: 'English', flag: '🇬🇧', script: 'latin', spaces: true, ocr: true, tts: 'en-US' },
  { code: 'ru', name: 'Russian', native: 'Русский', flag: '🇷🇺', script: 'cyrillic', spaces: true, reading: 'transliteration', ocr: true, tts: 'ru-RU', inflected: true },
  { code: 'uk', name: 'Ukrainian', native: 'Українська', flag: '🇺🇦', script: 'cyrillic', spaces: true, reading: 'transliteration', ocr: true, tts: 'uk-UA', inflected: true },
  { code: 'pl', name: 'Polish', native: 'Polski', flag: '🇵🇱', script: 'latin', spaces: true, ocr: true, tts: 'pl-PL', inflected: true },
  { code: 'nl', name: 'Dutch', native: 'Nederlands', flag: '🇳🇱', script: 'latin', spaces: true, ocr: true, tts: 'nl-NL', inflected: true },
  { code: 'sv', name: 'Swedish', native: 'Svenska', flag: '🇸🇪', script: 'latin', spaces: true, ocr: true, tts: 'sv-SE', inflected: true },
  { code: 'no', name: 'Norwegian', native: 'Norsk', flag: '🇳🇴', script: 'latin', spaces: true, ocr: true, tts: 'nb-NO', inflected: true },
  { code: 'da', name: 'Danish', native: 'Dansk', flag: '🇩🇰', script: 'latin', spaces: true, ocr: true, tts: 'da-DK', inflected: true },
  { code: 'fi', name: 'Finnish', native: 'Suomi', flag: '🇫🇮', script: 'latin', spaces: true, ocr: false, tts: 'fi-FI', inflected: true },
  { code: 'cs', name: 'Czech', native: 'Čeština', flag: '🇨🇿', script: 'latin', spaces: true, ocr: true, tts: 'cs-CZ', inflected: true },
  { code: 'sk', name: 'Slovak', native: 'Slovenčina', flag: '🇸🇰', script: 'latin', spaces: true, ocr: false, tts: 'sk-SK', inflected: true },
  { code: 'ro', name: 'Romanian', native: 'Română', flag: '🇷🇴', script: 'latin', spaces: true, ocr: true, tts: 'ro-RO', inflected: true },
  { code: 'hu', name: 'Hungarian', native: 'Magyar', flag: '🇭🇺', script: 'latin', spaces: true, ocr: false, tts: 'hu-HU', inflected: true },
  { code: 'tr', name: 'Turkish', native: 'Türkçe', flag: '🇹🇷', script: 'latin', spaces: true, ocr: true, tts: 'tr-TR', inflected: true },
  { code: 'el', name: 'Greek', native: 'Ελληνικά', flag: '🇬🇷', script: 'greek', spaces: true, reading: 'transliteration', ocr: false, tts: 'el-GR', inflected: true },
  { code: 'ar', name: 'Arabic', native: 'العربية', flag: '🇸🇦', script: 'arabic', spaces: true, rtl: true, reading: 'transliteration', ocr: true, tts: 'ar-SA', inflected: true },
  { code: 'he', name: 'Hebrew', native: 'עברית', flag: '🇮🇱', script: 'hebrew', spaces: true, rtl: true, reading: 'transliteration', ocr: false, tts: 'he-IL', inflected: true },
  { code: 'fa', name: 'Persian', native: 'فارسی', flag: '🇮🇷', script: 'arabic', spaces: true, rtl: true, reading: 'transliteration', ocr: false, tts: 'fa-IR' },
  { code: 'hi', name: 'Hindi', native: 'हिन्दी', flag: '🇮🇳', script: 'devanagari', spaces: true, reading: 'transliteration', ocr: false, tts: 'hi-IN', inflected: true },
  { code: 'bn', name: 'Bengali', native: 'বাংলা', flag: '🇧🇩', script: 'bengali', spaces: true, reading: 'transliteration', ocr: false, tts: 'bn-IN' },
  { code: 'ta', name: 'Tamil', native: 'தமிழ்', flag: '🇮🇳', script: 'tamil', spaces: true, reading: 'transliteration', ocr: false, tts: 'ta-IN' },
  { code: 'th', name: 'Thai', native: 'ไทย', flag: '🇹🇭', script: 'thai', spaces: false, reading: 'romanization', ocr: true, tts: 'th-TH' },
  { code: 'vi', name: 'Vietnamese', native: 'Tiếng Việt', flag: '🇻🇳', script: 'latin', spaces: true, ocr: true, tts: 'vi-VN' },
  { code: 'id', name: 'Indonesian', native: 'Bahasa Indonesia', flag: '🇮🇩', script: 'latin', spaces: true, ocr: true, tts: 'id-ID' },
  { code: 'ms', name: 'Malay', native: 'Bahasa Melayu', flag: '🇲🇾', script: 'latin', spaces: true, ocr: true, tts: 'ms-MY' },
  { code: 'tl', name: 'Filipino', native: 'Filipino', flag: '🇵🇭', script: 'latin', spaces: true, ocr: false, tts: 'fil-PH' },
  { code: 'ca', name: 'Catalan', native: 'Català', flag: '🏳️', script: 'latin', spaces: true, ocr: false, tts: 'ca-ES', inflected: true },
  { code: 'eu', name: 'Basque', native: 'Euskara', flag: '🏳️', script: 'latin', spaces: true, ocr: false, tts: 'eu-ES', inflected: true },
  { code: 'gl', name: 'Galician', native: 'Galego', flag: '🏳️', script: 'latin', spaces: true, ocr: false, tts: 'gl-ES', inflected: true },
  { code: 'hr', name: 'Croatian', native: 'Hrvatski', flag: '🇭🇷', script: 'latin', spaces: true, ocr: false, tts: 'hr-HR', inflected: true },
  { code: 'sr', name: 'Serbian', native: 'Српски', flag: '🇷🇸', script: 'cyrillic', spaces: true, reading: 'transliteration', ocr: false, tts: 'sr-RS', inflected: true },
  { code: 'bg', name: 'Bulgarian', native: 'Български', flag: '🇧🇬', script: 'cyrillic', spaces: true, reading: 'transliteration', ocr: false, tts: 'bg-BG', inflected: true },
  { code: 'sl', name: 'Slovenian', native: 'Slovenščina', flag: '🇸🇮', script: 'latin', spaces: true, ocr: false, tts: 'sl-SI', inflected: true },
  { code: 'et', name: 'Estonian', native: 'Eesti', flag: '🇪🇪', script: 'latin', spaces: true, ocr: false, tts: 'et-EE', inflected: true },
  { code: 'lv', name: 'Latvian', native: 'Latviešu', flag: '🇱🇻', script: 'latin', spaces: true, ocr: false, tts: 'lv-LV', inflected: true },
  { code: 'lt', name: 'Lithuanian', native: 'Lietuvių', flag: '🇱🇹', script: 'latin', spaces: true, ocr: false, tts: 'lt-LT', inflected: true },
  { code: 'is', name: 'Icelandic', native: 'Íslenska', flag: '🇮🇸', script: 'latin', spaces: true, ocr: false, tts: 'is-IS', inflected: true },
  { code: 'ga', name: 'Irish', native: 'Gaeilge', flag: '🇮🇪', script: 'latin', spaces: true, ocr: false, tts: 'ga-IE', inflected: true },
  { code: 'cy', name: 'Welsh', native: 'Cymraeg', flag: '🏴󠁧󠁢󠁷󠁬󠁳󠁿', script: 'latin', spaces: true, ocr: false, tts: 'cy-GB', inflected: true },
  { code: 'la', name: 'Latin', native: 'Latina', flag: '🏛️', script: 'latin', spaces: true, ocr: false, tts: 'it-IT', inflected: true },
  { code: 'eo', name: 'Esperanto', native: 'Esperanto', flag: '💚', script: 'latin', spaces: true, ocr: false, tts: 'eo', inflected: true },
  { code: 'sw', name: 'Swahili', native: 'Kiswahili', flag: '🇰🇪', script: 'latin', spaces: true, ocr: false, tts: 'sw-KE' },
  { code: 'af', name: 'Afrikaans', native: 'Afrikaans', flag: '🇿🇦', script: 'latin', spaces: true, ocr: false, tts: 'af-ZA' },
  { code: 'ka', name: 'Georgian', native: 'ქართული', flag: '🇬🇪', script: 'georgian', spaces: true, reading: 'transliteration', ocr: false, tts: 'ka-GE', inflected: true },
  { code: 'hy', name: 'Armenian', native: 'Հայերեն', flag: '🇦🇲', script: 'armenian', spaces: true, reading: 'transliteration', ocr: false, tts: 'hy-AM', inflected: true },
  { code: 'kk', name: 'Kazakh', native: 'Қазақ тілі', flag: '🇰🇿', script: 'cyrillic', spaces: true, reading: 'transliteration', ocr: false, tts: 'kk-KZ', inflected: true },
];

/** The languages a learner can name as their own (the settings' `nativeLang`). */
export const NATIVE_LANGUAGES = [
  'en',
  'de',
  'ru',
  'uk',
  'es',
  'fr',
  'it',
  'pt',
  'pl',
  'nl',
  'tr',
  'ja',
  'zh-Hans',
  'ko',
  'ar',
  'hi',
  'vi',
  'id',
  'sv',
  'cs',
  'ro',
  'hu',
] as const;
export type NativeLanguage = (typeof NATIVE_LANGUAGES)[number];

export interface CefrLevel {
  id: 'A1' | 'A2' | 'B1' | 'B2' | 'C1' | 'C2';
  name: string;
  hint: string;
}

export const CEFR_LEVELS: readonly CefrLevel[] = [
  { id: 'A1', name: 'Beginner', hint: 'Just starting out' },
  { id: 'A2', name: 'Elementary', hint: 'Simple everyday phrases' },
  { id: 'B1', name: 'Intermediate', hint: 'Follow most game dialogue with help' },
  { id: 'B2', name: 'Upper-intermediate', hint: 'Comfortable with stories' },
  { id: 'C1', name: 'Advanced', hint: 'Nuance, idioms, literature' },
  { id: 'C2', name: 'Mastery', hint: 'Near-native' },
];

const BY_CODE = new Map(LANGUAGES.map((l) => [l.code, l]));
const ENGLISH = BY_CODE.get('en')!;
const IDEOGRAPHIC = new Set(['ja', 'zh-Hans', 'zh-Hant', 'yue']);

/**
 * The record of a code, then of its base code; no code reads as English, and an unknown code as
 * English under its own name.
 */
export function language_of(code: string | null | undefined): Language {
  if (!code) return ENGLISH;
  const found = BY_CODE.get(code) ?? BY_CODE.get(code.split('-')[0]);
  return found ?? { ...ENGLISH, code, name: code, native: code };
}

/** Whether a language writes its words without spaces between them (unknown codes write with them). */
export function writes_without_spaces(code: string): boolean {
  return !language_of(code).spaces;
}

/** Whether a language is written with Chinese characters (the code as given, no base-code lookup). */
export function uses_ideographs(code: string): boolean {
  return IDEOGRAPHIC.has(code);
}

/** A language as the pickers show it: its flag, two spaces and its English name. */
export function language_label(language: Language): string {
  return `${language.flag}  ${language.name}`;
}

/** A level as the level picker shows it. */
export function level_label(level: CefrLevel): string {
  return `${level.id} · ${level.name}`;
}

/** The languages the learner can study: every row but their own language, in the table's order. */
export function target_languages(own: string): readonly Language[] {
  return LANGUAGES.filter((l) => l.code !== own);
}

/** The rows of the languages a learner can name as their own, in the list's order. */
export function native_languages(): readonly Language[] {
  return NATIVE_LANGUAGES.map((code) => language_of(code));
}

export function language_list(): readonly Language[] {
  return LANGUAGES;
}
