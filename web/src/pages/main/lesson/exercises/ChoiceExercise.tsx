// The multiple-choice screens: listening, translating and filling a gap.
import { Check, Snail, Volume2, X } from 'lucide-react';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { language_of } from '../../../../lib/languages';
import { speak } from '../../../../ai/speech';
import type { LessonChoice } from '../../../../engine/exercises';
import type { Item } from '../../../../engine/items';
import { meaning_text } from '../../../../engine/lessons';
import { Kbd, cn } from '../../../../ui/kit';
import { ListenButton, ReadingText } from '../../../../ui/learning';
import { useLessonKeys } from '../keys';
import { listen_busy_ms, two_columns } from '../rules';
import { LESSON_TIMES } from '../timing';
import { type ViewProps, type Of, SLOW_RATE, curly, useDelay, useAnswer, Chips, Term, term_style } from './parts';

function Choices({
  choices,
  picked,
  locked,
  terms,
  readings,
  lang,
  onPick,
}: {
  choices: readonly LessonChoice[];
  picked: LessonChoice | null;
  locked: boolean;
  terms: boolean;
  readings: boolean;
  lang: string | undefined;
  onPick: (choice: LessonChoice) => void;
}) {
  const wide = two_columns(
    choices.map((c) => c.text),
    terms,
  );
  return (
    <div className={cn('mt-8 grid gap-3', wide ? 'grid-cols-2' : 'grid-cols-1')} role="group" aria-label="Choices">
      {choices.map((choice, i) => {
        const state = !picked ? 'open' : choice.correct ? 'right' : choice.id === picked.id ? 'wrong' : 'dim';
        return (
          <button
            key={choice.id}
            type="button"
            disabled={!!picked || locked}
            data-state={state}
            onClick={() => onPick(choice)}
            className={cn(
              'flex min-h-14 items-center gap-3 rounded-card border-2 px-4 py-3 text-left text-[17px] transition',
              state === 'open' && 'border-line bg-surface hover:border-accent/60 hover:bg-surface-2',
              state === 'right' && 'border-known bg-known/15',
              state === 'wrong' && 'border-danger bg-danger/15',
              state === 'dim' && 'border-line bg-surface opacity-45',
            )}
          >
            <Kbd>{i + 1}</Kbd>
            <span className="min-w-0 flex-1" lang={terms ? lang : undefined}>
              {terms && readings ? (
                <ReadingText text={choice.text} reading={choice.reading} lang={lang ?? ''} />
              ) : (
                choice.text
              )}
            </span>
            {state === 'right' && <Check className="size-5 text-known" />}
            {state === 'wrong' && <X className="size-5 text-danger" />}
          </button>
        );
      })}
    </div>
  );
}

function ListenPrompt({ item, active }: { item: Item; active: boolean }) {
  const [playing, set_playing] = useState<'normal' | 'slow' | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const play = (slow: boolean) => {
    const mode = slow ? 'slow' : 'normal';
    set_playing(mode);
    clearTimeout(timer.current);
    const stop = () => {
      clearTimeout(timer.current);
      set_playing((p) => (p === mode ? null : p));
    };
    timer.current = setTimeout(stop, listen_busy_ms(item.term, slow));
    void speak(item.term, item.lang, { rate: slow ? SLOW_RATE : undefined, onEnd: stop });
  };
  useDelay(() => play(false), LESSON_TIMES.listenSpeak);
  useLessonKeys((e) => {
    if (e.key !== ' ') return false;
    play(e.shiftKey);
    return true;
  }, active);
  return (
    <div className="flex items-center justify-center gap-4">
      <button
        type="button"
        title="Play (Space)"
        aria-label="Play"
        onClick={() => play(false)}
        className={cn(
          'accent-gradient grid size-24 place-items-center rounded-full shadow-[0_10px_30px_-10px_var(--ring)] transition active:scale-95',
          playing === 'normal' && 'animate-pulse',
        )}
      >
        <Volume2 className="size-10" />
      </button>
      <button
        type="button"
        title="Slower (Shift+Space)"
        aria-label="Slower"
        onClick={() => play(true)}
        className={cn(
          'grid size-14 place-items-center rounded-full border border-line bg-surface-2 text-fg-muted transition hover:text-fg active:scale-95',
          playing === 'slow' && 'animate-pulse text-accent',
        )}
      >
        <Snail className="size-6" />
      </button>
    </div>
  );
}

