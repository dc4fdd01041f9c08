// The typing screen: the answer is graded here when it can be, otherwise by the model.
import { Check, Loader2, X } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { language_of } from '../../../../lib/languages';
import { meaning_text } from '../../../../engine/lessons';
import { useSettings } from '../../../../stores/settings';
import { Button, Spinner, cn } from '../../../../ui/kit';
import { ListenButton } from '../../../../ui/learning';
import type { LessonAnswer } from '../feedback';
import { grade_locally, grade_with_ai } from '../typed';
import { type ViewProps, type Of, curly, useAnswer, Chips, Term, term_style, KeyHint } from './parts';

export function WriteExercise({ exercise, locked, paused, report }: ViewProps<Of<'write'>>) {
  const { item, direction } = exercise;
  const native = useSettings((m) => m.s.nativeLang);
  const [text, set_text] = useState('');
  const [state, set_state] = useState<'idle' | 'checking' | 'done'>('idle');
  const [verdict, set_verdict] = useState<boolean | null>(null);
  const input = useRef<HTMLInputElement>(null);
  const alive = useRef(true);
  useEffect(() => () => void (alive.current = false), []);
  const answer = useAnswer(report);
  const language = language_of(item.lang).name;
  const input_lang = direction === 'toNative' ? native : item.lang;

  const finish = (result: LessonAnswer) => {
    if (!alive.current) return;
    set_state('done');
    set_verdict(result.correct);
    // The feedback bar takes the keys from here on.
    input.current?.blur();
    answer(result);
  };
  const check = async () => {
    const typed = text.trim();
    if (!typed || state !== 'idle' || locked || paused) return;
    const local = grade_locally(typed, item, direction);
    if (local) return finish(local);
    set_state('checking');
    finish(await grade_with_ai(typed, item, direction));
  };
  const give_up = () => {
    if (state !== 'idle' || locked || paused) return;
    finish({ correct: false, given: text.trim() });
  };
  const hint =
    direction === 'toTarget' && state !== 'done'
      ? item.lang === 'ja'
        ? 'Kana is fine too.'
        : item.lang.startsWith('zh') || item.lang === 'yue'
          ? 'Pinyin is fine too.'
          : null
      : null;

  return (
    <div data-testid="exercise-write">
      <Chips label={direction === 'toNative' ? 'Type the meaning' : `Write it in ${language}`} retry={exercise.retry} />
      {direction === 'toNative' ? (
        <div className="flex items-end gap-3" style={term_style(item.term)}>
          <Term item={item} />
          <ListenButton text={item.term} lang={item.lang} className="mb-1" />
        </div>
      ) : (
        <>
          <p className="mb-3 text-lg text-fg-muted">How do you write…</p>
          <p className="font-display text-[30px] font-bold leading-tight">{curly(meaning_text(item))}</p>
        </>
      )}
      <div className="relative mt-8">
        <input
          ref={input}
          autoFocus
          lang={input_lang}
          value={text}
          readOnly={state !== 'idle' || locked}
          onChange={(e) => set_text(e.target.value)}
          onKeyDown={(e) => {
            if (e.key !== 'Enter' || e.nativeEvent.isComposing || e.keyCode === 229) return;
            e.preventDefault();
            void check();
          }}
          placeholder={`Type in ${language_of(input_lang).name}…`}
          autoComplete="off"
          autoCorrect="off"
          autoCapitalize="off"
          spellCheck={false}
          aria-invalid={verdict === false}
          className={cn(
            'h-14 w-full rounded-card border-2 bg-surface px-4 pr-12 text-xl outline-none transition focus:border-accent',
            verdict === null && 'border-line',
            verdict === true && 'border-known bg-known/10',
            verdict === false && 'animate-[lesson-shake_0.4s] border-danger bg-danger/10',
          )}
        />
        <span className="absolute right-4 top-1/2 -translate-y-1/2">
          {state === 'checking' && <Loader2 className="size-5 animate-spin text-fg-muted" />}
          {verdict === true && <Check className="size-5 text-known" />}
          {verdict === false && <X className="size-5 text-danger" />}
        </span>
      </div>
      <div className="mt-2 h-5 text-sm text-fg-muted">
        {state === 'checking' ? (
          <span className="inline-flex items-center gap-2">
            <Spinner className="size-3.5" /> Checking
          </span>
        ) : (
          hint
        )}
      </div>
      <div className="mt-6 flex justify-between gap-3">
        <Button variant="ghost" onClick={give_up} disabled={state !== 'idle' || locked}>
          I don't know
        </Button>
        <Button
          variant="primary"
          size="lg"
          onClick={() => void check()}
          disabled={!text.trim() || state !== 'idle' || locked}
        >
          Check <KeyHint>↵</KeyHint>
        </Button>
      </div>
    </div>
  );
}
