// The sentence-building screen.
import { useMemo, useState } from 'react';
import { Button, cn } from '../../../../ui/kit';
import { useLessonKeys } from '../keys';
import { built_matches } from '../rules';
import { play_sound } from '../sounds';
import { type ViewProps, type Of, useAnswer, Chips, KeyHint } from './parts';

export function BuildExercise({ exercise, locked, paused, report }: ViewProps<Of<'build'>>) {
  const data = exercise.data!;
  const { item } = exercise;
  const [placed, set_placed] = useState<string[]>([]);
  const [checked, set_checked] = useState<boolean | null>(null);
  const answer = useAnswer(report);
  const off = locked || paused || checked !== null;
  const by_id = useMemo(() => new Map(data.tiles.map((t) => [t.id, t])), [data.tiles]);
  const texts = (ids: readonly string[]) => ids.map((id) => by_id.get(id)!.text);

  const toggle = (id: string) => {
    if (off) return;
    if (placed.includes(id)) set_placed(placed.filter((p) => p !== id));
    else {
      play_sound('tap');
      set_placed([...placed, id]);
    }
  };
  const check = () => {
    if (off || !placed.length) return;
    const right = built_matches(texts(placed), data.answer, data.joiner);
    set_checked(right);
    answer({ correct: right, given: texts(placed).join(data.joiner) });
  };
  const give_up = () => {
    if (off) return;
    set_checked(false);
    answer({ correct: false, given: texts(placed).join(data.joiner) });
  };
  useLessonKeys((e) => {
    if (e.key === 'Backspace') {
      if (placed.length) set_placed(placed.slice(0, -1));
      return true;
    }
    if (e.key === 'Enter' && !e.repeat) {
      if (!placed.length) return false;
      check();
      return true;
    }
    if (/^[0-9]$/.test(e.key)) {
      const tile = data.tiles[e.key === '0' ? 9 : Number(e.key) - 1];
      if (!tile) return false;
      toggle(tile.id);
      return true;
    }
    return false;
  }, !off);

  return (
    <div data-testid="exercise-build">
      <Chips label="Build the sentence" retry={exercise.retry} />
      <div
        data-testid="build-prompt"
        className="relative inline-block max-w-full rounded-2xl rounded-bl-sm border border-line bg-surface-2 px-4 py-3 text-lg"
      >
        {data.sentence.translation || 'Put the words in the right order'}
      </div>
      <div
        data-testid="build-answer"
        className={cn(
          'mt-6 flex min-h-16 flex-wrap items-center gap-2 border-b-2 pb-3',
          checked === null ? 'border-line' : checked ? 'border-known' : 'border-danger',
        )}
      >
        {placed.map((id) => (
          <button
            key={id}
            type="button"
            lang={item.lang}
            disabled={off}
            onClick={() => toggle(id)}
            className="rounded-ctl border border-line-strong bg-surface px-3 py-2 text-lg shadow-sm"
          >
            {by_id.get(id)!.text}
          </button>
        ))}
      </div>
      <div className="mt-6 flex flex-wrap gap-2" role="group" aria-label="Word tiles">
        {data.tiles.map((tile, i) => {
          const used = placed.includes(tile.id);
          return (
            <button
              key={tile.id}
              type="button"
              lang={item.lang}
              disabled={off || used}
              onClick={() => toggle(tile.id)}
              aria-hidden={used}
              className={cn(
                'relative rounded-ctl border px-3 py-2 text-lg transition',
                used
                  ? 'border-dashed border-line bg-transparent text-transparent'
                  : 'border-line-strong bg-surface-2 hover:bg-surface-3',
              )}
            >
              {i < 10 && !used && (
                <span aria-hidden className="absolute -left-1.5 -top-1.5 text-[11px] font-semibold text-fg-subtle">
                  {(i + 1) % 10}
                </span>
              )}
              {tile.text}
            </button>
          );
        })}
      </div>
      <div className="mt-8 flex justify-between gap-3">
        <Button variant="ghost" onClick={give_up} disabled={off}>
          I don't know
        </Button>
        <div className="flex gap-2">
          <Button variant="secondary" onClick={() => set_placed([])} disabled={off || !placed.length}>
            Clear
          </Button>
          <Button variant="primary" size="lg" onClick={check} disabled={off || !placed.length}>
            Check <KeyHint>↵</KeyHint>
          </Button>
        </div>
      </div>
    </div>
  );
}
