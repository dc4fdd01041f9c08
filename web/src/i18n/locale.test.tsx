import { isValidElement } from 'react';
import { beforeAll, describe, expect, it, vi } from 'vitest';
import { NATIVE_LANGUAGES } from '../lib/languages';
import {
  LOCALES,
  LOCALE_CODES,
  browser_language,
  capitalize_in,
  first_run_guess,
  language_name,
  load_locale,
  locale_of,
  rich_text,
  translate,
} from './locale';

beforeAll(() => Promise.all(LOCALE_CODES.map(load_locale)));

const placeholders = (text: string) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();

describe('locale files', () => {
  it('exist for every native language, each with the English keys and the same placeholders', () => {
    expect(Object.keys(LOCALES).sort()).toEqual([...NATIVE_LANGUAGES].sort());
    const english = LOCALES.en;
    for (const [lang, texts] of Object.entries(LOCALES)) {
      expect(Object.keys(texts).sort(), lang).toEqual(Object.keys(english).sort());
      for (const key of Object.keys(english)) {
        expect(placeholders(texts[key]), `${lang} ${key}`).toEqual(placeholders(english[key]));
        expect(texts[key].trim(), `${lang} ${key}`).not.toBe('');
      }
    }
  });
});

describe('texts', () => {
  it('fill the given placeholders, keep unknown ones, and fall back to English', () => {
    expect(translate('en', 'about.level', { language: 'Japanese' })).toBe('My level in Japanese');
    expect(translate('en', 'about.level')).toBe('My level in {language}');
    expect(translate('en', 'try.worksName', { other: 'x' })).toBe('It works, {name}.');
    // A locale without the key, and a locale that does not exist, read the English text.
    expect(translate('xx', 'nav.back')).toBe('Back');
    const de = LOCALES.de;
    const saved = de['nav.back'];
    delete (de as Record<string, string>)['nav.back'];
    try {
      expect(translate('de', 'nav.back')).toBe('Back');
    } finally {
      (de as Record<string, string>)['nav.back'] = saved;
    }
  });

  it('split at placeholders into elements, leaving those without a value as text', () => {
    const pieces = rich_text('en', 'try.worksBody', { up: <kbd>↑</kbd>, esc: <kbd>Esc</kbd> });
    const texts = pieces.filter((p) => typeof p === 'string').join('|');
    expect(pieces.filter(isValidElement)).toHaveLength(2);
    expect(texts).toContain('{save} saves the word');
    expect(texts.startsWith('Click any word to see what it means: ')).toBe(true);
  });

  it.each([
    ['', 'en'],
    [null, 'en'],
    ['fi', 'en'],
    ['de', 'de'],
    ['zh-Hans', 'zh-Hans'],
  ])('native language %s speaks locale %s', (native, lang) => {
    expect(locale_of(native)).toBe(lang);
  });

  it('name languages in the locale, English from the table', () => {
    expect(language_name('en', 'zh-Hans')).toBe('Chinese (Simplified)');
    expect(language_name('de', 'ja')).toBe('Japanisch');
    expect(capitalize_in(language_name('fr', 'ja'), 'fr')).toBe('Japonais');
    expect(capitalize_in('ıstanbul', 'tr')).toBe('Istanbul');
    expect(capitalize_in('istanbul', 'tr')).toBe('İstanbul');
    expect(capitalize_in('', 'en')).toBe('');
  });
});

describe('browser_language', () => {
  const allowed = NATIVE_LANGUAGES;
  it.each([
    [['zh-TW'], '', undefined],
    [['zh-HK'], '', undefined],
    [['zh-CN'], '', 'zh-Hans'],
    [['pt-BR'], '', 'pt'],
    [['fr-CA', 'de'], '', 'fr'],
    [['fi', 'sv-SE'], '', 'sv'],
    [[], 'de-AT', 'de'],
    [[], '', undefined],
  ] as const)('%j (single %j) gives %s', (preferred, single, expected) => {
    expect(browser_language(allowed, preferred, single)).toBe(expected);
  });

  it('the first-run guess', () => {
    const first = { onboardingStep: 0, nativeLang: 'en', targetLang: 'ja' };
    expect(first_run_guess(first, 'ja')).toEqual({ nativeLang: 'ja', targetLang: 'en' });
    expect(first_run_guess(first, 'de')).toEqual({ nativeLang: 'de' });
    expect(first_run_guess(first, 'en')).toBeUndefined();
    // Without a guess of its own it asks the browser: one that names no language gives no guess.
    vi.stubGlobal('navigator', { languages: [], language: '' });
    try {
      expect(first_run_guess(first)).toBeUndefined();
    } finally {
      vi.unstubAllGlobals();
    }
    expect(first_run_guess({ ...first, onboardingStep: 2 }, 'de')).toBeUndefined();
    expect(first_run_guess({ ...first, nativeLang: 'fr' }, 'de')).toBeUndefined();
  });
});
