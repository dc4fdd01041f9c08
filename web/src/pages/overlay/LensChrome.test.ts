import { beforeEach, describe, expect, it } from 'vitest';
import { TIPS_KEY, count_tips_opening, dismiss_tips } from './LensChrome';
import { notice_texts } from './OcrNotice';

const store = new Map<string, string>();
globalThis.localStorage ??= {
  getItem: (k: string) => store.get(k) ?? null,
  setItem: (k: string, v: string) => void store.set(k, v),
  removeItem: (k: string) => void store.delete(k),
  clear: () => store.clear(),
  key: () => null,
  length: 0,
} as Storage;

beforeEach(() => localStorage.removeItem(TIPS_KEY));

describe('the key tips', () => {
  it('show on the first four openings only', () => {
    const shown = Array.from({ length: 6 }, () => count_tips_opening());
    expect(shown).toEqual([true, true, true, true, false, false]);
    expect(localStorage.getItem(TIPS_KEY)).toBe('6');
  });

  it('never show again once dismissed, and treat unreadable counts as none', () => {
    count_tips_opening();
    dismiss_tips();
    expect(count_tips_opening()).toBe(false);
    localStorage.setItem(TIPS_KEY, 'junk');
    expect(count_tips_opening()).toBe(true);
  });
});

describe('the OCR notice', () => {
  it.each([
    [
      'an installable language names its package',
      'ko',
      { supported: false, installable: true, locale: 'ko-KR', package: 'tesseract-ocr-kor' },
      {
        title: "Talvenix can't read Korean yet",
        body: 'Install the tesseract-ocr-kor package to add it (for example: sudo apt install tesseract-ocr-kor). The Lens notices it by itself when you come back.',
      },
    ],
    [
      'a language without a package is unsupported',
      'th',
      { supported: false, installable: false, locale: 'th-TH', package: null },
      {
        title: "The Lens can't read Thai on screen yet",
        body: "Your computer's built-in text recognition doesn't support Thai. Meanings and translations still work for text you paste in.",
      },
    ],
    [
      'a language that is read shows nothing',
      'ja',
      { supported: true, installable: true, locale: 'ja-JP', package: 'tesseract-ocr-jpn' },
      null,
    ],
  ])('%s', (_case, lang, support, expected) => {
    expect(notice_texts(support, lang)).toEqual(expected);
  });
});
