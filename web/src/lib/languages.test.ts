import { describe, expect, it } from 'vitest';
import { reading_hint } from '../ai/client';
import {
  CEFR_LEVELS,
  LANGUAGES,
  NATIVE_LANGUAGES,
  language_label,
  language_of,
  level_label,
  native_languages,
  target_languages,
  uses_ideographs,
  writes_without_spaces,
} from './languages';

describe('languages', () => {
  it.each([
    { code: '', name: 'English', as: 'en' },
    { code: 'zh', name: 'zh', as: 'zh' },
    { code: 'zh-CN', name: 'zh-CN', as: 'zh-CN' },
    { code: 'yue-HK', name: 'Cantonese', as: 'yue' },
    { code: 'pt-PT', name: 'Portuguese', as: 'pt' },
    { code: 'zh-Hant', name: 'Chinese (Traditional)', as: 'zh-Hant' },
  ])('language_of("$code") is $name', ({ code, name, as }) => {
    const row = language_of(code);
    expect([row.code, row.name]).toEqual([as, name]);
    // Unknown codes read as English under their own name.
    if (name === code) expect(row).toMatchObject({ native: code, tts: 'en-US', spaces: true });
  });

  it.each([
    { code: 'ja', spaceless: true, ideographs: true },
    { code: 'yue', spaceless: true, ideographs: true },
    { code: 'zh-Hans', spaceless: true, ideographs: true },
    { code: 'th', spaceless: true, ideographs: false },
    { code: 'ko', spaceless: false, ideographs: false },
    { code: 'ja-JP', spaceless: true, ideographs: false },
    { code: 'xx', spaceless: false, ideographs: false },
  ])('$code: without spaces $spaceless, ideographs $ideographs', ({ code, spaceless, ideographs }) => {
    expect([writes_without_spaces(code), uses_ideographs(code)]).toEqual([spaceless, ideographs]);
  });

  it('reading hints name the system, Latin transliteration for the transliterated rows', () => {
    const transliterated = LANGUAGES.filter((l) => l.reading === 'transliteration').map((l) => l.code);
    expect(transliterated).toContain('ka');
    for (const code of transliterated) expect(reading_hint(code)).toBe('Latin transliteration');
    expect([reading_hint('ko'), reading_hint('yue'), reading_hint('fr')]).toEqual([
      'Revised Romanization',
      'jyutping',
      undefined,
    ]);
  });

  it('the pickers label rows and levels, and leave the learner’s own language out of the targets', () => {
    expect(language_label(language_of('fr'))).toBe('🇫🇷  French');
    expect(CEFR_LEVELS.map(level_label).slice(0, 2)).toEqual(['A1 · Beginner', 'A2 · Elementary']);
    const targets = target_languages('en').map((l) => l.code);
    expect(targets).toHaveLength(55);
    expect(targets.slice(0, 4)).toEqual(['ja', 'zh-Hans', 'zh-Hant', 'yue']);
    expect(targets).not.toContain('en');
    expect(native_languages().map((l) => l.code)).toEqual(NATIVE_LANGUAGES);
  });
});
