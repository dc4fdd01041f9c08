// The first-run wizard: six steps from the language the user learns to trying the Lens hotkey.
// Every choice is stored at once, and so is the step, so the wizard resumes where it was left.
import { ArrowLeft, ArrowRight } from 'lucide-react';
import {
  forwardRef,
  startTransition,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type CSSProperties,
  type ReactNode,
} from 'react';
import { flushSync } from 'react-dom';
import { in_shell } from '../../../bridge';
import { NativeApi } from '../../../bridge/native_api';
import type { ProviderKeyStatus } from '../../../bridge/native_types';
import { track_event } from '../../../engine/usage';
import { first_run_guess, useLocale } from '../../../i18n/locale';
import { AccountStore } from '../../../stores/account';
import { SettingsMirror, settings_now, useSettings } from '../../../stores/settings';
import { DragStrip } from '../../../ui/drag_strip';
import { Button, cn } from '../../../ui/kit';
import { after_next_paint } from '../../../lib/pacing';
import { open_sample_scene } from '../sample_scene';
import { AboutStep, AccountStep, HowStep, LanguageStep, TryStep, WelcomeStep } from './StepViews';
import { type FinishHow, LAST_STEP, STEPS, step_index } from './steps';

const FADE_MS = 140; // out, then in: 0.28 s for a change

/**
 * How a step's layer is drawn. `ready` is a neighbour of the current step rendered ahead, hidden and taking
 * no height, so that a change only starts the fades; `entering` lies over the step `leaving`, unseen until
 * its fade-in, which is timed to start at the fade-out's end.
 */
type LayerState = 'shown' | 'entered' | 'leaving' | 'entering' | 'ready';

const fade = (el: HTMLElement, from: number, to: number, delay = 0) =>
  el.animate({ opacity: [from, to] }, { duration: FADE_MS, delay, easing: 'ease-out', fill: 'both' });

/** The opacity a fade has reached (from its timing, not the style, which would lay the page out). */
function opacity_of(animation: Animation | null, to: number): number {
  const progress = animation?.effect?.getComputedTiming().progress;
  return progress == null ? to : to === 0 ? 1 - progress : progress;
}

/** The steps one move away, which the wizard renders ahead while the user reads the current one. */
const neighbours_of = (index: number) => [index - 1, index + 1].filter((n) => n >= 0 && n <= LAST_STEP);

const LAYER_STYLE: Record<LayerState, CSSProperties> = {
  shown: { opacity: 1 },
  entered: { opacity: 1 },
  leaving: { opacity: 1 },
  entering: { opacity: 0 },
  ready: { opacity: 0, visibility: 'hidden', height: 0, overflow: 'clip' },
};

const StepLayer = forwardRef<HTMLDivElement, { state: LayerState; children: ReactNode }>(function StepLayer(
  { state, children },
  ref,
) {
  // Out of reach until shown, so clicks pass through to the step in front.
  const hidden = state === 'entering' || state === 'ready';
  return (
    <div
      ref={ref}
      className="col-start-1 row-start-1 min-w-0"
      style={LAYER_STYLE[state]}
      inert={hidden}
      aria-hidden={hidden || undefined}
    >
      {children}
    </div>
  );
});

function has_developer_key(keys: readonly ProviderKeyStatus[]): boolean {
  return keys.some((k) => (k.id === 'tensorx' || k.id === 'cortecs') && k.configured);
}

