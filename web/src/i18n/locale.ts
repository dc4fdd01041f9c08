// The texts of the first-run wizard and the sign-in form in the user's own language. One table per
// locale under `web/locales/`; English is the reference and fills in any key a locale lacks.
import { Fragment, createElement, useEffect, useRef, useSyncExternalStore, type ReactNode } from 'react';
import { language_of, NATIVE_LANGUAGES, type NativeLanguage } from '../lib/languages';
import { useSettings } from '../stores/settings';

export type Texts = Record<string, string>;
export type Values = Record<string, ReactNode>;

// English, the reference and fallback, comes with this module; every other table is fetched when its
// locale is first wanted.
const ENGLISH: Texts =
  import.meta.glob<Texts>('../../locales/en.json', { eager: true, import: 'default' })['../../locales/en.json'] ?? {};
const LOADERS = import.meta.glob<Texts>(['../../locales/*.json', '!../../locales/en.json'], { import: 'default' });
const code_of_file = (path: string) => path.replace(/^.*\/|\.json$/g, '');
const FILES: Readonly<Record<string, () => Promise<Texts>>> = Object.fromEntries(
  Object.entries(LOADERS).map(([path, load]) => [code_of_file(path), load]),
);

const PLACEHOLDER = /\{(\w+)\}/g;

/** The locales there is a table for. */
export const LOCALE_CODES: readonly string[] = ['en', ...Object.keys(FILES)];

/** Locale code → its table, for the locales fetched so far. */
export const LOCALES: Record<string, Texts> = { en: ENGLISH };

const loading = new Map<string, Promise<void>>();
const on_loaded = new Set<() => void>();
let tables_loaded = 0;

/** Fetches a locale's table (once); settles at once for English, a table already there or no table. */
export function load_locale(lang: string): Promise<void> {
  const load = FILES[lang];
  if (!load || lang in LOCALES) return Promise.resolve();
  let pending = loading.get(lang);
  if (!pending) {
    pending = load().then(
      (texts) => {
        LOCALES[lang] = texts;
        tables_loaded += 1;
        for (const listener of on_loaded) listener();
      },
      (error) => {
        // Asked for again the next time the locale is wanted.
        loading.delete(lang);
        throw error;
      },
    );
    loading.set(lang, pending);
  }
  return pending;
}

function follow_loaded_tables(listener: () => void): () => void {
  on_loaded.add(listener);
  return () => on_loaded.delete(listener);
}

/** The locale a stored native language speaks: itself when a file exists for it, else English. */
export function locale_of(native: string | null | undefined): string {
  return native && LOCALE_CODES.includes(native) ? native : 'en';
}

export function direction_of(lang: string): 'ltr' | 'rtl' {
  return lang === 'ar' ? 'rtl' : 'ltr';
}

function text_for(lang: string, key: string): string {
  return LOCALES[lang]?.[key] ?? ENGLISH[key] ?? key;
}

/** The text of a key with each given placeholder replaced; placeholders without a value stay. */
export function translate(lang: string, key: string, values: Record<string, string | number> = {}): string {
  return text_for(lang, key).replace(PLACEHOLDER, (whole, name: string) =>
    name in values ? String(values[name]) : whole,
  );
}

/** The text split at its placeholders, each given one replaced by its value, which may be an element. */
export function rich_text(lang: string, key: string, values: Values = {}): ReactNode[] {
  const pieces: ReactNode[] = [];
  let at = 0;
  const text = text_for(lang, key);
  for (const match of text.matchAll(PLACEHOLDER)) {
    const name = match[1];
    if (!(name in values)) continue;
    if (match.index > at) pieces.push(text.slice(at, match.index));
    pieces.push(createElement(Fragment, { key: `${name}-${match.index}` }, values[name]));
    at = match.index + match[0].length;
  }
  if (at < text.length) pieces.push(text.slice(at));
  return pieces;
}

const display_names = new Map<string, Intl.DisplayNames | null>();

