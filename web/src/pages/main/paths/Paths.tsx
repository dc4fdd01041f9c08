// Learning paths: every deck of the target language as a winding trail of lessons, with a summary card
// that continues the path or polishes the weakest lesson.
import { BookOpen, Check, Lock, Play, Plus, Sparkles, Star, Trophy } from 'lucide-react';
import {
  Fragment,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type ComponentProps,
  type CSSProperties,
  type ReactNode,
} from 'react';
import { flushSync } from 'react-dom';
import { useNavigate, useSearchParams } from 'react-router';
import { language_of } from '../../../lib/languages';
import { useLiveQuery } from '../../../db';
import { DECK_GRADIENTS, DEFAULT_DECK_ICON, type DeckInfo } from '../../../engine/decks';
import {
  LESSON_SIZE,
  type LessonNode,
  type LessonPath,
  type PathSummary,
  load_path,
  paths_overview,
} from '../../../engine/lesson_paths';
import { useSettings } from '../../../stores/settings';
import { Button, Card, EmptyState, ProgressBar, ProgressCircle, cn, toast } from '../../../ui/kit';
import { useCalm } from '../../../ui/motion';
import { after_next_paint } from '../../../lib/pacing';
import { Page, PageHeader } from '../../../ui/page';
import { plural } from '../../../ui/utils';
import {
  CURRENT_NODE_SIZE,
  NODE_SIZE,
  TAIL_NODE_SIZE,
  UNIT_SIZE,
  average_best,
  connector_path,
  current_unit,
  expected_trail_width,
  label_box,
  label_side,
  node_points,
  selected_summary,
  strip_order,
  unit_count,
  unit_height,
  units_shown,
  weakest_done,
  type Point,
} from './trail';
import { early_results, take_overview, take_path } from './early_reads';

const theme_of = (deck: DeckInfo) => DECK_GRADIENTS[deck.color];
const gradient_of = (deck: DeckInfo) => `linear-gradient(135deg, ${theme_of(deck).from}, ${theme_of(deck).to})`;
const lesson_url = (deck_id: string, index: number) => `/lesson/${encodeURIComponent(deck_id)}/${index}`;
const words = (n: number) => plural(n, 'word');
/** "3 more words", "1 more word". */
const more_words = (n: number) => plural(n, 'more word', 'more words');

function DeckIcon({ deck, className }: { deck: DeckInfo; className?: string }) {
  return deck.icon ? <span className={className}>{deck.icon}</span> : <BookOpen className={cn('size-5', className)} />;
}

export default function Paths() {
  const lang = useSettings((m) => m.s.targetLang);
  const [params, set_params] = useSearchParams();
  const navigate = useNavigate();
  const wanted = params.get('deck');
  // Reads started before the page mounted: what has come already is drawn in the first render, until
  // the page's own runs answer.
  const [early] = useState(() => early_results(lang, wanted));
  const overview = useLiveQuery(
    () => take_overview(lang) ?? paths_overview(lang),
    [lang],
    ['decks', 'lessons', 'items'],
  );
  if (!overview.loading) early.overview = undefined;
  const summaries = overview.data ?? early.overview;
  const selected = summaries ? selected_summary(summaries, wanted) : undefined;
  const has_lessons = !!selected && selected.lessons > 0;
  const selected_id = selected?.deck.id;
  // Until the decks are known, the deck the address names is the likeliest to be shown: its trail is
  // read alongside them rather than after.
  const trail_id = summaries ? (has_lessons ? selected_id : undefined) : (wanted ?? undefined);
  const path_view = useLiveQuery(
    () => (trail_id ? (take_path(trail_id) ?? load_path(trail_id)) : Promise.resolve(null)),
    [trail_id],
    ['lessons', 'decks', 'items'],
  );
  if (!path_view.loading) early.path = undefined;
  const path_data = path_view.data ?? early.path;
  const path = path_data && path_data.deck.id === selected_id ? path_data : undefined;
  const select = (id: string) => set_params({ deck: id }, { replace: true });

  const header = (
    <PageHeader
      eyebrow="Learning paths"
      title="Paths"
      subtitle="Bite-sized lessons built from your decks — listen, match, write and build sentences with the words you saved. Each lesson unlocks the next."
      actions={<Button onClick={() => navigate('/decks')}>Manage decks</Button>}
    />
  );

  let body: ReactNode;
  if (!summaries && overview.loading) body = <PagePlaceholder />;
  else if (!summaries || summaries.length === 0)
    body = (
      <Card>
        <EmptyState
          icon={<Sparkles className="size-6" />}
          title={`No ${language_of(lang).name} decks yet`}
          body="Paths turn a deck into a trail of short lessons. Save words from the Lens or create a deck to get started."
          action={
            <Button variant="primary" onClick={() => navigate('/decks')}>
              Create a deck
            </Button>
          }
        />
      </Card>
    );
  else
    body = (
      <>
        <DeckStrip summaries={summaries} selected={selected_id} onSelect={select} />
        {selected && !has_lessons && <NotEnoughWords summary={selected} />}
        {selected && has_lessons && (path ? <PathView key={path.deck.id} path={path} /> : <TrailPlaceholder />)}
      </>
    );

  return (
    <Page wide>
      <Glow deck={selected?.deck} />
      <div className="relative">
        {header}
        {body}
      </div>
    </Page>
  );
}

