// The first-run wizard: six steps from the language the user learns to trying the Lens hotkey.
// Every choice is stored at once, and so is the step, so the wizard resumes where it was left.
import { ArrowLeft, ArrowRight } from 'lucide-react';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { in_shell } from '../../../bridge';
import { NativeApi } from '../../../bridge/native_api';
import type { ProviderKeyStatus } from '../../../bridge/native_types';
import { track_event } from '../../../engine/usage';
import { first_run_guess, use_locale } from '../../../i18n/locale';
import { AccountStore } from '../../../stores/account';
import { SettingsMirror, settings_now, use_settings } from '../../../stores/settings';
import { DragStrip } from '../../../ui/drag_strip';
import { Button, cn } from '../../../ui/kit';
import { open_sample_scene } from '../sample_scene';
import { AboutStep, AccountStep, HowStep, LanguageStep, TryStep, WelcomeStep } from './StepViews';
import { LAST_STEP, STEPS, step_index } from './steps';

const FADE_MS = 140;  // out, then in: 0.28 s for a change

export type FinishHow = 'tried' | 'sample' | 'skipped';

function has_developer_key(keys: readonly ProviderKeyStatus[]): boolean {
  return keys.some((k) => (k.id === 'tensorx' || k.id === 'cortecs') && k.configured);
}

export function Onboarding() {
  const locale = use_locale();
  const { t, dir, lang } = locale;
  const loaded = use_settings((m) => m.loaded);
  const signed_in = AccountStore((s) => s.status?.signedIn === true);
  const [step, set_step] = useState(() => step_index(settings_now().onboardingStep));
  const [shown, set_shown] = useState(step);
  const [visible, set_visible] = useState(true);
  const [name, set_name] = useState(() => settings_now().userName);
  const [keys, set_keys] = useState<readonly ProviderKeyStatus[]>([]);
  const [finishing, set_finishing] = useState(false);
  const guessed = useRef(false);

  useEffect(() => {
    if (!in_shell()) return;
    NativeApi.aiStatus().then(set_keys, () => set_keys([]));
  }, []);

  // The first-run guess needs the stored settings, not the page defaults.
  useEffect(() => {
    if (!loaded || guessed.current) return;
    guessed.current = true;
    const patch = first_run_guess(settings_now());
    if (patch) SettingsMirror.getState().update(patch).catch(() => {});
  }, [loaded]);

  useEffect(() => {
    track_event('onboarding', { step: STEPS[step], n: step });
    if (step === shown) return;
    set_visible(false);
    const swap = setTimeout(() => {
      set_shown(step);
      set_visible(true);
    }, FADE_MS);
    return () => clearTimeout(swap);
  }, [step]);  // eslint-disable-line react-hooks/exhaustive-deps

  const go = (index: number) => {
    const next = step_index(index);
    set_step(next);
    SettingsMirror.getState().update({ onboardingStep: next }).catch(() => {});
  };

  const finish = async (how: FinishHow) => {
    if (finishing) return;
    const s = settings_now();
    track_event('onboarding_done', {
      how,
      lang: s.targetLang,
      native: s.nativeLang,
      level: s.level,
      encounters: s.encounters.enabled,
      signedIn: signed_in,
    });
    set_finishing(true);
    const before = SettingsMirror.getState().s;
    try {
      await SettingsMirror.getState().update({ onboarded: true, onboardingStep: 0, userName: name.trim() });
    } catch (error) {
      // The mirror keeps a local change until the next document; the wizard stays instead.
      SettingsMirror.setState({ s: before });
      console.error('could not finish the onboarding', error);
      set_finishing(false);
      return;
    }
    if (how === 'sample') void open_sample_scene(s.targetLang);
  };

  const can_go_on = STEPS[step] !== 'account' || signed_in || has_developer_key(keys);
  const name_of_shown = STEPS[shown];
  const views: Record<(typeof STEPS)[number], () => ReactNode> = {
    welcome: () => <WelcomeStep locale={locale} name={name} onName={set_name} onStart={() => go(1)} />,
    language: () => <LanguageStep locale={locale} />,
    about: () => <AboutStep locale={locale} />,
    how: () => <HowStep locale={locale} />,
    account: () => <AccountStep locale={locale} developerKey={has_developer_key(keys)} />,
    try: () => <TryStep locale={locale} finishing={finishing} onFinish={(how) => void finish(how)} />,
  };
  const back_arrow = <ArrowLeft className={cn('size-4', dir === 'rtl' && '-scale-x-100')} />;
  const on_arrow = <ArrowRight className={cn('size-4', dir === 'rtl' && '-scale-x-100')} />;

  return (
    <div dir={dir} lang={lang} className="relative flex h-screen flex-col overflow-hidden" data-step={name_of_shown}>
      <DragStrip className="absolute inset-x-0 top-0 z-10 h-10" />
      <div className="mx-auto flex w-full max-w-[760px] gap-1.5 px-8 pt-12" aria-hidden>
        {STEPS.map((s, i) => (
          <div
            key={s}
            data-done={i <= step || undefined}
            className={cn('h-1.5 flex-1 rounded-full transition-colors', i <= step ? 'accent-gradient' : 'bg-surface-3')}
          />
        ))}
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto">
        <div
          className="mx-auto w-full max-w-[760px] px-8 py-10 transition-opacity ease-out"
          style={{ opacity: visible ? 1 : 0, transitionDuration: `${FADE_MS}ms` }}
        >
          {views[name_of_shown]()}
        </div>
      </div>
      {shown > 0 && (
        <nav className="mx-auto flex w-full max-w-[760px] items-center gap-2 px-8 pb-8">
          <Button variant="ghost" onClick={() => go(step - 1)} icon={back_arrow}>
            {t('nav.back')}
          </Button>
          <div className="flex-1" />
          {shown < LAST_STEP && !can_go_on && (
            <Button
              variant="ghost"
              onClick={() => {
                track_event('onboarding_skip', { step: STEPS[step] });
                go(step + 1);
              }}
            >
              {t('nav.skip')}
            </Button>
          )}
          {shown < LAST_STEP && (
            <Button variant="primary" disabled={!can_go_on} onClick={() => go(step + 1)}>
              {t('nav.continue')}
              {on_arrow}
            </Button>
          )}
        </nav>
      )}
    </div>
  );
}
