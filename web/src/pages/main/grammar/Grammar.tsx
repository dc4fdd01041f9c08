// The grammar notebook: every pattern met in the Lens or with the tutor, filtered by level, status and
// text, and a drawer that streams a full lesson on a pattern once and keeps it.
import { BookOpen, ChevronLeft, ChevronRight, Eye, Search, Sparkles, Trash2, X } from 'lucide-react';
import { useDeferredValue, useEffect, useMemo, useRef, useState } from 'react';
import { language_of, uses_ideographs } from '../../../lib/languages';
import { error_message } from '../../../bridge/errors';
import { useLiveQuery } from '../../../db';
import {
  delete_grammar_point,
  list_grammar,
  update_grammar_point,
  type GrammarPoint,
  type GrammarStatus,
} from '../../../engine/grammar';
import { useSettings } from '../../../stores/settings';
import { UiState } from '../ui_state';
import { usePageKeys } from '../page_keys';
import { Badge, Button, Card, Dialog, Kbd, Segmented, Sheet, Skeleton, cn, toast } from '../../../ui/kit';
import { ListenButton, StatusBadge } from '../../../ui/learning';
import { MarkdownView } from '../../../ui/markdown';
import { Page, PageHeader } from '../../../ui/page';
import { plural, time_ago } from '../../../ui/utils';
import { boundary_for, mark_terms } from '../journal/mark_terms';
import { open_sample_scene } from '../sample_scene';
import { GrammarLessons, stream_grammar_lesson } from './lessons';
import {
  LEVEL_LABELS,
  NO_FILTERS,
  count_points,
  filter_points,
  filters_set,
  is_full_lesson,
  pattern_needles,
  plain_explanation,
  type GrammarFilters,
  type LevelFilter,
  type StatusFilter,
} from './rules';

/** Cards drawn in the first frame of a list, then more each frame, so a long notebook paints at once. */
const FIRST_CARDS = 48;
const MORE_CARDS = 150;

/** Time the drawer waits on a point before it starts writing its lesson (skipping through costs nothing). */
export const LESSON_DELAY_MS = 350;
const DRAWER_PX = 560;

const STATUS_CHOICES: { value: GrammarStatus; label: string; hint: string }[] = [
  { value: 'new', label: 'New', hint: 'Just met it' },
  { value: 'learning', label: 'Learning', hint: 'Working on it' },
  { value: 'known', label: 'Known', hint: 'You can use it' },
];

const status_of = (stored: GrammarPoint['status']): GrammarStatus =>
  stored === 'learning' ? 'learning' : stored === 'known' ? 'known' : 'new';

