// A trail's stops: a lesson's node with its label, and the tail node that asks for more words.
import { Check, Lock, Play, Plus, Star } from 'lucide-react';
import { useEffect, useRef, type ComponentProps, type CSSProperties, type ReactNode } from 'react';
import { useNavigate } from 'react-router';
import type { LessonNode, LessonPath } from '../../../engine/lesson_paths';
import { cn, toast } from '../../../ui/kit';
import { useCalm } from '../../../ui/motion';
import { gradient_of, lesson_url, more_words, theme_of } from './deck_look';
import { CURRENT_NODE_SIZE, NODE_SIZE, PULSE_SCALE, TAIL_NODE_SIZE, label_box, label_side, type Point } from './trail';

function Label({
  at,
  size,
  width,
  mirrored,
  children,
}: {
  at: Point;
  size: number;
  width: number;
  mirrored: boolean;
  children: ReactNode;
}) {
  const side = label_side(at.x, width, mirrored);
  const box = label_box(at.x, size / 2, width, side);
  const style: CSSProperties =
    side === 'right'
      ? { left: at.x + box.offset, top: at.y, width: box.width }
      : { left: at.x - box.offset - box.width, top: at.y, width: box.width, textAlign: 'right' };
  return (
    <div className="absolute -translate-y-1/2 text-sm leading-tight" style={style} data-side={side}>
      {children}
    </div>
  );
}

/**
 * A span that plays `keyframes` over and over while it is mounted (none: it stays still). The current
 * lesson's only motion, drawn by the browser itself so the page carries no animation library.
 */
