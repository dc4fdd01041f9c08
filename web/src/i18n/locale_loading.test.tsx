// @vitest-environment happy-dom
// Which tables are fetched, and when: a file of its own, so that no other test has loaded any yet.
import { act } from 'react';
import { describe, expect, it } from 'vitest';
import type { NativeLanguage } from '../lib/languages';
import { SettingsMirror } from '../stores/settings';
import { use_react_root } from '../testing/react_root';
import { LOCALES, load_first_run_locales, load_locale, useLocale } from './locale';

const view = use_react_root();

function Texts() {
  const { t, lang, dir } = useLocale();
  return (
    <p lang={lang} dir={dir}>
      {t('nav.back')}|{t('welcome.title', { lesson: '…' })}
    </p>
  );
}

const shown = () => {
  const p = view.host.querySelector('p')!;
  return [p.lang, p.dir, p.textContent];
};

const speak = (nativeLang: NativeLanguage) =>
  act(() => SettingsMirror.setState({ s: { ...SettingsMirror.getState().s, nativeLang } }));

describe('locale tables', () => {
  it('are fetched for the first run only for the stored language and the one the guess switches to', async () => {
    expect(Object.keys(LOCALES)).toEqual(['en']);
    await load_first_run_locales({ onboardingStep: 0, nativeLang: 'en', targetLang: 'ja' }, 'de');
    expect(Object.keys(LOCALES).sort()).toEqual(['de', 'en']);
    // No guess once the wizard has started: only the stored language.
    await load_first_run_locales({ onboardingStep: 1, nativeLang: 'sv', targetLang: 'ja' }, 'fr');
    expect(Object.keys(LOCALES).sort()).toEqual(['de', 'en', 'sv']);
  });

  it('switch every text, the language and the direction together once the new table has come', async () => {
    await load_locale('de');
    speak('de');
    view.render(<Texts />);
    expect(shown()).toEqual(['de', 'ltr', 'Zurück|Jedes Spiel ist eine ….']);

    // Until the Arabic table is there, the German texts stay, not English ones.
    speak('ar');
    expect(shown()).toEqual(['de', 'ltr', 'Zurück|Jedes Spiel ist eine ….']);
    await act(() => load_locale('ar'));
    expect(shown()).toEqual(['ar', 'rtl', 'رجوع|كل لعبة ….']);

    // Back to a table already there: at once.
    speak('fr');
    await act(() => load_locale('fr'));
    speak('en');
    expect(shown()).toEqual(['en', 'ltr', 'Back|Every game is a ….']);
    speak('fr');
    expect(shown()).toEqual(['fr', 'ltr', 'Retour|Chaque jeu est une ….']);
  });
});