export default function Grammar() {
  const lang = useSettings((m) => m.s.targetLang);
  const view = useLiveQuery(() => list_grammar(lang), [lang], ['grammar']);
  const [filters, set_filters] = useState<GrammarFilters>(NO_FILTERS);
  const deferred_query = useDeferredValue(filters.query);
  const [open_id, set_open_id] = useState<string | null>(null);

  const points = useMemo(() => view.data ?? [], [view.data]);
  const counts = useMemo(() => count_points(points), [points]);
  // The query is followed through its deferred copy.
  const shown = useMemo(
    () => filter_points(points, { status: filters.status, level: filters.level, query: deferred_query }),
    [points, filters.status, filters.level, deferred_query],
  );
  const open_point = open_id ? (points.find((p) => p.id === open_id) ?? null) : null;
  const [grown, set_grown] = useState({ of: shown, count: FIRST_CARDS });
  const drawn = grown.of === shown ? grown.count : FIRST_CARDS;
  useEffect(() => {
    if (drawn >= shown.length) return;
    const timer = setTimeout(() => set_grown({ of: shown, count: drawn + MORE_CARDS }));
    return () => clearTimeout(timer);
  }, [shown, drawn]);

  return (
    <Page>
      <PageHeader
        title="Grammar"
        subtitle="Grammar you've met — collected from the sentences you break down in the Lens."
      />
      {view.data === undefined && view.error !== undefined ? (
        <Card className="flex items-center gap-3 p-5">
          <p className="flex-1 text-sm text-danger">Couldn't load your grammar points: {error_message(view.error)}</p>
          <Button size="sm" onClick={view.reload}>
            Retry
          </Button>
        </Card>
      ) : view.data === undefined ? (
        <>
          <CountPanel counts={null} filters={filters} onFilters={set_filters} />
          <div className="grid gap-3 sm:grid-cols-2 lg:grid-cols-3">
            {Array.from({ length: 6 }, (_, i) => (
              <Card key={i} className="space-y-3 p-4">
                <Skeleton className="h-5 w-1/2" />
                <Skeleton className="w-3/4" />
                <Skeleton className="w-2/3" />
              </Card>
            ))}
          </div>
        </>
      ) : points.length === 0 ? (
        <EmptyNotebook lang={lang} />
      ) : (
        <>
          <CountPanel counts={counts} filters={filters} onFilters={set_filters} />
          <Toolbar filters={filters} onFilters={set_filters} counts={counts} shown={shown.length} />
          {shown.length === 0 ? (
            <Card className="px-6 py-10 text-center">
              <div className="font-display text-lg font-semibold">No patterns match</div>
              <p className="mt-1 text-sm text-fg-muted">Try another search, or loosen the level and status filters.</p>
              <Button size="sm" className="mt-4" onClick={() => set_filters(NO_FILTERS)}>
                Clear filters
              </Button>
            </Card>
          ) : (
            <div className="grid gap-3 sm:grid-cols-2 lg:grid-cols-3">
              {shown.slice(0, drawn).map((p) => (
                <PointCard key={p.id} point={p} onOpen={() => set_open_id(p.id)} />
              ))}
            </div>
          )}
        </>
      )}
      <Sheet open={open_point !== null} onOpenChange={(o) => !o && set_open_id(null)} width={DRAWER_PX}>
        {open_point && (
          <PointDrawer point={open_point} list={shown} onGo={set_open_id} onClose={() => set_open_id(null)} />
        )}
      </Sheet>
    </Page>
  );
}

// ---- Header pieces ----

function CountPanel({
  counts,
  filters,
  onFilters,
}: {
  counts: ReturnType<typeof count_points> | null;
  filters: GrammarFilters;
  onFilters(f: GrammarFilters): void;
}) {
  const toggle = (status: StatusFilter) =>
    onFilters({ ...filters, status: filters.status === status ? 'all' : status });
  const total = counts?.total ?? 0;
  const share = (n: number) => (total > 0 ? `${(n / total) * 100}%` : '0%');
  const tile = 'flex-1 rounded-ctl px-4 py-3 text-left transition hover:bg-surface-2';
  return (
    <Card className="mb-5 p-2">
      <div className="flex gap-1">
        <button type="button" className={tile} onClick={() => onFilters({ ...filters, status: 'all' })}>
          <div className="text-xs font-semibold text-fg-muted">Met</div>
          <div className="flex items-baseline gap-2">
            <span className="font-display text-2xl font-bold">{counts ? counts.total : '–'}</span>
            {counts && counts.thisWeek > 0 && (
              <span className="text-xs font-semibold text-known">+{counts.thisWeek}</span>
            )}
          </div>
          <div className="text-xs text-fg-subtle">
            {counts && counts.thisWeek > 0
              ? `${plural(counts.thisWeek, 'new pattern')} this week`
              : "Every pattern you've met"}
          </div>
        </button>
        {(['learning', 'known'] as const).map((s) => (
          <button
            key={s}
            type="button"
            aria-pressed={filters.status === s}
            className={cn(tile, filters.status === s && 'bg-surface-2 ring-1 ring-line-strong')}
            onClick={() => toggle(s)}
          >
            <div className={cn('text-xs font-semibold', s === 'learning' ? 'text-learning' : 'text-known')}>
              {s === 'learning' ? 'Learning' : 'Known'}
            </div>
            <div className="font-display text-2xl font-bold">{counts ? counts[s] : '–'}</div>
            <div className="text-xs text-fg-subtle">
              {s === 'learning' ? "Patterns you're working on" : 'Patterns you can use'}
            </div>
          </button>
        ))}
      </div>
      <div className="mx-2 mb-1 mt-2 flex h-1.5 overflow-hidden rounded-full bg-surface-3" aria-hidden>
        <div className="bg-new" style={{ width: share(counts?.new ?? 0) }} />
        <div className="bg-learning" style={{ width: share(counts?.learning ?? 0) }} />
        <div className="bg-known" style={{ width: share(counts?.known ?? 0) }} />
      </div>
    </Card>
  );
}

