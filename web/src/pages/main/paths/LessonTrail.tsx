// The selected path's trail of lessons, unit by unit, with the current lesson brought into view.
import { Trophy } from 'lucide-react';
import { Fragment, useEffect, useRef, useState } from 'react';
import type { LessonPath } from '../../../engine/lesson_paths';
import { after_next_paint } from '../../../lib/pacing';
import { Button, Card } from '../../../ui/kit';
import { useCalm } from '../../../ui/motion';
import { plural } from '../../../ui/utils';
import { gradient_of, theme_of } from './deck_look';
import { useAfterFirstFrame, useWidth } from './hooks';
import { NodeButton, TailNode } from './TrailNodes';
import { UNIT_SIZE, connector_path, current_unit, node_points, unit_count, unit_height, units_shown } from './trail';

export function Trail({ path }: { path: LessonPath }) {
  const [expanded, set_expanded] = useState(false);
  const [ref, width] = useWidth();
  const calm = useCalm();
  // Set once the current lesson was scrolled into view; the trail is mounted anew for every deck shown.
  const scrolled = useRef(false);
  const units = unit_count(path.nodes.length);
  const shown = units_shown(units, current_unit(path), expanded);
  // The first unit fills the window; the others come a frame later.
  const drawn = useAfterFirstFrame() ? shown : Math.min(shown, 1);
  const whole = drawn === shown;
  const all_shown = shown === units;
  const all_done = path.nodes.length > 0 && path.nodes.every((n) => n.state === 'done');
  const hidden = units - shown;

  // Once the units are all drawn (the page has its full height), the current lesson is brought into view:
  // measured after that frame is drawn, so the measuring never lays the page out ahead of its first frame.
  useEffect(() => {
    if (!whole || scrolled.current) return;
    return after_next_paint(() => {
      const button = ref.current?.querySelector<HTMLElement>('[data-state="current"]');
      if (!button || scrolled.current) return;
      scrolled.current = true;
      if (button.getBoundingClientRect().bottom > window.innerHeight - 90)
        button.scrollIntoView({ block: 'center', behavior: calm ? 'auto' : 'smooth' });
    });
  }, [whole, width, ref, calm]);

  return (
    <div ref={ref} data-testid="trail" data-deck={path.deck.id}>
      {width > 0 &&
        Array.from({ length: drawn }, (_, u) => (
          <Unit key={u} path={path} unit={u} units={units} width={width} tail={all_shown && u === units - 1} />
        ))}
      {whole && hidden > 0 && (
        <div className="flex justify-center py-4">
          <Button onClick={() => set_expanded(true)}>Show {plural(hidden, 'more unit', 'more units')}</Button>
        </div>
      )}
      {whole && all_shown && all_done && (
        <Card className="mx-auto mt-4 max-w-md p-6 text-center">
          <Trophy className="mx-auto size-10 text-amber-400" />
          <div className="mt-2 font-display text-lg font-bold">Path complete!</div>
          <p className="mt-1 text-sm text-fg-muted">
            Replay lessons for more stars, or add words to this deck to grow the path.
          </p>
        </Card>
      )}
    </div>
  );
}

function Unit({
  path,
  unit,
  units,
  width,
  tail,
}: {
  path: LessonPath;
  unit: number;
  units: number;
  width: number;
  tail: boolean;
}) {
  const { deck } = path;
  const theme = theme_of(deck);
  const nodes = path.nodes.slice(unit * UNIT_SIZE, unit * UNIT_SIZE + UNIT_SIZE);
  const count = nodes.length + (tail ? 1 : 0);
  const points = node_points(width, count, unit);
  const height = unit_height(count);
  const mirrored = unit % 2 === 1;
  const id = `unit-${deck.id.replace(/[^a-zA-Z0-9_-]/g, '')}-${unit}`;
  const done = nodes.filter((n) => n.state === 'done').length;
  return (
    <section aria-label={units > 1 ? `Unit ${unit + 1}` : undefined}>
      {units > 1 && (
        <div
          className="mb-2 mt-4 flex items-center gap-4 rounded-card p-4 text-white"
          style={{ background: gradient_of(deck) }}
        >
          <div className="flex-1">
            <div className="font-display text-lg font-bold">Unit {unit + 1}</div>
            <div className="text-sm opacity-85">
              Lessons {nodes[0].index + 1}–{nodes[nodes.length - 1].index + 1}
            </div>
          </div>
          <div className="w-28 text-right text-sm">
            {done}/{nodes.length} done
            <span className="mt-1 block h-1.5 overflow-hidden rounded-full bg-white/25">
              <span
                className="block h-full rounded-full bg-white"
                style={{ width: `${(100 * done) / nodes.length}%` }}
              />
            </span>
          </div>
        </div>
      )}
      <div className="relative" style={{ height }}>
        <svg className="absolute inset-0" width={width} height={height} aria-hidden>
          <defs>
            <linearGradient id={`${id}-g`} gradientUnits="userSpaceOnUse" x1="0" y1="0" x2="0" y2={height}>
              <stop offset="0%" stopColor={theme.from} />
              <stop offset="100%" stopColor={theme.to} />
            </linearGradient>
            <filter id={`${id}-blur`} x="-50%" y="-50%" width="200%" height="200%">
              <feGaussianBlur stdDeviation="7" />
            </filter>
          </defs>
          {points.slice(1).map((to, i) => {
            const d = connector_path(points[i], to);
            const into = nodes[i + 1];
            const locked = into ? into.state === 'locked' : true;
            return locked ? (
              <path
                key={i}
                d={d}
                fill="none"
                stroke="var(--border-strong)"
                strokeWidth={9}
                strokeDasharray="0.5 17"
                strokeLinecap="round"
              />
            ) : (
              <Fragment key={i}>
                <path
                  d={d}
                  fill="none"
                  stroke={theme.glow}
                  strokeWidth={16}
                  opacity={0.75}
                  filter={`url(#${id}-blur)`}
                  strokeLinecap="round"
                />
                <path d={d} fill="none" stroke={`url(#${id}-g)`} strokeWidth={10} strokeLinecap="round" />
                <path
                  d={d}
                  fill="none"
                  stroke="#fff"
                  strokeWidth={2.5}
                  strokeDasharray="1 14"
                  opacity={0.28}
                  strokeLinecap="round"
                />
              </Fragment>
            );
          })}
        </svg>
        {nodes.map((node, i) => (
          <NodeButton key={node.index} path={path} node={node} at={points[i]} width={width} mirrored={mirrored} />
        ))}
        {tail && <TailNode path={path} at={points[count - 1]} width={width} mirrored={mirrored} />}
      </div>
    </section>
  );
}