function Glow({ deck }: { deck?: DeckInfo }) {
  if (!deck) return null;
  return (
    <div
      aria-hidden
      className="pointer-events-none absolute inset-x-0 top-0 h-80 opacity-60 transition-[background] duration-500"
      style={{ background: `radial-gradient(60% 100% at 50% 0%, ${theme_of(deck).glow}, transparent 70%)` }}
    />
  );
}

function PagePlaceholder() {
  return (
    <div data-testid="paths-placeholder">
      <div className="mb-6 flex gap-3">
        {[0, 1, 2].map((i) => (
          <div key={i} className="h-[88px] w-[236px] shrink-0 animate-pulse rounded-card bg-surface-2" />
        ))}
      </div>
      <TrailPlaceholder />
    </div>
  );
}

function TrailPlaceholder() {
  return (
    <div className="flex flex-col items-center gap-14 py-10" data-testid="trail-placeholder">
      {[0, 1, 2, 3].map((i) => (
        <div
          key={i}
          className="size-[72px] animate-pulse rounded-full bg-surface-2"
          style={{ marginLeft: i % 2 ? 120 : -120 }}
        />
      ))}
    </div>
  );
}

// ---- Deck strip ----

// A strip card's width and the gap between cards (the cards' `w-[236px]` and the row's `gap-3`).
const STRIP_CARD_WIDTH = 236;
const STRIP_GAP = 12;

/** How many strip cards a window `width` wide can show at most, one partly. */
function cards_in_window(width: number): number {
  return Math.ceil(width / (STRIP_CARD_WIDTH + STRIP_GAP)) + 1;
}