function Toolbar({
  filters,
  onFilters,
  counts,
  shown,
}: {
  filters: GrammarFilters;
  onFilters(f: GrammarFilters): void;
  counts: ReturnType<typeof count_points>;
  shown: number;
}) {
  return (
    <div className="mb-4 flex flex-wrap items-center gap-2">
      <div className="flex h-10 min-w-[240px] flex-1 items-center gap-2 rounded-ctl border border-line bg-surface-2 px-3 text-sm focus-within:border-accent focus-within:ring-2 focus-within:ring-ring">
        <Search className="size-4 text-fg-subtle" />
        <input
          className="selectable h-full min-w-0 flex-1 bg-transparent outline-none placeholder:text-fg-subtle"
          placeholder="Search patterns or examples…"
          aria-label="Search patterns or examples"
          value={filters.query}
          onChange={(e) => onFilters({ ...filters, query: e.target.value })}
          onKeyDown={(e) => {
            if (e.key === 'Escape' && filters.query) {
              e.preventDefault();
              onFilters({ ...filters, query: '' });
            }
          }}
        />
        {filters.query && (
          <Button
            variant="ghost"
            size="icon-sm"
            className="size-6"
            aria-label="Clear"
            title="Clear"
            onClick={() => onFilters({ ...filters, query: '' })}
          >
            <X className="size-3.5" />
          </Button>
        )}
      </div>
      <Segmented<LevelFilter>
        size="sm"
        value={filters.level}
        onChange={(level) => onFilters({ ...filters, level })}
        options={(['all', 'a', 'b', 'c'] as const).map((value) => ({ value, label: LEVEL_LABELS[value] }))}
      />
      <Segmented<StatusFilter>
        size="sm"
        value={filters.status}
        onChange={(status) => onFilters({ ...filters, status })}
        options={[
          { value: 'all', label: 'All' },
          { value: 'new', label: `New ${counts.new}` },
          { value: 'learning', label: `Learning ${counts.learning}` },
          { value: 'known', label: `Known ${counts.known}` },
        ]}
      />
      <span className="ml-auto text-xs tabular-nums text-fg-muted">
        {filters_set(filters) ? `${shown} of ${counts.total}` : plural(counts.total, 'pattern')}
      </span>
    </div>
  );
}

function EmptyNotebook({ lang }: { lang: string }) {
  const lens_over_screen = UiState((s) => s.lensOverScreen);
  const steps = [
    { title: 'Tap a word', body: 'Open the Lens over a game and tap any word on screen.' },
    {
      title: (
        <>
          Press <Kbd>↑</Kbd>
        </>
      ),
      body: 'Jump up to its sentence for a full breakdown — translation, tokens and grammar.',
    },
    { title: 'It lands here', body: 'Each pattern is saved with your example. Mark it learning or known as you go.' },
  ];
  return (
    <Card className="px-8 py-10">
      <div className="mx-auto max-w-xl text-center">
        <div className="mx-auto mb-3 grid size-12 place-items-center rounded-2xl bg-accent-soft text-accent">
          <BookOpen className="size-5" />
        </div>
        <h2 className="font-display text-2xl font-bold">
          Grammar finds you <span className="text-accent">while you play</span>
        </h2>
        <p className="mt-2 text-sm text-fg-muted">
          Grammar points appear here when you break down sentences in the Lens. Talvenix files every pattern it
          explains, together with the exact {language_of(lang).name} line you met it in.
        </p>
      </div>
      <ol className="mx-auto mt-7 grid max-w-3xl gap-3 sm:grid-cols-3">
        {steps.map((s, i) => (
          <li key={i} className="rounded-ctl border border-line bg-surface-2 p-4">
            <div className="mb-1 flex items-center gap-2 text-sm font-semibold">
              <span className="grid size-6 place-items-center rounded-full bg-accent-soft text-xs text-accent">
                {i + 1}
              </span>
              {s.title}
            </div>
            <p className="text-xs text-fg-muted">{s.body}</p>
          </li>
        ))}
      </ol>
      <div className="mt-7 flex justify-center gap-2">
        <Button variant="primary" icon={<Eye className="size-4" />} onClick={() => void lens_over_screen()}>
          Open Lens
        </Button>
        <Button icon={<Sparkles className="size-4" />} onClick={() => void open_sample_scene(lang)}>
          Try a sample scene
        </Button>
      </div>
    </Card>
  );
}

