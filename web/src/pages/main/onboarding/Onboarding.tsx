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

const fade = (el: HTMLElement, from: number, to: number, delay = 0) =>
  el.animate({ opacity: [from, to] }, { duration: FADE_MS, delay, easing: 'ease-out', fill: 'both' });

/** The opacity a fade has reached (from its timing, not the style, which would lay the page out). */
function opacity_of(animation: Animation | null, to: number): number {
  const progress = animation?.effect?.getComputedTiming().progress;
  return progress == null ? to : to === 0 ? 1 - progress : progress;
}

/**
 * One step's layer. The fades run on the document timeline: the next step's fade-in is scheduled with
 * the fade-out it follows, so it starts at the fade-out's end without waiting for the page, and the
 * swap (the old layer removed) follows the fade-out's own end instead of a timer.
 */
function StepLayer({
  state,
  follows,
  onFadeOut,
  onLeft,
  children,
}: {
  state: LayerState;
  /** The fade-out that a layer entering follows. */
  follows: () => Animation | null;
  onFadeOut: (animation: Animation) => void;
  onLeft: () => void;
  children: ReactNode;
}) {
  const ref = useRef<HTMLDivElement>(null);
  const fade_in = useRef<Animation | null>(null);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el || typeof el.animate !== 'function') return;
    if (state === 'leaving') {
      // A change during a fade-in goes on from where it was.
      const out = fade(el, fade_in.current ? opacity_of(fade_in.current, 1) : 1, 0);
      fade_in.current?.cancel();
      fade_in.current = null;
      onFadeOut(out);
      out.finished.then(onLeft, () => {});
      return () => out.cancel();
    }
    if ((state === 'entering' || state === 'entered') && !fade_in.current) {
      const after = state === 'entering' ? follows() : null;
      if (after && after.playState !== 'finished') {
        const next = (fade_in.current = fade(el, 0, 1, FADE_MS));
        after.ready.then(() => {
          if (after.startTime !== null) next.startTime = after.startTime;
        }, () => {});
      } else {
        fade_in.current = fade(el, 0, 1);
      }
    }
  }, [state]);  // eslint-disable-line react-hooks/exhaustive-deps
  useLayoutEffect(() => () => fade_in.current?.cancel(), []);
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
  // hidden, with its fade-in already timed, so that the swap only removes the old step.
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

  const fade_out = useRef<Animation | null>(null);
  // At the fade-out's end: the old step goes, and the next one, fading in, takes the keyboard.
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
            <StepLayer
              key={STEPS[index]}
              state={state}
              follows={() => fade_out.current}
              onFadeOut={(a) => (fade_out.current = a)}
              onLeft={swap}
            >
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
