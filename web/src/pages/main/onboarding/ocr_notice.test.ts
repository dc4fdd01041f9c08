import { describe, expect, it } from 'vitest';
import { load_locale, locale_for } from '../../../i18n/locale';
import { notice_texts } from '../../overlay/OcrNotice';

await Promise.all([load_locale('de'), load_locale('ar')]);

// The wizard shows the notice in the language the user speaks, with the language names of that locale.
describe('the OCR notice in the wizard', () => {
  it.each([
    [
      'de',
      { supported: false, installable: true, locale: 'ko-KR', package: 'tesseract-ocr-kor' },
      'Talvenix kann Koreanisch noch nicht lesen',
      'Installiere das Paket tesseract-ocr-kor',
    ],
    [
      'ar',
      { supported: false, installable: false, locale: 'th-TH', package: null },
      locale_for('ar').t('ocr.unsupported', { language: locale_for('ar').langName('th') }),
      locale_for('ar').langName('th'),
    ],
  ])('speaks %s', (lang, support, title, in_body) => {
    const texts = notice_texts(support, support.locale.slice(0, 2), locale_for(lang))!;
    expect(texts.title).toBe(title);
    expect(texts.body).toContain(in_body);
    expect(texts.body).not.toMatch(/\{\w+\}/);
  });
});
