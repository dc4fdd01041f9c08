// One quiz on a word seen in the game: loads the item and its choices, counts down while untouched,
// takes an answer by click, digit or typing, shows the outcome at once and records it.
import confetti from 'canvas-confetti';
import { Check, Eye, Keyboard, X, Zap } from 'lucide-react';
import { motion } from 'motion/react';
import { useEffect, useRef, useState, type FormEvent } from 'react';
import { grade_answer } from '../../ai/study_tasks';
import type { EncounterPayload } from '../../bridge/events';
import type { Item } from '../../engine/items';
import { Button, Skeleton, cn } from '../../ui/kit';
import { ListenButton, ReadingText } from '../../ui/learning';
import {
  MODE_LABELS,
  answer_matches,
  badge_xp,
  banner_text,
  close_delay_ms,
  countdown_ms,
  get_item,
  load_options,
  quiz_mode,
  split_line,
  stage_step,
  write_answer,
  type AnswerKind,
  type AnswerResult,
  type QuizMode,
} from './quiz';

const TICK_MS = 100;
const TYPED_FOCUS_MS = 50;

function celebrate(): void {
  if (window.matchMedia?.('(prefers-reduced-motion: reduce)').matches) return;
  void confetti({
    particleCount: 90,
    spread: 70,
    origin: { y: 0.7 },
    colors: ['#ffcc4d', '#ff9b4a', '#4cc38a', '#38bdf8'],
  });
}