// ---- Cards ----

function Marked({ text, needles, lang }: { text: string; needles: string[]; lang: string }) {
  const pieces = useMemo(() => mark_terms(text, needles, { boundary: boundary_for(lang) }), [text, needles, lang]);
  return (
    <span lang={lang}>
      {pieces.map((p, i) =>
        p.mark === undefined ? (
          <span key={i}>{p.text}</span>
        ) : (
          <mark key={i} className="rounded bg-accent-soft px-0.5 font-semibold text-fg">
            {p.text}
          </mark>
        ),
      )}
    </span>
  );
}

function PointCard({ point, onOpen }: { point: GrammarPoint; onOpen(): void }) {
  const needles = useMemo(() => pattern_needles(point.pattern), [point.pattern]);
  const example = point.examples.find((e) => typeof e?.text === 'string' && e.text.trim() !== '');
  const big = uses_ideographs(point.lang);
  return (
    <Card
      role="button"
      tabIndex={0}
      data-point={point.id}
      className="flex flex-col gap-2 p-4 outline-none transition hover:bg-surface focus-visible:ring-2 focus-visible:ring-ring"
      onClick={onOpen}
      onKeyDown={(e) => {
        if (e.target !== e.currentTarget || (e.key !== 'Enter' && e.key !== ' ')) return;
        e.preventDefault();
        onOpen();
      }}
    >
      <div className="flex items-start gap-2">
        <div
          lang={point.lang}
          className={cn('min-w-0 flex-1 font-semibold leading-snug', big ? 'text-[22px]' : 'text-[17px]')}
        >
          {point.pattern}
        </div>
        {point.level && <Badge tone="outline">{point.level}</Badge>}
      </div>
      {point.name && <div className="text-sm text-fg-muted">{point.name}</div>}
      <div className="line-clamp-3 text-sm">
        {example ? (
          <>
            <Marked text={example.text} needles={needles} lang={point.lang} />
            {example.source && <span className="text-xs text-fg-subtle"> — {example.source}</span>}
          </>
        ) : point.explanation ? (
          <span className="text-fg-muted">{plain_explanation(point.explanation)}</span>
        ) : (
          <span className="text-fg-subtle">No example saved yet.</span>
        )}
      </div>
      <div className="mt-auto flex items-center gap-2 pt-1 text-xs text-fg-subtle">
        <StatusBadge status={status_of(point.status)} />
        {is_full_lesson(point.explanation) && <Badge tone="accent">Full lesson saved</Badge>}
        <span className="ml-auto">seen ×{point.seen}</span>
      </div>
    </Card>
  );
}

// ---- Drawer ----

