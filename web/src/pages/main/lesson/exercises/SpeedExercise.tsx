// The speed round.
import { Check, X } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { Button, Kbd, cn } from '../../../../ui/kit';
import { useLessonKeys } from '../keys';
import { next_speed_card, type SpeedCard } from '../rules';
import { play_sound } from '../sounds';
import { LESSON_TIMES } from '../timing';
import { type ViewProps, type Of, Chips, Term, term_style } from './parts';

export function SpeedExercise({ exercise, locked, paused, report }: ViewProps<Of<'speed'>>) {
  const total_ms = exercise.seconds * 1000;
  const [phase, set_phase] = useState<'ready' | 'run' | 'over'>('ready');
  const [count, set_count] = useState(3);
  const [left_ms, set_left_ms] = useState(total_ms);
  const [card, set_card] = useState<SpeedCard>(() => next_speed_card(exercise.items, exercise.decoys));
  const [tally, set_tally] = useState({ correct: 0, total: 0 });
  const [mark, set_mark] = useState<{ right: boolean; n: number } | null>(null);
  const reported = useRef(false);
  const tally_ref = useRef(tally);
  tally_ref.current = tally;

  useEffect(() => {
    const timers: ReturnType<typeof setTimeout>[] = [];
    let poll: ReturnType<typeof setInterval> | undefined;
    const at = (ms: number, fn: () => void) => timers.push(setTimeout(fn, ms));
    const c = LESSON_TIMES.speedCount;
    at(c, () => set_count(2));
    at(2 * c, () => set_count(1));
    at(3 * c, () => set_count(0));
    at(3 * c + LESSON_TIMES.speedGo, () => {
      const start = Date.now();
      set_phase('run');
      poll = setInterval(() => {
        const left = Math.max(0, total_ms - (Date.now() - start));
        set_left_ms(left);
        if (left > 0) return;
        clearInterval(poll);
        set_phase('over');
        at(LESSON_TIMES.speedOver, () => {
          if (reported.current) return;
          reported.current = true;
          report({ type: 'speed_end', ...tally_ref.current });
        });
      }, LESSON_TIMES.speedPoll);
    });
    return () => {
      timers.forEach(clearTimeout);
      clearInterval(poll);
    };
    // The round runs once per view; `report` of the first render stays valid for this exercise id.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const answer = (yes: boolean) => {
    if (phase !== 'run' || locked || paused) return;
    const right = yes === card.truth;
    play_sound(right ? 'tap' : 'wrong');
    set_mark((m) => ({ right, n: (m?.n ?? 0) + 1 }));
    const next = { correct: tally.correct + (right ? 1 : 0), total: tally.total + 1 };
    tally_ref.current = next;
    set_tally(next);
    report({ type: 'card', right });
    set_card(next_speed_card(exercise.items, exercise.decoys, card.item));
  };
  useLessonKeys(
    (e) => {
      if (e.key === 'ArrowLeft') answer(false);
      else if (e.key === 'ArrowRight') answer(true);
      else return false;
      return true;
    },
    !locked && !paused && phase === 'run',
  );

  const seconds = Math.ceil(left_ms / 1000);
  const hurry = phase === 'run' && left_ms <= 5000;
  return (
    <div data-testid="exercise-speed">
      <Chips
        label="Speed round"
        retry={exercise.retry}
        right={
          <span className="inline-flex gap-3">
            <span className={cn(hurry && 'text-orange-500')} data-testid="speed-seconds">
              {seconds}s
            </span>
            <span className="text-known" data-testid="speed-right">
              ✓ {tally.correct}
            </span>
          </span>
        }
      />
      <div className="h-2 w-full overflow-hidden rounded-full bg-surface-3">
        <div
          className={cn('h-full rounded-full', hurry ? 'bg-orange-500' : 'accent-gradient')}
          style={{ width: `${(left_ms / total_ms) * 100}%` }}
        />
      </div>
      {phase === 'ready' && (
        <div className="py-16 text-center">
          <p className="text-lg text-fg-muted">Does the meaning fit the word? Go fast!</p>
          <p className="mt-6 font-display text-[72px] font-bold text-accent" data-testid="speed-count">
            {count > 0 ? count : 'Go!'}
          </p>
        </div>
      )}
      {phase === 'run' && (
        <>
          <div
            className="relative mt-10 rounded-dialog border border-line bg-surface-2 px-6 py-10 text-center"
            data-testid="speed-card"
          >
            <div style={term_style(card.item.term)}>
              <Term item={card.item} />
            </div>
            <div className="my-2 text-2xl text-fg-subtle">=</div>
            <div className="text-2xl font-semibold">{card.meaning}</div>
            {mark && (
              <span
                key={mark.n}
                className={cn(
                  'anim-pop absolute right-5 top-4 text-xl font-bold',
                  mark.right ? 'text-known' : 'text-danger',
                )}
              >
                {mark.right ? '+1' : '✗'}
              </span>
            )}
          </div>
          <div className="mt-6 grid grid-cols-2 gap-3">
            <Button size="lg" variant="secondary" className="border-danger/50" onClick={() => answer(false)}>
              <X className="size-5 text-danger" /> No <Kbd>←</Kbd>
            </Button>
            <Button size="lg" variant="secondary" className="border-known/50" onClick={() => answer(true)}>
              <Check className="size-5 text-known" /> Yes <Kbd>→</Kbd>
            </Button>
          </div>
        </>
      )}
      {phase === 'over' && (
        <div className="py-14 text-center">
          <p className="font-display text-4xl font-bold">Time's up!</p>
          <p className="mt-4 font-display text-6xl font-bold text-known">{tally.correct}</p>
          <p className="mt-1 text-fg-muted">
            correct out of {tally.total} card{tally.total === 1 ? '' : 's'}
          </p>
        </div>
      )}
    </div>
  );
}
