// The row of decks above the trail; the selected one is scrolled into view.
import { Check, Lock } from 'lucide-react';
import { useEffect, useRef, type CSSProperties } from 'react';
import type { PathSummary } from '../../../engine/lesson_paths';
import { cn } from '../../../ui/kit';
import { useCalm } from '../../../ui/motion';
import { DeckIcon, gradient_of, more_words, theme_of } from './deck_look';
import { useAfterFirstFrame } from './hooks';
import { strip_order } from './trail';

// A strip card's width and the gap between cards (the cards' `w-[236px]` and the row's `gap-3`).
const STRIP_CARD_WIDTH = 236;
const STRIP_GAP = 12;

/** How many strip cards a window `width` wide can show at most, one partly. */
function cards_in_window(width: number): number {
  return Math.ceil(width / (STRIP_CARD_WIDTH + STRIP_GAP)) + 1;
}

export function DeckStrip({
  summaries,
  selected,
  onSelect,
}: {
  summaries: readonly PathSummary[];
  selected?: string;
  onSelect: (id: string) => void;
}) {
  const calm = useCalm();
  const row = useRef<HTMLDivElement>(null);
  const whole = useAfterFirstFrame();
  const ordered = strip_order(summaries);
  const drawn = whole ? ordered : ordered.slice(0, cards_in_window(window.innerWidth));
  // Measured once every card is drawn, after the first frame, so the measuring never lays out a page
  // that is still being built.
  useEffect(() => {
    if (!whole) return;
    const strip = row.current;
    const card = strip?.querySelector<HTMLElement>('[aria-pressed="true"]');
    if (!strip || !card) return;
    const left = card.offsetLeft - strip.offsetLeft;
    const visible = left >= strip.scrollLeft && left + card.offsetWidth <= strip.scrollLeft + strip.clientWidth;
    if (!visible) strip.scrollTo({ left: left - 16, behavior: calm ? 'auto' : 'smooth' });
  }, [whole, selected, summaries.length, calm]);

  return (
    <div
      ref={row}
      className="relative -mx-2 mb-6 flex gap-3 overflow-x-auto px-2 pt-1 pb-2"
      role="group"
      aria-label="Decks"
    >
      {drawn.map((s, i) => {
        const all_done = s.lessons > 0 && s.done >= s.lessons;
        const active = s.deck.id === selected;
        return (
          <button
            key={s.deck.id}
            type="button"
            aria-pressed={active}
            onClick={() => onSelect(s.deck.id)}
            className={cn(
              // Chosen: the deck's colour inside the edge; focused: a ring around it, in the text colour.
              'flex w-[236px] shrink-0 items-center gap-3 rounded-card border border-line bg-surface p-3 text-left outline-offset-2 outline-fg transition hover:bg-surface-2 focus-visible:outline-2',
              active && 'shadow-[inset_0_0_0_2px_var(--deck)]',
              !calm && 'anim-fade',
            )}
            style={
              {
                '--deck': theme_of(s.deck).from,
                animationDelay: calm ? undefined : `${Math.min(i, 8) * 35}ms`,
              } as CSSProperties
            }
          >
            <span
              className={cn(
                'grid size-11 shrink-0 place-items-center rounded-xl text-xl text-white',
                s.lessons === 0 && 'opacity-45',
              )}
              style={{ background: gradient_of(s.deck) }}
            >
              <DeckIcon deck={s.deck} />
            </span>
            <span className="min-w-0 flex-1">
              <span className="block truncate text-sm font-semibold">{s.deck.name}</span>
              {s.lessons > 0 ? (
                <>
                  <span className="mt-0.5 flex items-center gap-1 text-xs text-fg-muted">
                    {s.done}/{s.lessons} lessons
                    {all_done && <Check className="size-3.5 text-known" aria-label="all done" />}
                  </span>
                  <span className="mt-1.5 block h-1.5 overflow-hidden rounded-full bg-surface-3">
                    <span
                      className="block h-full rounded-full"
                      style={{
                        width: `${s.done ? Math.max(6, (100 * s.done) / s.lessons) : 0}%`,
                        background: gradient_of(s.deck),
                      }}
                    />
                  </span>
                </>
              ) : (
                <span className="mt-0.5 flex items-center gap-1 text-xs text-fg-muted">
                  <Lock className="size-3" /> Add {more_words(s.need)}
                </span>
              )}
            </span>
          </button>
        );
      })}
    </div>
  );
}
