// The lesson player: one exercise at a time, the feedback bar, the header with progress, combo and XP, the
// quit dialog and the end screen.
import { Check, Flame, Star, Trophy, X, Zap } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { error_message } from '../../../bridge';
import { can_speak_language } from '../../../ai/speech';
import { speak } from '../../../ai/speech';
import { lesson_sentences as ask_lesson_sentences } from '../../../ai/study_tasks';
import { DECK_GRADIENTS } from '../../../engine/decks';
import { type LessonContext, type SentenceState, plan_lesson } from '../../../engine/exercises';
import {
  type LessonLoad,
  lesson_sentences,
  map_sentences,
  record_lesson_completion,
  short_meaning,
} from '../../../engine/lessons';
import { meaning_text } from '../../../engine/lessons';
import { add_activity } from '../../../engine/progress';
import { encounter_review } from '../../../engine/srs';
import { settings_now } from '../../../stores/settings';
import { useConfettiLayer, type ConfettiOptions } from '../../../ui/confetti';
import { Button, Dialog, Kbd, cn, toast } from '../../../ui/kit';
import { ListenButton, ReadingText } from '../../../ui/learning';
import { BuildExercise } from './exercises/BuildExercise';
import { ChoiceExercise } from './exercises/ChoiceExercise';
import { IntroCard } from './exercises/IntroCard';
import { MatchExercise } from './exercises/MatchExercise';
import { type ViewProps, type ViewReport } from './exercises/parts';
import { SpeedExercise } from './exercises/SpeedExercise';
import { WaitingCard } from './exercises/WaitingCard';
import { WriteExercise } from './exercises/WriteExercise';
import type { LessonFeedback } from './feedback';
import { useLessonKeys } from './keys';
import {
  type PlayerEffect,
  type PlayerEvent,
  type PlayerSetup,
  type PlayerState,
  current_exercise,
  finish_if_empty,
  progress_of,
  start_player,
  step,
  type LessonResult,
} from './player';
import { ease_out, minutes_seconds } from './rules';
import { play_sound } from './sounds';
import { LESSON_TIMES, within } from './timing';
import { is_unfilled } from '../../../engine/exercises';
import { DragStrip } from '../../../ui/drag_strip';
import './lesson.css';

type OkLoad = Extract<LessonLoad, { ok: true }>;
type PlayerSoundName = Extract<PlayerEffect, { kind: 'sound' }>['sound'];

export interface PlayerProps {
  load: OkLoad;
  calm: boolean;
  onExit: () => void;
  onReplay: () => void;
  onNext: () => void;
}

interface Pop {
  id: number;
  amount: number;
}