function Looping({
  keyframes,
  timing,
  ...props
}: { keyframes: PropertyIndexedKeyframes | null; timing: KeyframeAnimationOptions } & ComponentProps<'span'>) {
  const ref = useRef<HTMLSpanElement>(null);
  const still = keyframes === null;
  useEffect(() => {
    if (still) return;
    const animation = ref.current?.animate(keyframes, { iterations: Infinity, fill: 'backwards', ...timing });
    return () => animation?.cancel();
    // A node's keyframes and timing never change; only starting or stopping matters.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [still]);
  return <span ref={ref} {...props} />;
}

/** A locked node shakes its head; played on demand so the other nodes carry no animation state. */
function shake(button: HTMLElement | null) {
  button?.animate(
    { transform: [0, -7, 7, -5, 5, 0].map((x) => `translateX(${x}px)`) },
    { duration: 400, easing: 'ease-out' },
  );
}

export function NodeButton({
  path,
  node,
  at,
  width,
  mirrored,
}: {
  path: LessonPath;
  node: LessonNode;
  at: Point;
  width: number;
  mirrored: boolean;
}) {
  const navigate = useNavigate();
  const calm = useCalm();
  const ref = useRef<HTMLButtonElement>(null);
  const { deck } = path;
  const n = node.index + 1;
  const current = node.state === 'current';
  const locked = node.state === 'locked';
  const size = current ? CURRENT_NODE_SIZE : NODE_SIZE;
  const tooltip = locked ? `Finish Lesson ${node.index} to unlock` : `Lesson ${n}`;

  const open = () => {
    if (!locked) {
      navigate(lesson_url(deck.id, node.index));
      return;
    }
    if (!calm) shake(ref.current);
    toast(`Finish Lesson ${node.index} first`, { description: 'Each lesson unlocks the next one.' });
  };

  const status = { current: 'Up next', done: `Best ${node.bestScore}%`, open: 'Ready', locked: 'Locked' }[node.state];
  return (
    <>
      <div className="absolute" style={{ left: at.x - size / 2, top: at.y - size / 2, width: size, height: size }}>
        {current && !calm && (
          <>
            {[0, 1.2].map((delay) => (
              <Looping
                key={delay}
                aria-hidden
                className="absolute inset-0 rounded-full"
                style={{ boxShadow: `0 0 0 6px ${theme_of(deck).glow}` }}
                keyframes={{ transform: ['scale(1)', `scale(${PULSE_SCALE})`], opacity: [0.8, 0] }}
                timing={{ duration: 2400, delay: delay * 1000, easing: 'ease-out' }}
              />
            ))}
          </>
        )}
        {current && (
          <Looping
            aria-hidden
            // The deck's colour on the frame: as text on the light page it is too faint to read.
            className="absolute -top-9 left-1/2 -translate-x-1/2 whitespace-nowrap rounded-lg border-2 bg-surface px-2.5 py-1 text-xs font-bold text-fg shadow-lg"
            style={{ borderColor: theme_of(deck).from }}
            keyframes={calm ? null : { transform: ['translateY(0)', 'translateY(-4px)', 'translateY(0)'] }}
            timing={{ duration: 1800, easing: 'ease-in-out' }}
          >
            Start
          </Looping>
        )}
        <button
          ref={ref}
          type="button"
          title={tooltip}
          aria-label={tooltip}
          data-state={node.state}
          onClick={open}
          className={cn(
            'relative grid size-full place-items-center rounded-full outline-offset-4 outline-[color:var(--deck)] focus-visible:outline-2',
            locked ? 'border-2 border-line-strong bg-surface-2 text-fg-subtle' : 'text-white shadow-lg',
          )}
          style={
            {
              '--deck': theme_of(deck).from,
              ...(locked ? {} : { background: gradient_of(deck), boxShadow: `0 8px 24px -6px ${theme_of(deck).glow}` }),
            } as CSSProperties
          }
        >
          {current && !calm && (
            <Looping
              aria-hidden
              className="absolute inset-0 rounded-full"
              style={{ background: 'rgb(255 255 255 / 0.18)' }}
              keyframes={{ opacity: [0, 1, 0] }}
              timing={{ duration: 1600 }}
            />
          )}
          {locked ? (
            <Lock className="size-6" />
          ) : node.state === 'done' ? (
            <Check className="size-8" strokeWidth={3} />
          ) : (
            <Play className="size-8 fill-white" />
          )}
        </button>
        {node.state === 'done' && (
          // On a chip of the page's colour: the line to the next lesson runs just below the node.
          <div
            className="absolute -bottom-7 left-1/2 flex -translate-x-1/2 gap-0.5 rounded-full bg-surface px-1.5 py-0.5 shadow-sm"
            role="img"
            aria-label={`${node.stars} of 3 stars`}
          >
            {[0, 1, 2].map((s) => (
              <Star
                key={s}
                className={cn('size-4', s < node.stars ? 'fill-amber-400 text-amber-400' : 'text-fg-subtle')}
              />
            ))}
          </div>
        )}
      </div>
      <Label at={at} size={size} width={width} mirrored={mirrored}>
        <div
          className={cn('text-xs font-semibold', locked ? 'text-fg-subtle' : '')}
          // The deck's bright colour alone is too faint on the light page, and even half of it reads muddy
          // at this size: a third of it tints the page's text colour.
          style={locked ? undefined : { color: `color-mix(in oklab, ${theme_of(deck).to} 35%, var(--fg))` }}
        >
          {status}
        </div>
        <div className="font-semibold">Lesson {n}</div>
        <div className="truncate text-xs text-fg-muted">
          {node.items
            .slice(0, 3)
            .map((i) => i.term)
            .join(' · ')}
        </div>
      </Label>
    </>
  );
}

export function TailNode({
  path,
  at,
  width,
  mirrored,
}: {
  path: LessonPath;
  at: Point;
  width: number;
  mirrored: boolean;
}) {
  const navigate = useNavigate();
  return (
    <>
      <button
        type="button"
        title="Add words to this deck"
        aria-label="Add words to this deck"
        onClick={() => navigate(`/decks/${encodeURIComponent(path.deck.id)}`)}
        className="absolute grid place-items-center rounded-full border-2 border-dashed border-line-strong bg-surface/60 text-fg-muted outline-offset-4 outline-accent hover:text-fg focus-visible:outline-2"
        style={{
          left: at.x - TAIL_NODE_SIZE / 2,
          top: at.y - TAIL_NODE_SIZE / 2,
          width: TAIL_NODE_SIZE,
          height: TAIL_NODE_SIZE,
        }}
      >
        <Plus className="size-6" />
      </button>
      <Label at={at} size={TAIL_NODE_SIZE} width={width} mirrored={mirrored}>
        <div className="font-semibold">Lesson {path.nodes.length + 1}</div>
        <div className="text-xs text-fg-muted">Add {more_words(path.next)}</div>
        <div className="text-xs text-fg-muted">to unlock the next lesson</div>
      </Label>
    </>
  );
}