export function ChoiceExercise({
  exercise,
  locked,
  paused,
  report,
}: ViewProps<Of<'listen'> | Of<'translate'> | Of<'cloze'>>) {
  const [picked, set_picked] = useState<LessonChoice | null>(null);
  const answer = useAnswer(report);
  const item = exercise.item;
  const choices = exercise.kind === 'cloze' ? (exercise.data?.choices ?? []) : exercise.choices;
  const pick = (choice: LessonChoice) => {
    if (picked || locked || paused) return;
    set_picked(choice);
    answer({ correct: choice.correct, given: choice.text });
  };
  useLessonKeys(
    (e) => {
      if (!/^[1-9]$/.test(e.key)) return false;
      const choice = choices[Number(e.key) - 1];
      if (!choice) return false;
      pick(choice);
      return true;
    },
    !locked && !paused && !picked,
  );

  const terms = exercise.kind !== 'translate' || exercise.direction === 'toTarget';
  const language = language_of(item.lang).name;
  let head: ReactNode;
  let label: string;
  if (exercise.kind === 'listen') {
    label = 'Listen';
    head = (
      <>
        <p className="mb-6 text-center text-lg text-fg-muted">Select the word you hear</p>
        <ListenPrompt item={item} active={!locked && !paused} />
      </>
    );
  } else if (exercise.kind === 'translate') {
    label = exercise.quick ? 'Quick check' : exercise.direction === 'toNative' ? 'Translate' : 'Recall';
    head =
      exercise.direction === 'toNative' ? (
        <>
          <p className="mb-3 text-lg text-fg-muted">What does this mean?</p>
          <div className="flex items-end gap-3" style={term_style(item.term)}>
            <Term item={item} />
            <ListenButton text={item.term} lang={item.lang} className="mb-1" />
          </div>
        </>
      ) : (
        <>
          <p className="mb-3 text-lg text-fg-muted">Which {language} word means…</p>
          <p className="font-display text-[30px] font-bold leading-tight">{curly(meaning_text(item))}</p>
        </>
      );
  } else {
    label = 'Fill in the blank';
    const data = exercise.data!;
    const reading =
      data.sentence.reading && data.sentence.reading !== data.sentence.sentence ? data.sentence.reading : null;
    head = (
      <div>
        <p lang={item.lang} className="text-[26px] leading-relaxed">
          {data.before}
          {picked ? (
            <span className="font-semibold">
              {!picked.correct && <s className="mr-1 text-danger">{picked.text}</s>}
              <span className="rounded bg-known/15 px-1 text-known">{data.answer}</span>
            </span>
          ) : (
            <span className="mx-1 inline-block min-w-16 border-b-2 border-accent text-center text-accent">____</span>
          )}
          {data.after}
        </p>
        {picked && reading && (
          <p lang={item.lang} className="mt-1 text-sm text-fg-muted">
            {reading}
          </p>
        )}
        {data.sentence.translation && (
          <p className="mt-2 flex items-center gap-2 italic text-fg-muted">
            {data.sentence.translation}
            {picked && <ListenButton text={data.sentence.sentence} lang={item.lang} size="sm" />}
          </p>
        )}
      </div>
    );
  }
  return (
    <div data-testid={`exercise-${exercise.kind}`}>
      <Chips label={label} retry={exercise.retry} />
      {head}
      <Choices
        choices={choices}
        picked={picked}
        locked={locked || paused}
        terms={terms}
        readings={exercise.kind === 'translate'}
        lang={item.lang}
        onPick={pick}
      />
    </div>
  );
}