function DeckStrip({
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
              'flex w-[236px] shrink-0 items-center gap-3 rounded-card border border-line bg-surface p-3 text-left outline-offset-2 outline-[color:var(--deck)] transition hover:bg-surface-2 focus-visible:outline-2',
              active && 'outline-2',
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

// ---- A deck without a lesson yet ----

function NotEnoughWords({ summary }: { summary: PathSummary }) {
  const navigate = useNavigate();
  const { deck, need } = summary;
  return (
    <Card className="mx-auto max-w-xl p-8 text-center">
      <div
        className="relative mx-auto mb-4 grid size-16 place-items-center rounded-2xl text-3xl text-white"
        style={{ background: gradient_of(deck) }}
      >
        <DeckIcon deck={deck} />
        <span className="absolute -bottom-1.5 -right-1.5 grid size-7 place-items-center rounded-full border border-line bg-surface text-fg-muted">
          <Lock className="size-3.5" />
        </span>
      </div>
      <h2 className="font-display text-xl font-semibold">Add {more_words(need)} to unlock a path</h2>
      <p className="mx-auto mt-2 max-w-md text-sm text-fg-muted">
        “{deck.name}” has {words(deck.count)}. A path needs at least {LESSON_SIZE} — every lesson teaches {LESSON_SIZE}{' '}
        words with listening, writing and sentence practice.
      </p>
      <div className="mx-auto mt-5 max-w-xs">
        <ProgressBar value={deck.count / LESSON_SIZE} />
        <div className="mt-1.5 text-xs tabular-nums text-fg-muted">
          {deck.count}/{LESSON_SIZE} words
        </div>
      </div>
      <div className="mt-6 flex justify-center gap-2">
        <Button
          variant="primary"
          icon={<Plus className="size-4" />}
          onClick={() => navigate(`/decks/${encodeURIComponent(deck.id)}`)}
        >
          Add words
        </Button>
        <Button onClick={() => navigate('/library')}>Browse library</Button>
      </div>
    </Card>
  );
}

// ---- The selected path ----

function PathView({ path }: { path: LessonPath }) {
  return (
    <div className="flex flex-col-reverse gap-6 lg:flex-row lg:items-start">
      <div className="min-w-0 flex-1">
        <Trail path={path} />
      </div>
      <div className="lg:sticky lg:top-12 lg:w-[300px] lg:shrink-0">
        <Summary path={path} />
      </div>
    </div>
  );
}

function Summary({ path }: { path: LessonPath }) {
  const navigate = useNavigate();
  const { deck, nodes, done } = path;
  const lessons = nodes.length;
  const stars = nodes.reduce((sum, n) => sum + n.stars, 0);
  const avg = average_best(nodes);
  const weakest = weakest_done(nodes);
  const has_current = path.current >= 0;
  const main = has_current
    ? { text: done === 0 ? 'Start the path' : `Continue · Lesson ${path.current + 1}`, index: path.current }
    : { text: `Replay ${weakest ? `Lesson ${weakest.index + 1}` : 'a lesson'}`, index: weakest?.index ?? 0 };
  const percent = Math.round((100 * done) / Math.max(1, lessons));
  return (
    <Card className="overflow-hidden p-0">
      <div className="relative overflow-hidden p-5 text-white" style={{ background: gradient_of(deck) }}>
        <div className="text-xs font-semibold uppercase tracking-wide opacity-85">Learning path</div>
        <div className="mt-1 line-clamp-2 font-display text-xl font-bold">{deck.name}</div>
        <span aria-hidden className="absolute -bottom-3 -right-2 text-7xl opacity-20">
          {deck.icon || DEFAULT_DECK_ICON}
        </span>
      </div>
      <div className="p-5">
        <div className="flex items-center gap-4">
          <ProgressCircle value={done / Math.max(1, lessons)} size={64}>
            <span className="text-sm font-bold tabular-nums">{percent}%</span>
          </ProgressCircle>
          <div>
            <div className="font-semibold">
              {done} of {plural(lessons, 'lesson')}
            </div>
            <div className="text-sm text-fg-muted">
              {deck.count} words · {LESSON_SIZE} per lesson
            </div>
          </div>
        </div>
        <div className="mt-4 grid grid-cols-3 gap-2 text-center">
          <Tile
            label={`of ${3 * lessons}`}
            value={
              <>
                <Star className="mb-0.5 inline size-4 fill-amber-400 text-amber-400" /> {stars}
              </>
            }
          />
          <Tile label="Avg best" value={avg === null ? '—' : `${avg}%`} />
          <Tile label="Known" value={deck.known} />
        </div>
        <Button
          variant="primary"
          size="lg"
          className="mt-5 w-full"
          icon={<Play className="size-4" />}
          onClick={() => navigate(lesson_url(deck.id, main.index))}
        >
          {main.text}
        </Button>
        {has_current && weakest && weakest.stars < 3 && (
          <Button
            size="sm"
            variant="ghost"
            className="mt-2 w-full"
            onClick={() => navigate(lesson_url(deck.id, weakest.index))}
          >
            Polish Lesson {weakest.index + 1} ({weakest.bestScore}%)
          </Button>
        )}
        <p className="mt-4 text-xs text-fg-muted">
          Listening, translation, writing, sentences, matching and a 30-second speed round.
        </p>
      </div>
    </Card>
  );
}

function Tile({ label, value }: { label: string; value: ReactNode }) {
  return (
    <div className="rounded-xl bg-surface-2 px-2 py-2.5">
      <div className="font-display text-lg font-bold tabular-nums">{value}</div>
      <div className="text-[11px] text-fg-muted">{label}</div>
    </div>
  );
}

// ---- Trail ----

/**
 * The trail's width: at first the one its place in the window gives, so the first unit is drawn in the
 * page's first layout, not after it; then the measured one. The first measurement comes after that
 * layout and before its frame is drawn, and is applied at once, so a wrong guess is never seen.
 */
function useWidth(): [React.RefObject<HTMLDivElement | null>, number] {
  const ref = useRef<HTMLDivElement>(null);
  const [width, set_width] = useState(() => expected_trail_width(window.innerWidth));
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element) return;
    const observer = new ResizeObserver(() => {
      const measured = element.clientWidth;
      flushSync(() => set_width(measured));
    });
    observer.observe(element);
    return () => observer.disconnect();
  }, []);
  return [ref, width];
}

/**
 * Whether the page's first frame has come since the component mounted. Long lists draw what fills the
 * window in the first frame and the rest in the next one, so the first view waits for none of it.
 */
function useAfterFirstFrame(): boolean {
  const [after, set_after] = useState(false);
  useEffect(() => {
    if (after) return;
    const frame = requestAnimationFrame(() => set_after(true));
    return () => cancelAnimationFrame(frame);
  }, [after]);
  return after;
}

function Trail({ path }: { path: LessonPath }) {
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

function NodeButton({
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
                keyframes={{ transform: ['scale(1)', 'scale(1.7)'], opacity: [0.8, 0] }}
                timing={{ duration: 2400, delay: delay * 1000, easing: 'ease-out' }}
              />
            ))}
          </>
        )}
        {current && (
          <Looping
            aria-hidden
            className="absolute -top-9 left-1/2 -translate-x-1/2 whitespace-nowrap rounded-lg bg-surface px-2.5 py-1 text-xs font-bold shadow-lg"
            style={{ color: theme_of(deck).from }}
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
          <div
            className="absolute -bottom-6 left-1/2 flex -translate-x-1/2 gap-0.5"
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
          style={locked ? undefined : { color: theme_of(deck).to }}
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

function TailNode({ path, at, width, mirrored }: { path: LessonPath; at: Point; width: number; mirrored: boolean }) {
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
