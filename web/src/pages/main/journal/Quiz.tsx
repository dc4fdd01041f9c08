// The quick quiz under a journal entry: only the first round of a first try earns XP, and the first
// answer already counts the quiz as tried.
import confetti from 'canvas-confetti';
import { Check, X } from 'lucide-react';
import { useState } from 'react';
import { add_activity } from '../../../engine/progress';
import { Badge, Button, ProgressCircle, cn } from '../../../ui/kit';
import {
  claim_first_try,
  save_quiz_record,
  type JournalQuestion,
  type JournalQuizRecord,
} from '../../../engine/journal';

export const QUIZ_XP = 5;
const LETTERS = 'ABCDEF';

function celebrate() {
  if (window.matchMedia?.('(prefers-reduced-motion: reduce)').matches) return;
  void confetti({
    particleCount: 90,
    spread: 75,
    origin: { y: 0.75 },
    colors: ['#ffcc4d', '#ff9b4a', '#4cc38a', '#38bdf8'],
  });
}

export function QuickQuiz({
  entryId,
  questions,
  record,
  onRecorded,
}: {
  entryId: string;
  questions: JournalQuestion[];
  record: JournalQuizRecord | null;
  onRecorded(): void;
}) {
  // A first try is the quiz as shown before any record existed; the first answer checks the stored
  // record, as the one given may be older than the last try.
  const [first_try, set_first_try] = useState(record === null);
  const [round, set_round] = useState(0);
  const [index, set_index] = useState(0);
  const [picked, set_picked] = useState<number | null>(null);
  const [score, set_score] = useState(0);
  const [xp, set_xp] = useState(0);
  const [finished, set_finished] = useState(false);
  const [best, set_best] = useState<number | null>(record?.done ? record.best : null);
  const total = questions.length;
  const earning = first_try && round === 0;
  const question = questions[index];

  const answer = async (choice: number) => {
    if (picked !== null) return;
    set_picked(choice);
    const right = choice === question.answer;
    if (right) set_score((s) => s + 1);
    if (!earning) return;
    if (index === 0 && !(await claim_first_try(entryId, total).catch(() => false))) {
      set_first_try(false);
      return;
    }
    if (right) {
      set_xp((x) => x + QUIZ_XP);
      void add_activity({ xp: QUIZ_XP });
    }
  };

  const next = async () => {
    if (index < total - 1) {
      set_index((i) => i + 1);
      set_picked(null);
      return;
    }
    const new_best = best !== null ? Math.max(score, best) : score;
    set_best(new_best);
    set_finished(true);
    await save_quiz_record(entryId, { done: true, score, best: new_best, total, at: Date.now() }).catch(
      () => undefined,
    );
    onRecorded();
    if (earning && score === total) celebrate();
  };

  const retry = () => {
    set_round((r) => r + 1);
    set_index(0);
    set_picked(null);
    set_score(0);
    set_xp(0);
    set_finished(false);
  };

  if (finished) {
    const verdict = score === total ? 'Perfect recall!' : score * 2 >= total ? 'Nicely done' : 'Worth another read';
    return (
      <div className="flex items-center gap-5 rounded-ctl border border-line bg-surface-2 p-4">
        <ProgressCircle value={total > 0 ? score / total : 0} size={72}>
          <span className="font-display text-lg font-bold">
            {score}/{total}
          </span>
        </ProgressCircle>
        <div className="min-w-0 flex-1">
          <div className="font-display text-lg font-semibold">{verdict}</div>
          <p className="text-sm text-fg-muted">
            {xp > 0
              ? `+${xp} XP earned`
              : earning
                ? 'Reread the story above, then try again.'
                : 'Practice round — XP counts on your first try.'}
          </p>
        </div>
        <Button size="sm" onClick={retry}>
          Retry
        </Button>
      </div>
    );
  }

  return (
    <div className="rounded-ctl border border-line bg-surface-2 p-4">
      <div className="mb-3 flex items-center gap-2 text-xs text-fg-muted">
        <div className="flex gap-1" aria-hidden>
          {questions.map((_, i) => (
            <span
              key={i}
              className={cn(
                'h-1.5 w-6 rounded-full',
                i < index || (i === index && picked !== null) ? 'bg-accent' : 'bg-surface-3',
              )}
            />
          ))}
        </div>
        <span className="tabular-nums">
          {index + 1}/{total}
        </span>
        {best !== null && (
          <span className="ml-auto">
            Best {best}/{total}
          </span>
        )}
      </div>
      <p className="mb-3 text-[15px] font-medium">{question.q}</p>
      <div className="grid gap-2">
        {question.options.map((option, i) => {
          const is_right = picked !== null && i === question.answer;
          const is_wrong = picked === i && i !== question.answer;
          return (
            <button
              key={i}
              type="button"
              disabled={picked !== null}
              className={cn(
                'flex items-center gap-3 rounded-ctl border px-3 py-2 text-left text-sm transition',
                is_right
                  ? 'border-known bg-known/10'
                  : is_wrong
                    ? 'border-danger bg-danger/10'
                    : 'border-line bg-surface hover:border-accent',
              )}
              onClick={() => void answer(i)}
            >
              <span className="grid size-6 shrink-0 place-items-center rounded-md bg-surface-3 text-xs font-semibold">
                {LETTERS[i] ?? i + 1}
              </span>
              <span className="flex-1">{option}</span>
              {is_right && <Check className="size-4 text-known" />}
              {is_wrong && <X className="size-4 text-danger" />}
            </button>
          );
        })}
      </div>
      {picked !== null && (
        <div className="mt-3 flex items-center gap-2">
          <span className={cn('text-sm font-semibold', picked === question.answer ? 'text-known' : 'text-danger')}>
            {picked === question.answer ? 'Correct!' : 'Not quite'}
          </span>
          {picked === question.answer && earning && <Badge tone="known">+{QUIZ_XP} XP</Badge>}
          <Button size="sm" variant="primary" className="ml-auto" onClick={() => void next()}>
            {index < total - 1 ? 'Next' : 'See results'}
          </Button>
        </div>
      )}
    </div>
  );
}
