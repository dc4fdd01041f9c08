// The first-run wizard: six steps from the language the user learns to trying the Lens hotkey.
// Every choice is stored at once, and so is the step, so the wizard resumes where it was left.
import { ArrowLeft, ArrowRight } from 'lucide-react';
import { startTransition, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { flushSync } from 'react-dom';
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

type LayerState = 'shown' | 'entered' | 'leaving' | 'entering';

/**
 * One step's layer. The fades run on the document timeline, so the swap follows the fade-out's own end
 * (no timer to be late), and the fade-in starts in the frame of the swap.
 */
function StepLayer({ state, onLeft, children }: { state: LayerState; onLeft: () => void; children: ReactNode }) {
  const ref = useRef<HTMLDivElement>(null);
  const opacity = useRef('1');
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el?.animate || (state !== 'leaving' && state !== 'entered')) return;
    const to = state === 'leaving' ? '0' : '1';
    const fade = el.animate({ opacity: [state === 'leaving' ? opacity.current : '0', to] }, {
      duration: FADE_MS,
      easing: 'ease-out',
      fill: 'forwards',
    });
    if (state === 'leaving') fade.finished.then(onLeft, () => {});
    return () => {
      // A change during a fade goes on from where the fade was (read from its timing, not the style,
      // which would lay the page out in the middle of the change).
      const progress = fade.effect?.getComputedTiming().progress;
      opacity.current = progress == null ? to : String(state === 'leaving' ? 1 - progress : progress);
      fade.cancel();
    };
  }, [state]);  // eslint-disable-line react-hooks/exhaustive-deps
  // The step entering lies over the one leaving: out of reach until it is shown, so clicks pass through.
  const entering = state === 'entering';
  return (
    <div
      ref={ref}
      className="col-start-1 row-start-1 min-w-0"
      style={{ opacity: entering ? 0 : 1 }}
      inert={entering}
      aria-hidden={entering || undefined}
    >
      {children}
    </div>
  );
}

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
  // During a change the old step fades out (`leaving`) while the next one is rendered beneath it,
  // hidden, so that the swap only flips two opacities.
  const [leaving, set_leaving] = useState<number | null>(null);
  const [prepared, set_prepared] = useState<number | null>(null);
  const [changed, set_changed] = useState(false);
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
  }, [step]);

  // At the fade-out's end, in the same frame: the old step goes and the next one fades in.
  const swap = () => {
    performance.mark('onboarding:swap');
    flushSync(() => set_leaving(null));
  };

  const go = (index: number) => {
    const next = step_index(index);
    if (next === step) return;
    performance.mark('onboarding:go');
    set_changed(true);
    // The fade-out starts in this frame; the next step renders at a lower priority behind it.
    set_leaving((l) => l ?? step);
    set_step(next);
    startTransition(() => set_prepared(next));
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
  const shown = leaving ?? step;
  const name_of_shown = STEPS[shown];
  const views: Record<(typeof STEPS)[number], (active: boolean) => ReactNode> = {
    welcome: () => <WelcomeStep locale={locale} name={name} onName={set_name} onStart={() => go(1)} />,
    language: () => <LanguageStep locale={locale} />,
    about: () => <AboutStep locale={locale} />,
    how: () => <HowStep locale={locale} />,
    account: (active) => <AccountStep locale={locale} developerKey={has_developer_key(keys)} active={active} />,
    try: (active) => <TryStep locale={locale} active={active} finishing={finishing} onFinish={(how) => void finish(how)} />,
  };
  // The step entering stays mounted from its hidden render on, so its layer is keyed by its name.
  const layers: { index: number; state: LayerState }[] =
    leaving === null
      ? [{ index: step, state: changed ? 'entered' : 'shown' }]
      : [
          { index: leaving, state: 'leaving' },
          ...(prepared === step && step !== leaving ? [{ index: step, state: 'entering' as const }] : []),
        ];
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
        <div className="mx-auto grid w-full max-w-[760px] px-8 py-10">
          {layers.map(({ index, state }) => (
            <StepLayer key={STEPS[index]} state={state} onLeft={swap}>
              {views[STEPS[index]](state === 'shown' || state === 'entered')}
            </StepLayer>
          ))}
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