function PointDrawer({
  point,
  list,
  onGo,
  onClose,
}: {
  point: GrammarPoint;
  list: GrammarPoint[];
  onGo(id: string): void;
  onClose(): void;
}) {
  const index = list.findIndex((p) => p.id === point.id);
  const prev = index > 0 ? list[index - 1] : null;
  const next = index >= 0 && index < list.length - 1 ? list[index + 1] : null;
  const lesson = GrammarLessons((s) => s[point.id]);
  const [status, set_status] = useState<GrammarStatus>(status_of(point.status));
  const [deleting, set_deleting] = useState(false);
  const needles = useMemo(() => pattern_needles(point.pattern), [point.pattern]);

  // The status follows the stored point, not each new object of it.
  useEffect(() => set_status(status_of(point.status)), [point.id, point.status]);

  // A moment on a point before its lesson is written, so paging through asks nothing.
  useEffect(() => {
    const timer = setTimeout(() => {
      const state = GrammarLessons.getState()[point.id];
      if (is_full_lesson(point.explanation) || (state && state.status !== 'error')) return;
      void stream_grammar_lesson(point);
    }, LESSON_DELAY_MS);
    return () => clearTimeout(timer);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- a lesson is asked once per point shown
  }, [point.id]);

  // The drawer's own keys: it is a dialog itself, so keys inside it are its own.
  const drawer = useRef<HTMLDivElement>(null);
  usePageKeys(
    (e) => {
      if (e.altKey || e.ctrlKey || e.metaKey || e.shiftKey) return false;
      const to = e.key === 'ArrowLeft' ? prev : e.key === 'ArrowRight' ? next : null;
      if (to) onGo(to.id);
      return to !== null;
    },
    { own: drawer },
  );

  const choose = async (value: GrammarStatus) => {
    if (value === status) return;
    const before = status;
    set_status(value);
    try {
      await update_grammar_point(point.id, { status: value });
    } catch (error) {
      set_status(before);
      toast.error("Couldn't update the status", { description: error_message(error) });
    }
  };

  const remove = async () => {
    try {
      await delete_grammar_point(point.id);
      set_deleting(false);
      onClose();
      toast.success('Grammar point deleted');
    } catch (error) {
      toast.error("Couldn't delete", { description: error_message(error) });
    }
  };

  const stored = point.explanation?.trim() ?? '';
  const full = is_full_lesson(stored);
  const streaming = lesson?.status === 'streaming';
  const lesson_text =
    lesson?.status === 'streaming' || lesson?.status === 'done' ? lesson.text : full ? stored : (lesson?.text ?? '');
  const examples = point.examples.filter((e) => typeof e?.text === 'string' && e.text.trim() !== '');

  return (
    <div ref={drawer} className="flex h-full flex-col">
      <div className="flex items-center gap-2 border-b border-line px-5 py-3">
        <span className="text-xs font-semibold uppercase tracking-wide text-fg-subtle">Grammar point</span>
        <div className="ml-auto flex items-center gap-1">
          {list.length > 1 && index >= 0 && (
            <>
              <Button
                variant="ghost"
                size="icon-sm"
                title="Previous (←)"
                aria-label="Previous (←)"
                disabled={!prev}
                onClick={() => prev && onGo(prev.id)}
              >
                <ChevronLeft className="size-4" />
              </Button>
              <span className="text-xs tabular-nums text-fg-muted">
                {index + 1} / {list.length}
              </span>
              <Button
                variant="ghost"
                size="icon-sm"
                title="Next (→)"
                aria-label="Next (→)"
                disabled={!next}
                onClick={() => next && onGo(next.id)}
              >
                <ChevronRight className="size-4" />
              </Button>
            </>
          )}
          <Button variant="ghost" size="icon-sm" title="Close (Esc)" aria-label="Close (Esc)" onClick={onClose}>
            <X className="size-4" />
          </Button>
        </div>
      </div>

      <div className="min-h-0 flex-1 overflow-y-auto px-6 py-5">
        <div
          lang={point.lang}
          className={cn(
            'font-display font-bold leading-tight',
            uses_ideographs(point.lang) ? 'text-[30px]' : 'text-[26px]',
          )}
        >
          {point.pattern}
        </div>
        {point.name && <div className="mt-1 text-[15px] text-fg-muted">{point.name}</div>}
        <div className="mt-2 flex flex-wrap items-center gap-2 text-xs text-fg-muted">
          {point.level && <Badge tone="outline">{point.level}</Badge>}
          <span>seen {point.seen}×</span>
          <span>·</span>
          <span>first met {time_ago(point.createdAt)}</span>
        </div>

        <div
          className="mt-4 inline-flex gap-1 rounded-ctl border border-line bg-surface-2 p-1"
          role="group"
          aria-label="Status"
        >
          {STATUS_CHOICES.map((c) => (
            <button
              key={c.value}
              type="button"
              title={c.hint}
              aria-pressed={status === c.value}
              className={cn(
                'rounded-[10px] px-3 py-1.5 text-left text-[13px] font-medium transition',
                status === c.value ? 'bg-surface text-fg shadow-sm' : 'text-fg-muted hover:text-fg',
              )}
              onClick={() => void choose(c.value)}
            >
              {c.label}
              <span className="block text-[11px] font-normal text-fg-subtle">{c.hint}</span>
            </button>
          ))}
        </div>

        <section className="mt-6">
          <div className="mb-2 flex items-center gap-2">
            <h3 className="text-sm font-semibold">Lesson</h3>
            <Button
              variant="ghost"
              size="xs"
              className="ml-auto"
              disabled={streaming}
              onClick={() => void stream_grammar_lesson(point, true)}
            >
              {streaming ? 'Writing…' : 'Regenerate'}
            </Button>
          </div>
          {lesson?.status === 'error' ? (
            <div>
              {lesson_text ? (
                <MarkdownView text={lesson_text} />
              ) : (
                stored && <p className="text-sm text-fg-muted">{stored}</p>
              )}
              {!lesson_text && !stored && <p className="text-sm text-fg-subtle">No lesson yet.</p>}
              <div className="mt-3 flex items-center gap-3 rounded-ctl border border-danger/30 p-3">
                <p className="flex-1 text-sm text-danger">{lesson.error || 'Something went wrong'}</p>
                <Button size="xs" onClick={() => void stream_grammar_lesson(point, true)}>
                  Retry
                </Button>
              </div>
            </div>
          ) : lesson_text ? (
            <MarkdownView text={lesson_text} />
          ) : (
            <div className="space-y-2">
              {stored && <p className="text-sm text-fg-muted">{stored}</p>}
              <div className="flex items-center gap-2 text-xs text-fg-subtle">
                <Sparkles className="size-3.5" /> Writing a full lesson
              </div>
              <Skeleton className="w-5/6" />
              <Skeleton className="w-2/3" />
              <Skeleton className="w-3/4" />
            </div>
          )}
        </section>

        <section className="mt-6">
          <h3 className="mb-2 text-sm font-semibold">
            {examples.length > 0 ? `Met in your games · ${examples.length}` : 'Examples'}
          </h3>
          {examples.length === 0 ? (
            <p className="text-sm text-fg-subtle">
              Break down more sentences in the Lens and examples will collect here.
            </p>
          ) : (
            <ul className="space-y-2">
              {examples.map((e, i) => (
                <li key={i} className="flex items-start gap-2 rounded-ctl border border-line bg-surface-2 px-3 py-2.5">
                  <div className="min-w-0 flex-1">
                    <div className="selectable text-[15px]">
                      <Marked text={e.text} needles={needles} lang={point.lang} />
                    </div>
                    {e.translation && <div className="mt-0.5 text-sm text-fg-muted">{e.translation}</div>}
                    {e.source && <div className="mt-0.5 text-xs text-fg-subtle">{e.source}</div>}
                  </div>
                  <ListenButton text={e.text} lang={point.lang} size="sm" />
                </li>
              ))}
            </ul>
          )}
        </section>
      </div>

      <div className="flex items-center gap-2 border-t border-line px-5 py-3">
        <Button variant="ghost" size="sm" icon={<Trash2 className="size-4" />} onClick={() => set_deleting(true)}>
          Delete
        </Button>
        <span className="ml-auto text-xs text-fg-subtle">
          {plural(point.examples.length, 'example')} · updated {time_ago(point.updatedAt)}
        </span>
      </div>
      <Dialog
        open={deleting}
        onOpenChange={set_deleting}
        title="Delete this grammar point and its examples?"
        footer={
          <>
            <Button variant="ghost" onClick={() => set_deleting(false)}>
              Cancel
            </Button>
            <Button variant="danger" onClick={() => void remove()}>
              Delete
            </Button>
          </>
        }
      />
    </div>
  );
}