export function LessonPlayer({ load, calm, onExit, onReplay, onNext }: PlayerProps) {
  const setup = useMemo<PlayerSetup>(
    () => ({
      ctx: { items: load.items, pool: load.pool } satisfies LessonContext,
      items: load.items,
      best: load.best,
      replay: load.replay,
      autoplay: !!settings_now().tts?.autoplay,
    }),
    [load],
  );
  const [state, set_state] = useState<PlayerState>(() => {
    const queue = plan_lesson(load.items, null, {
      pool: load.pool,
      introduce: load.replay ? 'none' : 'all',
      listening: can_speak_language(load.lang),
    });
    return start_player(queue, setup.ctx, Date.now());
  });
  const state_ref = useRef(state);
  const alive = useRef(true);
  const [quit_open, set_quit_open] = useState(false);
  const [pops, set_pops] = useState<Pop[]>([]);
  const pop_id = useRef(0);
  const progress_write = useRef<Promise<unknown>>(Promise.resolve());
  const area = useRef<HTMLDivElement>(null);
  const { layer: confetti_layer, shoot } = useConfettiLayer();
  const timers = useRef<ReturnType<typeof setTimeout>[]>([]);
  const pending_sounds = useRef<PlayerSoundName[]>([]);
  const later = (ms: number, fn: () => void) => timers.current.push(setTimeout(fn, ms));

  const run = useCallback(
    (effects: PlayerEffect[], result: LessonResult | null) => {
      for (const effect of effects) {
        switch (effect.kind) {
          case 'sound':
            // Played once the state that goes with it is on screen.
            pending_sounds.current.push(effect.sound);
            break;
          case 'review':
            encounter_review(effect.item, effect.correct, 'lesson').catch(() => {});
            break;
          case 'save_xp':
            add_activity({ xp: effect.xp }).catch(() => {});
            break;
          case 'xp_pop': {
            const id = ++pop_id.current;
            set_pops((p) => [...p, { id, amount: effect.amount }].slice(-4));
            later(LESSON_TIMES.xpPop, () => set_pops((p) => p.filter((x) => x.id !== id)));
            break;
          }
          case 'speak':
            later(LESSON_TIMES.autoplay, () => void speak(effect.text, effect.lang));
            break;
          case 'finish':
            progress_write.current = record_lesson_completion(load.deckId, load.index, effect.score).then(
              () => {},
              (error) => void toast.error("Couldn't save lesson progress", { description: error_message(error) }),
            );
            if (result && result.score >= 80 && !settings_now().ui?.reduceMotion)
              later(LESSON_TIMES.confetti, () =>
                celebrate(area.current, DECK_GRADIENTS[load.deck.color] ?? DECK_GRADIENTS.violet, shoot),
              );
            break;
        }
      }
    },
    [load, shoot],
  );

  useEffect(() => {
    for (const sound of pending_sounds.current.splice(0)) {
      if (sound === 'combo') later(LESSON_TIMES.comboSound, () => play_sound('combo'));
      else play_sound(sound);
    }
  });

  const dispatch = useCallback(
    (event: PlayerEvent) => {
      if (!alive.current) return;
      const { state: next, effects } = step(state_ref.current, event, setup, Date.now());
      if (next === state_ref.current && !effects.length) return;
      state_ref.current = next;
      set_state(next);
      run(effects, next.result);
    },
    [setup, run],
  );

  useEffect(() => {
    alive.current = true;
    // The one list every timer the lesson starts goes into.
    const started = timers.current;
    const empty = finish_if_empty(state_ref.current, setup, Date.now());
    if (empty.state !== state_ref.current) {
      state_ref.current = empty.state;
      set_state(empty.state);
      run(empty.effects, empty.state.result);
    }
    // The sentences are asked once; the request runs on past the limit so a late reply fills the cache.
    const asked = lesson_sentences(load.items, load.lang, ask_lesson_sentences).then((entries) =>
      map_sentences(load.items, entries),
    );
    void within(asked, LESSON_TIMES.sentences, null).then((map) => {
      const sentences: SentenceState = map ? { status: 'ready', sentences: map } : { status: 'failed' };
      dispatch({ type: 'sentences', state: sentences });
    });
    return () => {
      alive.current = false;
      started.forEach(clearTimeout);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- a lesson starts once per view; its setup is made once with it
  }, []);

  const exercise = current_exercise(state);
  const finished = !!state.result;
  const leave = () => onExit();
  const ask_quit = () => {
    if (!state_ref.current.completed.length && !state_ref.current.touched) return leave();
    set_quit_open(true);
  };

  // The end screen reads its own keys.
  useLessonKeys((e) => {
    if (e.key === 'Escape') {
      ask_quit();
      return true;
    }
    if (e.key === 'Enter' && !e.repeat && state_ref.current.feedback) {
      dispatch({ type: 'continue' });
      return true;
    }
    return false;
  }, !quit_open && !state.result);

  const theme = DECK_GRADIENTS[load.deck.color] ?? DECK_GRADIENTS.violet;
  const after_write = (go: () => void) => () => void progress_write.current.then(() => alive.current && go());

  if (state.result)
    return (
      <div ref={area} className="relative isolate flex h-full flex-col overflow-y-auto">
        {confetti_layer}
        <DragStrip className="h-6 shrink-0" />
        <EndScreen
          load={load}
          result={state.result}
          calm={calm}
          theme={theme}
          onBack={after_write(leave)}
          onReplay={after_write(onReplay)}
          onNext={load.index + 1 < load.total ? after_write(onNext) : null}
        />
      </div>
    );

  const report = (id: string) => (r: ViewReport) => dispatch({ ...r, id } as PlayerEvent);
  const progress = progress_of(state);
  return (
    <div ref={area} className="relative flex h-full flex-col">
      <DragStrip className="h-6 shrink-0" />
      <Header progress={progress} combo={state.combo} xp={state.tally.xp} pops={pops} calm={calm} onQuit={ask_quit} />
      <div className="min-h-0 flex-1 overflow-y-auto">
        <div
          className={cn('mx-auto w-full max-w-[720px] px-8 pb-48 pt-8', !calm && 'anim-fade')}
          key={exercise?.id}
          data-exercise-id={exercise?.id}
        >
          {exercise && !finished && (
            <ExerciseView
              key={`${exercise.id}:${exercise.kind}:${is_unfilled(exercise) ? 'wait' : 'ready'}`}
              exercise={exercise}
              locked={!!state.feedback}
              paused={quit_open}
              theme={theme}
              sentences={state.sentences}
              report={report(exercise.id)}
            />
          )}
        </div>
      </div>
      {state.feedback && (
        <FeedbackBar feedback={state.feedback} calm={calm} onContinue={() => dispatch({ type: 'continue' })} />
      )}
      <Dialog
        open={quit_open}
        onOpenChange={set_quit_open}
        title="Leave this lesson?"
        description="Your answers so far won't complete the lesson."
        footer={
          <>
            <Button variant="secondary" onClick={() => set_quit_open(false)}>
              Keep learning
            </Button>
            <Button variant="danger" onClick={leave}>
              Quit lesson
            </Button>
          </>
        }
      >
        <p className="text-sm text-fg-muted">
          You're {Math.round(progress * 100)}% through. The XP you've earned is kept, but the lesson only unlocks the
          next one when you finish it.
        </p>
      </Dialog>
    </div>
  );
}

function ExerciseView(props: ViewProps) {
  const { exercise } = props;
  if (is_unfilled(exercise)) return <WaitingCard {...props} />;
  switch (exercise.kind) {
    case 'intro':
      return <IntroCard {...props} exercise={exercise} />;
    case 'listen':
    case 'translate':
    case 'cloze':
      return <ChoiceExercise {...props} exercise={exercise} />;
    case 'write':
      return <WriteExercise {...props} exercise={exercise} />;
    case 'build':
      return <BuildExercise {...props} exercise={exercise} />;
    case 'match':
      return <MatchExercise {...props} exercise={exercise} />;
    case 'speed':
      return <SpeedExercise {...props} exercise={exercise} />;
  }
}

// ---- Header ----

function Header({
  progress,
  combo,
  xp,
  pops,
  calm,
  onQuit,
}: {
  progress: number;
  combo: number;
  xp: number;
  pops: Pop[];
  calm: boolean;
  onQuit: () => void;
}) {
  const percent = Math.round(progress * 100);
  const hot = combo >= 5;
  return (
    <div className="mx-auto flex w-full max-w-[820px] items-center gap-4 px-8 pt-2">
      <Button variant="ghost" size="icon-sm" title="Quit lesson (Esc)" aria-label="Quit lesson" onClick={onQuit}>
        <X className="size-5" />
      </Button>
      <div
        className="h-3 flex-1 overflow-hidden rounded-full bg-surface-3"
        title={`${percent}%`}
        data-testid="lesson-progress"
      >
        <div
          className={cn('h-full rounded-full transition-[width] duration-500', !hot && 'accent-gradient')}
          style={{
            width: `${Math.max(4, progress * 100)}%`,
            ...(hot
              ? {
                  backgroundImage: 'linear-gradient(90deg, #f97316, #fbbf24)',
                  boxShadow: '0 0 12px 1px rgb(249 115 22 / 0.6)',
                }
              : {}),
          }}
        />
      </div>
      <span
        title="Combo — correct answers in a row"
        data-testid="lesson-combo"
        className={cn(
          'inline-flex items-center gap-1 rounded-full px-2.5 py-1 text-sm font-bold tabular-nums transition',
          combo >= 2 ? 'bg-orange-500/15 text-combo-ink' : 'bg-surface-2 text-fg-subtle',
        )}
      >
        <Flame className="size-4" />
        {combo}
      </span>
      <span
        title="XP earned in this lesson"
        data-testid="lesson-xp"
        className="relative inline-flex items-center gap-1 rounded-full bg-gold/15 px-2.5 py-1 text-sm font-bold tabular-nums text-gold-ink"
      >
        <Zap className="size-4" />
        {xp}
        {pops.map((p) => (
          <span
            key={p.id}
            className="pointer-events-none absolute -top-1 right-1 text-xs font-bold text-gold-ink"
            style={calm ? { opacity: 0 } : { animation: `lesson-rise ${LESSON_TIMES.xpPop}ms ease-out forwards` }}
          >
            +{p.amount}
          </span>
        ))}
      </span>
    </div>
  );
}

// ---- Feedback bar ----

function FeedbackBar({
  feedback,
  calm,
  onContinue,
}: {
  feedback: LessonFeedback;
  calm: boolean;
  onContinue: () => void;
}) {
  const { correct, term, text } = feedback;
  const said = feedback.speak ?? (term ? { text: term.text, lang: term.lang } : null);
  return (
    <div
      role="status"
      data-testid="feedback-bar"
      data-correct={correct}
      className={cn(
        'absolute inset-x-0 bottom-0 z-20 border-t-2 px-8 py-5',
        correct
          ? 'border-known/60 bg-[color-mix(in_srgb,var(--known)_16%,var(--bg))]'
          : 'border-danger/60 bg-[color-mix(in_srgb,var(--danger)_16%,var(--bg))]',
      )}
      style={calm ? undefined : { animation: 'lesson-up 0.28s cubic-bezier(0.22, 1, 0.36, 1) both' }}
    >
      <div className="mx-auto flex max-w-[720px] items-center gap-5">
        <span
          className={cn(
            'grid size-11 shrink-0 place-items-center rounded-full text-white',
            correct ? 'bg-known' : 'bg-danger',
          )}
        >
          {correct ? <Check className="size-6" strokeWidth={3} /> : <X className="size-6" strokeWidth={3} />}
        </span>
        <div className="min-w-0 flex-1">
          <div
            className={cn(
              'flex items-center gap-2 font-display text-xl font-bold',
              correct ? 'text-known' : 'text-danger',
            )}
          >
            {feedback.title}
            {correct && (feedback.combo ?? 0) >= 3 && (
              <span className="inline-flex items-center gap-0.5 rounded-full bg-orange-500/15 px-2 py-0.5 text-sm text-combo-ink">
                <Flame className="size-3.5" />
                {feedback.combo}
              </span>
            )}
          </div>
          {(term || text) && (
            <div className="mt-1 flex flex-wrap items-center gap-x-2 gap-y-1 text-[15px]">
              {feedback.label && <span className="font-semibold text-fg-muted">{feedback.label}</span>}
              {term && (
                <ReadingText text={term.text} reading={term.reading} lang={term.lang} className="font-semibold" />
              )}
              {said && <ListenButton text={said.text} lang={said.lang} size="sm" />}
              {term && text && <span className="text-fg-subtle">—</span>}
              {text && <span className="text-fg-muted">{text}</span>}
            </div>
          )}
          {feedback.note && <p className="mt-1 text-sm text-fg">{feedback.note}</p>}
        </div>
        <Button variant={correct ? 'primary' : 'danger'} size="lg" onClick={onContinue}>
          Continue <Kbd className="ml-1 bg-black/15 text-current">↵</Kbd>
        </Button>
      </div>
    </div>
  );
}

// ---- End screen ----

function useCountUp(target: number, delay: number, duration: number, calm: boolean): number {
  const [value, set_value] = useState(calm ? target : 0);
  useEffect(() => {
    if (calm) return set_value(target);
    let frame = 0;
    const start = performance.now() + delay;
    const tick = (now: number) => {
      const t = Math.min(1, Math.max(0, (now - start) / duration));
      set_value(Math.round(target * ease_out(t)));
      if (t < 1) frame = requestAnimationFrame(tick);
    };
    frame = requestAnimationFrame(tick);
    return () => cancelAnimationFrame(frame);
  }, [target, delay, duration, calm]);
  return value;
}

function end_title(score: number): string {
  return score >= 95 ? 'Flawless!' : score >= 80 ? 'Great work!' : score >= 60 ? 'Lesson complete!' : 'Lesson complete';
}

function Tile({ label, children, tone }: { label: string; children: ReactNode; tone?: string }) {
  return (
    <div className="rounded-card border border-line bg-surface-2 px-4 py-3 text-center">
      <div className="text-xs font-semibold uppercase tracking-wide text-fg-muted">{label}</div>
      <div className={cn('mt-1 font-display text-2xl font-bold tabular-nums', tone)}>{children}</div>
    </div>
  );
}

function EndScreen({
  load,
  result,
  calm,
  theme,
  onBack,
  onReplay,
  onNext,
}: {
  load: OkLoad;
  result: LessonResult;
  calm: boolean;
  theme: { from: string; to: string };
  onBack: () => void;
  onReplay: () => void;
  onNext: (() => void) | null;
}) {
  const score = useCountUp(result.score, 250, 900, calm);
  const xp = useCountUp(result.xp, 400, 1000, calm);
  const missed = result.words.filter((w) => w.misses > 0).length;
  const tone = result.score >= 80 ? 'text-known' : result.score >= 60 ? 'text-learning' : 'text-danger';
  useLessonKeys((e) => {
    if (e.key === 'Escape') onBack();
    else if (e.key === 'Enter' && !e.repeat) (onNext ?? onBack)();
    else return false;
    return true;
  }, true);
  return (
    <div className="mx-auto w-full max-w-[640px] px-8 pb-16 pt-6 text-center" data-testid="lesson-end">
      <div
        className="mx-auto grid size-20 place-items-center rounded-[28px] text-white shadow-lg"
        style={{ backgroundImage: `linear-gradient(135deg, ${theme.from}, ${theme.to})` }}
      >
        <Trophy className="size-10" />
      </div>
      <h1 className="mt-5 font-display text-[38px] font-bold tracking-tight">{end_title(result.score)}</h1>
      <p className="mt-1 text-fg-muted">
        {load.deck.name} · Lesson {load.index + 1}
      </p>
      {result.replay && result.score > result.previousBest && (
        <p className="mt-2 inline-flex rounded-full bg-gold/15 px-3 py-1 text-sm font-bold text-gold-ink">New best!</p>
      )}
      <div
        className="mt-5 flex justify-center gap-2"
        role="img"
        aria-label={`${result.stars} of 3 stars`}
        data-testid="lesson-stars"
      >
        {[0, 1, 2].map((i) => (
          <Star
            key={i}
            data-filled={i < result.stars}
            className={cn('size-10', i < result.stars ? 'fill-gold text-gold' : 'text-fg-subtle/40')}
          />
        ))}
      </div>
      <div className="mt-7 grid grid-cols-4 gap-3">
        <Tile label="Accuracy" tone={tone}>
          <span data-testid="lesson-score">{score}%</span>
        </Tile>
        <Tile label="XP" tone="text-gold-ink">
          +{xp}
        </Tile>
        <Tile label="Time">{minutes_seconds(result.elapsed)}</Tile>
        <Tile label="Combo">{result.bestCombo}</Tile>
      </div>
      {result.speed && (
        <p className="mt-4 text-sm text-fg-muted">
          Speed round: {result.speed.correct} correct of {result.speed.total}
        </p>
      )}
      <div className="mt-6 rounded-card border border-line bg-surface text-left">
        <div className="flex items-center justify-between border-b border-line px-4 py-2.5">
          <span className="font-semibold">Words practiced</span>
          <span className={cn('text-sm', missed ? 'text-learning' : 'text-known')}>
            {missed ? `${missed} to keep an eye on` : 'All clean'}
          </span>
        </div>
        <ul className="grid grid-cols-2 gap-x-4 px-4 py-2">
          {result.words.map(({ item, misses }) => (
            <li key={item.id} className="flex min-w-0 items-center gap-2.5 py-1.5">
              {misses ? (
                <X className="size-4 shrink-0 text-danger" />
              ) : (
                <Check className="size-4 shrink-0 text-known" />
              )}
              <ReadingText text={item.term} reading={item.reading} lang={item.lang} className="font-semibold" />
              <span className="min-w-0 flex-1 truncate text-sm text-fg-muted">
                {short_meaning(meaning_text(item), 40)}
              </span>
              {misses > 0 && <span className="text-sm font-semibold text-danger">×{misses}</span>}
            </li>
          ))}
        </ul>
      </div>
      <div className="mt-8 flex justify-center gap-3">
        <Button variant="secondary" size="lg" onClick={onBack}>
          Back to path
        </Button>
        <Button variant="secondary" size="lg" onClick={onReplay}>
          Replay
        </Button>
        {onNext && (
          <Button variant="primary" size="lg" onClick={onNext}>
            Next lesson
          </Button>
        )}
      </div>
    </div>
  );
}

// ---- Confetti ----

function celebrate(
  area: HTMLElement | null,
  theme: { from: string; to: string },
  shoot: (options: ConfettiOptions) => void,
) {
  try {
    const box = area?.getBoundingClientRect();
    const width = window.innerWidth || 1;
    const left = box ? box.left / width : 0;
    const right = box ? box.right / width : 1;
    const colors = [theme.from, theme.to, '#fbbf24', '#34d399', '#ffffff'];
    shoot({ particleCount: 120, spread: 80, startVelocity: 44, origin: { x: (left + right) / 2, y: 0.32 }, colors });
    setTimeout(() => {
      shoot({ particleCount: 60, angle: 60, spread: 58, origin: { x: left, y: 0.75 }, colors });
      shoot({ particleCount: 60, angle: 120, spread: 58, origin: { x: right, y: 0.75 }, colors });
    }, LESSON_TIMES.confettiSides);
  } catch {
    // A web view without a canvas context celebrates quietly.
  }
}