export function Onboarding() {
  const locale = useLocale();
  const { t, dir, lang } = locale;
  const loaded = useSettings((m) => m.loaded);
  const signed_in = AccountStore((s) => s.status?.signedIn === true);
  const [step, set_step] = useState(() => step_index(settings_now().onboardingStep));
  // During a change the old step fades out (`leaving`) while the next one, rendered ahead or at the
  // click, waits beneath it with its fade-in already timed, so that the swap only hides the old step.
  const [leaving, set_leaving] = useState<number | null>(null);
  const [prepared, set_prepared] = useState<number | null>(null);
  const [ready, set_ready] = useState<readonly number[]>([]);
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
    if (patch)
      SettingsMirror.getState()
        .update(patch)
        .catch(() => {});
  }, [loaded]);

  useEffect(() => {
    track_event('onboarding', { step: STEPS[step], n: step });
  }, [step]);

  const elements = useRef(new Map<number, HTMLDivElement>());
  const layer_refs = useMemo(
    () =>
      STEPS.map(
        (_, i) => (el: HTMLDivElement | null) => void (el ? elements.current.set(i, el) : elements.current.delete(i)),
      ),
    [],
  );
  const fade_out = useRef<Animation | null>(null);
  const fade_in = useRef<{ index: number; animation: Animation } | null>(null);
  /** When the change was asked for, on the document timeline. */
  const asked_at = useRef<number | null>(null);
  // At the fade-out's end: the old step is hidden, and the next one, fading in, takes the keyboard.
  const swap = () => {
    performance.mark('onboarding:swap');
    flushSync(() => set_leaving(null));
  };

  const go = (index: number) => {
    const next = step_index(index);
    if (next === step) return;
    performance.mark('onboarding:go');
    asked_at.current = document.timeline?.currentTime == null ? null : performance.now();
    set_changed(true);
    set_leaving((l) => l ?? step);
    set_step(next);
    // The step leaving stays rendered, hidden, once the change is over; a step not rendered ahead renders
    // at a lower priority behind the fade-out.
    set_ready((r) => (r.includes(step) ? r : [...r, step]));
    if (!ready.includes(next)) startTransition(() => set_prepared(next));
    SettingsMirror.getState()
      .update({ onboardingStep: next })
      .catch(() => {});
  };

  const state_of = (index: number): LayerState | null => {
    if (leaving !== null && index === leaving) return 'leaving';
    if (index === step) {
      if (leaving === null) return changed ? 'entered' : 'shown';
      if (ready.includes(step) || prepared === step) return 'entering';
    }
    return ready.includes(index) ? 'ready' : null;
  };
  const next_waiting = leaving !== null && state_of(step) === 'entering';

  // The fades run on the document timeline: both are started in the frame of the click, the fade-in
  // delayed to the fade-out's end, so neither waits for the page; the swap follows the fade-out's own end.
  useLayoutEffect(() => {
    const el_of = (i: number) => elements.current.get(i);
    if (leaving !== null) {
      let out = fade_out.current;
      if (!out) {
        const el = el_of(leaving);
        if (!el || typeof el.animate !== 'function') return void set_leaving(null);
        // A change during a fade-in goes on from where it was.
        const from = fade_in.current?.index === leaving ? opacity_of(fade_in.current.animation, 1) : 1;
        fade_in.current?.animation.cancel();
        fade_in.current = null;
        const started = (out = fade_out.current = fade(el, from, 0));
        // The fade counts from the click rather than from the next frame; not when the page took long to
        // answer the click, so that no visible part of it is skipped.
        const now = performance.now();
        if (asked_at.current !== null && now - asked_at.current < 20) started.startTime = asked_at.current;
        started.finished.then(
          () => fade_out.current === started && swap(),
          () => {},
        );
      }
      if (fade_in.current && fade_in.current.index !== step) {
        fade_in.current.animation.cancel();
        fade_in.current = null;
      }
      const el = el_of(step);
      if (next_waiting && !fade_in.current && el) {
        const after = out;
        if (after.playState === 'finished') {
          fade_in.current = { index: step, animation: fade(el, 0, 1) };
        } else {
          const next = fade(el, 0, 1, FADE_MS);
          fade_in.current = { index: step, animation: next };
          after.ready.then(
            () => {
              if (after.startTime !== null) next.startTime = after.startTime;
            },
            () => {},
          );
        }
      }
      return;
    }
    // The change is over: the fade-out's fill is no longer needed, the layer it held is hidden now.
    fade_out.current?.cancel();
    fade_out.current = null;
    const el = el_of(step);
    if (changed && !fade_in.current && el && typeof el.animate === 'function') {
      fade_in.current = { index: step, animation: fade(el, 0, 1) };
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps -- `changed` turns on with the first step change, which runs this already
  }, [leaving, step, next_waiting]);
  useLayoutEffect(
    () => () => {
      fade_out.current?.cancel();
      fade_in.current?.animation.cancel();
    },
    [],
  );

  // Once a step has shown, its neighbours render hidden in the page's idle time, so that a change only
  // starts the fades; steps further away are dropped then.
  useEffect(() => {
    if (leaving !== null) return;
    let live = true;
    let cancel = () => {};
    const shown = fade_in.current?.index === step ? fade_in.current.animation.finished : Promise.resolve();
    shown
      .catch(() => {})
      .then(() => {
        if (live) cancel = after_next_paint(() => startTransition(() => set_ready(neighbours_of(step))));
      });
    return () => {
      live = false;
      cancel();
    };
  }, [step, leaving]);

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
    language: (active) => <LanguageStep locale={locale} active={active} />,
    about: () => <AboutStep locale={locale} />,
    how: (active) => <HowStep locale={locale} active={active} />,
    account: (active) => <AccountStep locale={locale} developerKey={has_developer_key(keys)} active={active} />,
    try: (active) => (
      <TryStep locale={locale} active={active} finishing={finishing} onFinish={(how) => void finish(how)} />
    ),
  };
  // Layers in step order, each keyed by its step, so that a change moves no element.
  const layers = STEPS.flatMap((_, index) => {
    const state = state_of(index);
    return state ? [{ index, state }] : [];
  });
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
            className={cn(
              'h-1.5 flex-1 rounded-full transition-colors',
              i <= step ? 'accent-gradient' : 'bg-surface-3',
            )}
          />
        ))}
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto">
        <div className="mx-auto grid w-full max-w-[760px] px-8 py-10">
          {layers.map(({ index, state }) => (
            <StepLayer key={STEPS[index]} ref={layer_refs[index]} state={state}>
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