/** A language's name in the locale: the table's English name for English, else the platform's. */
export function language_name(lang: string, code: string): string {
  const english = language_of(code).name;
  if (lang === 'en') return english;
  if (!display_names.has(lang)) {
    try {
      display_names.set(lang, new Intl.DisplayNames([lang], { type: 'language' }));
    } catch {
      display_names.set(lang, null);
    }
  }
  try {
    return display_names.get(lang)?.of(code) || english;
  } catch {
    return english;
  }
}

/** The first character upper-cased by the locale's rules, the rest unchanged. */
export function capitalize_in(text: string, locale: string): string {
  const first = [...text][0];
  if (!first) return text;
  let upper: string;
  try {
    upper = first.toLocaleUpperCase(locale);
  } catch {
    upper = first.toUpperCase();
  }
  return upper + text.slice(first.length);
}

function code_of_tag(tag: string): string {
  const lower = tag.toLowerCase();
  if (lower.startsWith('zh')) return /hant|tw|hk|mo/.test(lower) ? 'zh-Hant' : 'zh-Hans';
  return lower.split('-')[0];
}

/**
 * The first of the browser's preferred languages (its one language when the list is empty) that is
 * among the allowed codes.
 */
export function browser_language(
  allowed: readonly string[],
  preferred: readonly string[] = navigator.languages ?? [],
  single: string = navigator.language ?? '',
): string | undefined {
  const tags = preferred.length > 0 ? preferred : [single];
  for (const tag of tags) {
    const code = code_of_tag(tag);
    if (allowed.includes(code)) return code;
  }
  return undefined;
}

/**
 * On a first start in English, take the user's language from the browser; when it is the language
 * they were set to learn, they learn English instead. Answers the patch to store, or nothing.
 */
export function first_run_guess(
  settings: { onboardingStep: number; nativeLang: string; targetLang: string },
  guess: string | undefined = browser_language(NATIVE_LANGUAGES),
): { nativeLang: NativeLanguage; targetLang?: string } | undefined {
  if (settings.onboardingStep !== 0 || settings.nativeLang !== 'en') return undefined;
  const native = NATIVE_LANGUAGES.find((code) => code === guess);
  if (!native || native === 'en') return undefined;
  return native === settings.targetLang ? { nativeLang: native, targetLang: 'en' } : { nativeLang: native };
}

export interface Locale {
  lang: string;
  dir: 'ltr' | 'rtl';
  t(key: string, values?: Record<string, string | number>): string;
  rich(key: string, values?: Values): ReactNode[];
  langName(code: string): string;
}

export function locale_for(lang: string): Locale {
  return {
    lang,
    dir: direction_of(lang),
    t: (key, values) => translate(lang, key, values),
    rich: (key, values) => rich_text(lang, key, values),
    langName: (code) => language_name(lang, code),
  };
}

/**
 * The tables a first start's wizard opens in: the stored native language's and, when the first-run
 * guess will switch to another one, that one's.
 */
export function load_first_run_locales(
  settings: Parameters<typeof first_run_guess>[0],
  guess: string | undefined = browser_language(NATIVE_LANGUAGES),
): Promise<unknown> {
  const guessed = first_run_guess(settings, guess)?.nativeLang;
  return Promise.all([load_locale(locale_of(settings.nativeLang)), guessed && load_locale(locale_of(guessed))]);
}

const cache = new Map<string, Locale>();

/**
 * The texts in `/nativeLang`, following it live; English when `localized` is false. A locale whose
 * table is still being fetched keeps the texts shown until it has come (English at first), so a
 * switch changes every text at once.
 */
export function useLocale(localized = true): Locale {
  const native = useSettings((m) => m.s.nativeLang);
  const wanted = localized ? locale_of(native) : 'en';
  useSyncExternalStore(follow_loaded_tables, () => tables_loaded);
  const shown = useRef('en');
  if (wanted in LOCALES) shown.current = wanted;
  useEffect(() => {
    load_locale(wanted).catch((error) => console.error(`could not load the ${wanted} texts`, error));
  }, [wanted]);
  const lang = shown.current;
  let locale = cache.get(lang);
  if (!locale) cache.set(lang, (locale = locale_for(lang)));
  return locale;
}
