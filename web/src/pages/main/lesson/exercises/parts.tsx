// What every exercise screen shares: the report, the props and the small pieces they draw with. Each
// screen lives for one exercise id and only reports what the learner did; the player counts it.
import { RotateCcw } from 'lucide-react';
import { useEffect, useRef, type ReactNode } from 'react';
import { type LessonExercise, type SentenceState, locate_term } from '../../../../engine/exercises';
import type { Item } from '../../../../engine/items';
import { Badge, Kbd, cn } from '../../../../ui/kit';
import { ReadingText } from '../../../../ui/learning';
import type { LessonAnswer } from '../feedback';
import { display_size } from '../rules';

export type ViewReport =
  | { type: 'intro_done' }
  | { type: 'answer'; answer: LessonAnswer }
  | { type: 'pair'; item: string; right: boolean }
  | { type: 'match_end'; mistakes: number }
  | { type: 'card'; right: boolean }
  | { type: 'speed_end'; correct: number; total: number }
  | { type: 'skip' };

export interface ViewProps<E extends LessonExercise = LessonExercise> {
  exercise: E;
  locked: boolean;
  paused: boolean;
  theme: { from: string; to: string };
  sentences: SentenceState;
  report: (r: ViewReport) => void;
}

export type Of<K extends LessonExercise['kind']> = Extract<LessonExercise, { kind: K }>;

export const SLOW_RATE = 0.55;
export const curly = (text: string) => `“${text}”`;

/** Runs `fn` once after `ms`, cancelled when the view goes away. */
export function useDelay(fn: () => void, ms: number) {
  const latest = useRef(fn);
  latest.current = fn;
  useEffect(() => {
    const timer = setTimeout(() => latest.current(), ms);
    return () => clearTimeout(timer);
  }, [ms]);
}

/** A report of a single answer, at most once per view. */
export function useAnswer(report: ViewProps['report']) {
  const sent = useRef(false);
  return (answer: LessonAnswer) => {
    if (sent.current) return false;
    sent.current = true;
    report({ type: 'answer', answer });
    return true;
  };
}

export function Chips({ label, retry, right }: { label: string; retry?: boolean; right?: ReactNode }) {
  return (
    <div className="mb-6 flex items-center gap-2">
      <Badge tone="accent" className="uppercase tracking-wide">
        {label}
      </Badge>
      {retry && (
        <Badge tone="learning">
          <RotateCcw className="size-3" /> Mistake review
        </Badge>
      )}
      {right && <span className="ml-auto text-sm font-semibold tabular-nums text-fg-muted">{right}</span>}
    </div>
  );
}

export function Term({ item, ruby = true, className }: { item: Item; ruby?: boolean; className?: string }) {
  return (
    <ReadingText
      text={item.term}
      reading={ruby ? item.reading : null}
      lang={item.lang}
      className={cn('font-display font-bold leading-tight', className)}
    />
  );
}

export function term_style(term: string, intro = false) {
  return { fontSize: `${display_size(term, intro)}px` };
}

export function Highlighted({ text, item }: { text: string; item: Item }) {
  const at = locate_term(text, item);
  if (!at) return <>{text}</>;
  return (
    <>
      {text.slice(0, at.start)}
      <mark className="rounded bg-accent-soft px-0.5 text-accent">{text.slice(at.start, at.end)}</mark>
      {text.slice(at.end)}
    </>
  );
}

export function KeyHint({ children }: { children: ReactNode }) {
  return <Kbd className="ml-1 bg-black/15 text-current">{children}</Kbd>;
}