export function EncounterQuiz({ payload, done }: { payload: EncounterPayload; done: (reactivate: boolean) => void }) {
  const [item, set_item] = useState<Item | null>(null);
  // Null while the choices load: the word shows at once, the choices join it.
  const [options, set_options] = useState<string[] | null>(null);
  const [picked, set_picked] = useState<number | null>(null);
  const [text, set_text] = useState('');
  const [result, set_result] = useState<AnswerResult | null>(null);
  const [grading, set_grading] = useState(false);
  const [revealed, set_revealed] = useState(false);
  const [interacted, set_interacted] = useState(false);
  const [left, set_left] = useState(1);
  const done_ref = useRef(done);
  done_ref.current = done;
  const input = useRef<HTMLInputElement>(null);

  useEffect(() => {
    let live = true;
    get_item(payload.itemId).then(
      async (found) => {
        if (!live) return;
        if (!found) return done_ref.current(false);
        set_item(found);
        // Typed answers need no choices.
        const made = found.encStage >= 1 ? [] : await load_options(found);
        if (live) set_options(made);
      },
      // Nothing to show: the countdown closes the popup.
      (error) => console.warn('the encounter item could not be read', error),
    );
    return () => {
      live = false;
    };
  }, [payload.itemId]);

  const counting = !result && !interacted;
  useEffect(() => {
    if (!counting) return;
    const started = Date.now();
    const duration = countdown_ms();
    const timer = setInterval(() => {
      const fraction = 1 - (Date.now() - started) / duration;
      set_left(fraction);
      if (fraction <= 0) {
        clearInterval(timer);
        done_ref.current(false);
      }
    }, TICK_MS);
    return () => clearInterval(timer);
  }, [counting]);

  const mode: QuizMode | null = item && (options || item.encStage >= 1) ? quiz_mode(item, options ?? []) : null;

  const record_answer = (correct: boolean, kind: AnswerKind, answer: string, note: string | null) => {
    if (!item) return;
    const step = stage_step(item, kind, correct);
    const outcome = { correct, note, graduated: step.graduated, promoted: step.promoted };
    set_result(outcome);
    void write_answer({ item, payload, kind, correct, answer, step }).then(
      () => {
        if (step.graduated) celebrate();
        setTimeout(() => done_ref.current(true), close_delay_ms(outcome));
      },
      // The outcome stays until Escape or the dismiss button.
      (error) => console.warn('the encounter answer was not recorded', error),
    );
  };

  const pick = (index: number) => {
    if (!item || !options || result || mode !== 'mc' || index >= options.length) return;
    set_picked(index);
    record_answer(options[index] === item.meaning, 'mc', options[index], null);
  };

  const submit_typed_answer = async () => {
    if (!item || grading || result || !text.trim()) return;
    set_grading(true);
    let correct = answer_matches(text, item);
    let note: string | null = null;
    if (!correct) {
      try {
        const verdict = await grade_answer(item.term, item.meaning, text, 'toNative');
        correct = verdict.correct === true;
        note = typeof verdict.feedback === 'string' && verdict.feedback ? verdict.feedback : null;
      } catch {
        correct = false;
      }
    }
    set_grading(false);
    record_answer(correct, 'typed', text, note);
  };

  // Kept current for the one key listener below.
  const keys = useRef({ pick, done });
  keys.current = { pick, done };
  useEffect(() => {
    const on_key = (e: KeyboardEvent) => {
      set_interacted(true);
      if (e.key === 'Escape') return keys.current.done(true);
      if (/^[1-4]$/.test(e.key)) keys.current.pick(Number(e.key) - 1);
    };
    window.addEventListener('keydown', on_key);
    return () => window.removeEventListener('keydown', on_key);
  }, []);

  useEffect(() => {
    if (mode !== 'typed') return;
    const timer = setTimeout(() => input.current?.focus(), TYPED_FOCUS_MS);
    return () => clearTimeout(timer);
  }, [mode]);

  if (!item) return null;
  const context = payload.preview ? 'Preview' : payload.app ? `in ${payload.app}` : 'on screen';
  const line = split_line(payload.line, payload.form);

  return (
    <motion.div
      data-testid="encounter-quiz"
      className="absolute inset-2 flex flex-col gap-2 overflow-hidden rounded-[24px] *:shrink-0 border border-white/12 bg-[#0b0c13]/90 p-4 text-fg shadow-[0_24px_60px_-12px_rgba(0,0,0,0.75)] backdrop-blur-2xl"
      initial={{ opacity: 0, y: 10, scale: 0.96 }}
      animate={{ opacity: 1, y: 0, scale: 1 }}
      transition={{ type: 'spring', stiffness: 480, damping: 32 }}
      onPointerDown={() => set_interacted(true)}
    >
      <header className="flex items-center gap-2 text-xs">
        <span className="inline-flex items-center gap-1 rounded-full bg-learning/15 px-2 py-0.5 font-semibold tracking-wide text-learning uppercase">
          <Zap className="size-3" /> Encounter
        </span>
        <span className="min-w-0 truncate text-fg-muted">{context}</span>
        <span className="ml-auto text-fg-subtle">{mode && MODE_LABELS[mode]}</span>
        <Button
          variant="ghost"
          size="icon-sm"
          title="Dismiss (Esc)"
          aria-label="Dismiss (Esc)"
          onClick={() => done(true)}
        >
          <X className="size-4" />
        </Button>
      </header>

      <div className="flex items-center gap-1">
        <ReadingText
          text={item.term}
          reading={item.reading}
          lang={item.lang}
          className="text-3xl leading-tight font-bold"
        />
        <ListenButton text={item.term} lang={item.lang} size="sm" />
      </div>

      <p lang={item.lang} className="truncate text-sm text-fg-muted" data-testid="encounter-line">
        {line.before}
        {line.hit && <mark className="rounded bg-learning px-0.5 font-bold text-white">{line.hit}</mark>}
        {line.after}
      </p>

      {mode === null && (
        <div className="grid grid-cols-2 gap-2" aria-busy="true" data-testid="encounter-choices-loading">
          {[0, 1, 2, 3].map((i) => (
            <Skeleton key={i} className="h-11 rounded-[14px]" />
          ))}
        </div>
      )}

      {mode === 'mc' && options && (
        <div className="grid grid-cols-2 gap-2">
          {options.map((option, i) => {
            const right = option === item.meaning;
            const wrong_pick = result && picked === i && !right;
            return (
              <motion.button
                key={i}
                type="button"
                disabled={!!result}
                onClick={() => pick(i)}
                animate={wrong_pick ? { x: [0, -6, 6, -4, 4, 0] } : { x: 0 }}
                transition={{ duration: 0.35 }}
                className={cn(
                  'flex min-h-11 items-start gap-2 rounded-[14px] border px-3 py-2 text-left text-sm transition-colors',
                  result && right
                    ? 'border-known/60 bg-known/15 text-known'
                    : wrong_pick
                      ? 'border-danger/60 bg-danger/15 text-danger'
                      : 'border-white/10 bg-white/5 hover:bg-white/10',
                )}
              >
                <span className="text-xs font-semibold text-fg-subtle">{i + 1}</span>
                <span className="line-clamp-2">{option}</span>
              </motion.button>
            );
          })}
        </div>
      )}

      {mode === 'typed' && (
        <form
          className="flex flex-col gap-1.5"
          onSubmit={(e: FormEvent) => {
            e.preventDefault();
            void submit_typed_answer();
          }}
        >
          <div className="flex gap-2">
            <label className="flex h-10 min-w-0 flex-1 items-center gap-2 rounded-ctl border border-white/10 bg-white/5 px-3">
              <Keyboard className="size-4 shrink-0 text-fg-subtle" />
              <input
                ref={input}
                value={text}
                onChange={(e) => set_text(e.target.value)}
                disabled={!!result || grading}
                placeholder="What does it mean?"
                className="min-w-0 flex-1 bg-transparent text-sm outline-none"
              />
            </label>
            <Button type="submit" variant="primary" disabled={!text.trim() || !!result}>
              {grading ? '…' : 'Check'}
            </Button>
          </div>
          {result && !result.correct && (
            <p className="text-sm text-fg-muted">
              Answer: <b className="text-fg">{item.meaning}</b>
            </p>
          )}
        </form>
      )}

      {mode === 'reveal' &&
        (revealed ? (
          <div className="flex flex-col gap-2">
            <div className="rounded-[14px] border border-white/10 bg-white/5 px-3 py-2 text-sm">{item.meaning}</div>
            {!result && (
              <div className="grid grid-cols-2 gap-2">
                <Button onClick={() => record_answer(false, 'mc', 'forgot', null)}>Forgot</Button>
                <Button variant="primary" onClick={() => record_answer(true, 'mc', 'knew', null)}>
                  I knew it
                </Button>
              </div>
            )}
          </div>
        ) : (
          <Button className="w-full" icon={<Eye className="size-4" />} onClick={() => set_revealed(true)}>
            Do you remember? Reveal
          </Button>
        ))}

      {result && mode && <Banner result={result} mode={mode} />}

      {counting && (
        <div className="mt-auto h-1 w-full overflow-hidden rounded-full bg-white/10" data-testid="encounter-countdown">
          <div
            className="accent-gradient h-full rounded-full transition-[width] duration-100 ease-linear"
            style={{ width: `${Math.max(0, Math.min(1, left)) * 100}%` }}
          />
        </div>
      )}
    </motion.div>
  );
}

function Banner({ result, mode }: { result: AnswerResult; mode: QuizMode }) {
  return (
    <motion.div
      role="status"
      initial={{ opacity: 0, y: 8 }}
      animate={{ opacity: 1, y: 0 }}
      className={cn(
        'flex items-center gap-2 rounded-[14px] px-3 py-1.5 text-sm font-medium',
        result.correct ? 'bg-known/15 text-known' : 'bg-danger/15 text-danger',
      )}
    >
      {result.correct ? <Check className="size-4 shrink-0" /> : <X className="size-4 shrink-0" />}
      <span className="min-w-0 flex-1">{banner_text(result, mode)}</span>
      <span className="shrink-0 text-xs font-semibold">+{badge_xp(result.correct, mode)} XP</span>
    </motion.div>
  );
}
