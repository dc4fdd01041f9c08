// The matching screen: terms paired with their meanings.
import { Check } from 'lucide-react';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { speak } from '../../../../ai/speech';
import { Kbd, cn } from '../../../../ui/kit';
import { ReadingText } from '../../../../ui/learning';
import { shuffle } from '../../../../lib/lists';
import { useLessonKeys } from '../keys';
import { match_keys } from '../rules';
import { play_sound } from '../sounds';
import { LESSON_TIMES } from '../timing';
import { type ViewProps, type Of, Chips } from './parts';

type Side = 'left' | 'right';

export function MatchExercise({ exercise, locked, paused, report }: ViewProps<Of<'match'>>) {
  const { pairs } = exercise;
  const [left] = useState(() => shuffle(pairs));
  const [right] = useState(() => shuffle(pairs));
  const [selection, set_selection] = useState<{ side: Side; id: string } | null>(null);
  const [matched, set_matched] = useState<string[]>([]);
  const [flash, set_flash] = useState<{ left: string; right: string } | null>(null);
  const mistakes = useRef(0);
  const ended = useRef(false);
  const timers = useRef<ReturnType<typeof setTimeout>[]>([]);
  useEffect(() => () => timers.current.forEach(clearTimeout), []);
  const off = locked || paused || ended.current;
  const keys = match_keys(pairs.length);

  const tap = (side: Side, id: string) => {
    if (off || matched.includes(id)) return;
    const pair = pairs.find((p) => p.id === id)!;
    if (side === 'left') void speak(pair.term, pair.item.lang);
    if (!selection || selection.side === side) {
      play_sound('tap');
      set_selection(selection && selection.side === side && selection.id === id ? null : { side, id });
      return;
    }
    const term_id = side === 'left' ? id : selection.id;
    const meaning_id = side === 'right' ? id : selection.id;
    set_selection(null);
    if (term_id === meaning_id) {
      play_sound('correct');
      const now_matched = [...matched, id];
      set_matched(now_matched);
      report({ type: 'pair', item: pair.item.id, right: true });
      if (now_matched.length === pairs.length) {
        ended.current = true;
        timers.current.push(
          setTimeout(() => report({ type: 'match_end', mistakes: mistakes.current }), LESSON_TIMES.matchFlash),
        );
      }
      return;
    }
    mistakes.current += 1;
    play_sound('wrong');
    const term_item = pairs.find((p) => p.id === term_id)!.item;
    report({ type: 'pair', item: term_item.id, right: false });
    set_flash({ left: term_id, right: meaning_id });
    timers.current.push(setTimeout(() => set_flash(null), LESSON_TIMES.matchFlash));
  };
  useLessonKeys((e) => {
    const l = keys.left.indexOf(e.key);
    if (l >= 0) {
      tap('left', left[l].id);
      return true;
    }
    const r = keys.right.indexOf(e.key);
    if (r >= 0) {
      tap('right', right[r].id);
      return true;
    }
    return false;
  }, !off);

  const cell = (side: Side, id: string, key: string, content: ReactNode) => {
    const done = matched.includes(id);
    const selected = selection?.side === side && selection.id === id;
    const wrong = flash && flash[side] === id;
    return (
      <button
        key={id}
        type="button"
        disabled={done || off}
        onClick={() => tap(side, id)}
        data-state={done ? 'matched' : wrong ? 'wrong' : selected ? 'selected' : 'open'}
        className={cn(
          'flex min-h-14 w-full items-center gap-3 rounded-card border-2 px-4 py-2.5 text-left text-[17px] transition',
          done && 'border-known/50 bg-known/10 opacity-60',
          !done && wrong && 'border-danger bg-danger/15',
          !done && !wrong && selected && 'border-accent bg-accent-soft',
          !done && !wrong && !selected && 'border-line bg-surface hover:border-accent/50',
        )}
      >
        <Kbd>{key}</Kbd>
        <span className="min-w-0 flex-1">{content}</span>
        {done && <Check className="size-4 text-known" />}
      </button>
    );
  };
  return (
    <div data-testid="exercise-match">
      <Chips label="Match the pairs" retry={exercise.retry} right={`${matched.length} / ${pairs.length}`} />
      <p className="mb-5 text-lg text-fg-muted">Tap a word, then its meaning</p>
      <div className="grid grid-cols-2 gap-4">
        <div className="space-y-3">
          {left.map((p, i) =>
            cell(
              'left',
              p.id,
              keys.left[i],
              <ReadingText text={p.term} reading={p.reading} lang={p.item.lang} className="text-lg font-semibold" />,
            ),
          )}
        </div>
        <div className="space-y-3">{right.map((p, i) => cell('right', p.id, keys.right[i], p.meaning))}</div>
      </div>
    </div>
  );
}
