// The deck's words: the toolbar (search, status, sort), the table with its select boxes, and the row
// at the end that loads more as it comes near.
import { ArrowDownUp, Check, Plus, Search, SearchX, X } from 'lucide-react';
import { DropdownMenu } from 'radix-ui';
import { forwardRef, memo, useEffect, useRef, useState, type KeyboardEvent } from 'react';
import type { Item } from '../../../engine/items';
import { Checkbox } from '../../../ui/controls';
import { Button, EmptyState, Input, Kbd, Segmented, Skeleton, cn } from '../../../ui/kit';
import { ListenButton, ReadingText, StatusBadge } from '../../../ui/learning';
import { after_paint } from '../../../lib/pacing';
import { time_ago } from '../../../ui/utils';
import { SORT_LABELS, type DeckSort, type StatusFilter } from './deck_page';

const FULL_DATE = new Intl.DateTimeFormat('en-US', { dateStyle: 'full', timeStyle: 'short' });
const COLUMNS =
  'grid grid-cols-[28px_minmax(0,1.1fr)_minmax(0,1.6fr)_110px_minmax(0,0.8fr)_84px] items-center gap-3 px-4';
/** Start loading the next rows this far before the end of the list scrolls into view. */
const LOAD_AHEAD_PX = 600;
/** Rows of a first listing drawn at once: a tall window's worth; the rest follow as many a frame. */
const FIRST_ROWS = 30;

export interface StatusCounts {
  all: number;
  learning: number;
  known: number;
  new: number;
}

export const DeckSearch = forwardRef<HTMLInputElement, { value: string; onChange: (text: string) => void }>(
  function DeckSearch({ value, onChange }, ref) {
    const on_key = (e: KeyboardEvent<HTMLInputElement>) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      e.stopPropagation();
      if (value) onChange('');
      else e.currentTarget.blur();
    };
    return (
      <Input
        ref={ref}
        className="min-w-[220px] flex-1"
        icon={<Search className="size-4" />}
        placeholder="Search this deck…"
        aria-label="Search this deck"
        value={value}
        onChange={(e) => onChange(e.target.value)}
        onKeyDown={on_key}
        trailing={
          value ? (
            <button
              type="button"
              aria-label="Clear search"
              onClick={() => onChange('')}
              className="grid size-6 place-items-center rounded-md text-fg-subtle hover:bg-surface-3 hover:text-fg"
            >
              <X className="size-3.5" />
            </button>
          ) : (
            <Kbd>/</Kbd>
          )
        }
      />
    );
  },
);

export function SortMenu({ sort, onSort }: { sort: DeckSort; onSort: (sort: DeckSort) => void }) {
  return (
    <DropdownMenu.Root>
      <DropdownMenu.Trigger asChild>
        <Button variant="secondary" icon={<ArrowDownUp className="size-4" />}>
          {SORT_LABELS[sort]}
        </Button>
      </DropdownMenu.Trigger>
      <DropdownMenu.Portal>
        <DropdownMenu.Content
          sideOffset={6}
          align="end"
          className="anim-fade raised z-50 min-w-44 rounded-ctl bg-surface p-1 text-sm"
        >
          <DropdownMenu.Label className="px-2 py-1 text-[11px] font-semibold uppercase text-fg-subtle">
            Sort by
          </DropdownMenu.Label>
          <DropdownMenu.RadioGroup value={sort} onValueChange={(value) => onSort(value as DeckSort)}>
            {(Object.keys(SORT_LABELS) as DeckSort[]).map((value) => (
              <DropdownMenu.RadioItem
                key={value}
                value={value}
                className="flex cursor-default items-center gap-2 rounded-[10px] px-2 py-1.5 outline-none data-[highlighted]:bg-surface-3"
              >
                <span className="grid size-4 place-items-center">
                  <DropdownMenu.ItemIndicator>
                    <Check className="size-3.5" />
                  </DropdownMenu.ItemIndicator>
                </span>
                {SORT_LABELS[value]}
              </DropdownMenu.RadioItem>
            ))}
          </DropdownMenu.RadioGroup>
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
}

export function StatusControl({
  value,
  counts,
  onChange,
}: {
  value: StatusFilter;
  counts: StatusCounts | undefined;
  onChange: (value: StatusFilter) => void;
}) {
  const option = (v: StatusFilter, label: string) => ({
    value: v,
    label: (
      <>
        {label} <span className="tabular-nums text-fg-muted">{counts ? counts[v] : '–'}</span>
      </>
    ),
  });
  return (
    <Segmented
      value={value}
      onChange={onChange}
      options={[option('all', 'All'), option('learning', 'Learning'), option('known', 'Known'), option('new', 'New')]}
    />
  );
}

/** Moves the focus to the next or previous row of the same table. */
function focus_sibling(row: HTMLElement, step: 1 | -1) {
  const rows = [...(row.parentElement?.querySelectorAll<HTMLElement>('[data-deck-row]') ?? [])];
  rows[rows.indexOf(row) + step]?.focus();
}

/** One word of the table; drawn again only when its item, its selection or the select boxes' showing change. */
export const DeckWordRow = memo(function DeckWordRow({
  item,
  selected,
  showCheck,
  onToggle,
  onOpen,
}: {
  item: Item;
  selected: boolean;
  showCheck: boolean;
  onToggle: (id: string, on: boolean) => void;
  onOpen: (id: string) => void;
}) {
  const open = () => onOpen(item.id);
  const toggle = (on: boolean) => onToggle(item.id, on);
  // Keys act only on the row itself, never on its select box or listen button.
  const on_key = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.target !== e.currentTarget) return;
    if (e.key === 'Enter') open();
    else if (e.key === ' ') toggle(!selected);
    else if (e.key === 'ArrowDown') focus_sibling(e.currentTarget, 1);
    else if (e.key === 'ArrowUp') focus_sibling(e.currentTarget, -1);
    else return;
    e.preventDefault();
  };
  return (
    <div
      role="row"
      tabIndex={0}
      data-deck-row
      data-testid="deck-row"
      data-item={item.id}
      aria-selected={selected}
      aria-label={item.term}
      onClick={open}
      onKeyDown={on_key}
      className={cn(
        COLUMNS,
        'group h-14 cursor-pointer border-b border-line/60 outline-none transition-colors last:border-b-0 hover:bg-surface-2/70 focus-visible:bg-surface-2 focus-visible:ring-2 focus-visible:ring-inset focus-visible:ring-ring',
        selected && 'bg-accent-soft/40',
      )}
      style={{ contentVisibility: 'auto', containIntrinsicSize: 'auto 56px' }}
    >
      <div role="cell">
        <Checkbox
          checked={selected}
          onChange={toggle}
          label={`Select ${item.term}`}
          className={cn(
            !showCheck && 'opacity-0 focus-visible:opacity-100 group-hover:opacity-100 group-focus-visible:opacity-100',
          )}
        />
      </div>
      <div role="cell" className="flex min-w-0 items-center gap-1.5">
        <ReadingText
          text={item.term}
          reading={item.reading}
          lang={item.lang}
          className="truncate pt-1 text-[15px] font-semibold leading-tight"
        />
        <ListenButton
          text={item.term}
          lang={item.lang}
          size="sm"
          className="opacity-0 focus-visible:opacity-100 group-hover:opacity-100"
        />
      </div>
      <div role="cell" className="min-w-0">
        <p className={cn('truncate text-sm', item.meaning ? 'text-fg' : 'text-fg-subtle')}>{item.meaning || '—'}</p>
        {item.pos && <p className="truncate text-xs text-fg-subtle">{item.pos}</p>}
      </div>
      <div role="cell">
        <StatusBadge status={item.status} />
      </div>
      <div role="cell" className="truncate text-xs text-fg-muted">
        {item.source || '—'}
      </div>
      <div role="cell" className="text-right text-xs text-fg-subtle" title={FULL_DATE.format(new Date(item.createdAt))}>
        {time_ago(item.createdAt)}
      </div>
    </div>
  );
});

/** The nearest ancestor that scrolls: the page frame. */
function scrolling_parent(node: HTMLElement): HTMLElement | null {
  for (let at = node.parentElement; at; at = at.parentElement) {
    const overflow = getComputedStyle(at).overflowY;
    if (overflow === 'auto' || overflow === 'scroll') return at;
  }
  return null;
}

/** The last row: asks for more rows whenever it is within reach of the bottom of the page. */
function MoreRows({ loaded, onMore }: { loaded: number; onMore: () => void }) {
  const ref = useRef<HTMLDivElement>(null);
  const more_ref = useRef(onMore);
  more_ref.current = onMore;
  // A new observer for every batch: it reports at once, so a row still in reach asks again.
  useEffect(() => {
    const node = ref.current;
    if (!node) return;
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((e) => e.isIntersecting)) more_ref.current();
      },
      { root: scrolling_parent(node), rootMargin: `0px 0px ${LOAD_AHEAD_PX}px 0px` },
    );
    observer.observe(node);
    return () => observer.disconnect();
  }, [loaded]);
  return (
    <div
      ref={ref}
      role="row"
      data-testid="deck-more"
      className="flex h-14 items-center justify-center text-sm text-fg-muted"
    >
      Loading more words…
    </div>
  );
}

export function RowSkeletons() {
  return (
    <div role="rowgroup" aria-busy="true" data-testid="deck-rows-loading">
      {Array.from({ length: 8 }, (_, i) => (
        <div key={i} className={cn(COLUMNS, 'h-14 border-b border-line/60 last:border-b-0')}>
          <Skeleton className="size-[18px] rounded-[6px]" />
          <Skeleton className="h-4 w-24" />
          <Skeleton className="h-3 w-3/4" />
          <Skeleton className="h-5 w-16 rounded-full" />
          <Skeleton className="h-3 w-20" />
          <Skeleton className="ml-auto h-3 w-10" />
        </div>
      ))}
    </div>
  );
}

/**
 * The rows to draw: the first listing a screenful first, so the page shows its words without waiting
 * for hundreds of rows to be drawn, then another screenful each frame until all are drawn, and all of
 * them from then on.
 */
function useScreenfulFirst(rows: readonly Item[] | undefined): readonly Item[] | undefined {
  // Rows of the first listing drawn so far; null once it has been drawn whole.
  const [count, set_count] = useState<number | null>(FIRST_ROWS);
  const total = rows?.length ?? 0;
  const partial = count !== null && total > count;
  useEffect(() => {
    if (!partial) return;
    let live = true;
    void after_paint().then(
      () => live && set_count((n) => (n === null || n + FIRST_ROWS >= total ? null : n + FIRST_ROWS)),
    );
    return () => {
      live = false;
    };
  }, [partial, count, total]);
  return partial && rows && count !== null ? rows.slice(0, count) : rows;
}

export function WordsTable({
  rows,
  hasMore,
  read,
  selection,
  headerCheck,
  search,
  onHeaderCheck,
  onToggle,
  onOpen,
  onMore,
  tableRef,
}: {
  rows: readonly Item[] | undefined;
  /** Whether more rows match than have been read. */
  hasMore: boolean;
  /** How many matching rows have been read so far. */
  read: number;
  selection: ReadonlySet<string>;
  headerCheck: boolean | 'mixed';
  search: string;
  onHeaderCheck: () => void;
  onToggle: (id: string, on: boolean) => void;
  onOpen: (id: string) => void;
  onMore: () => void;
  tableRef: React.Ref<HTMLDivElement>;
}) {
  const drawn = useScreenfulFirst(rows);
  return (
    <div
      ref={tableRef}
      tabIndex={-1}
      role="table"
      aria-label="Words"
      className="raised rounded-card bg-surface/90 outline-none"
    >
      <div
        role="row"
        className={cn(
          COLUMNS,
          'sticky top-0 z-20 h-10 rounded-t-card border-b border-line bg-surface text-[11.5px] font-semibold uppercase tracking-wider text-fg-muted',
        )}
      >
        <div role="columnheader">
          <Checkbox checked={headerCheck} onChange={onHeaderCheck} label="Select all loaded words" />
        </div>
        <div role="columnheader">Word</div>
        <div role="columnheader">Meaning</div>
        <div role="columnheader">Status</div>
        <div role="columnheader">Source</div>
        <div role="columnheader" className="text-right">
          Added
        </div>
      </div>
      {rows === undefined ? (
        <RowSkeletons />
      ) : rows.length === 0 ? (
        <EmptyState
          icon={<SearchX className="size-5" />}
          title="No words match"
          body={search.trim() ? `Nothing in this deck matches “${search}”.` : 'No words with this status yet.'}
        />
      ) : (
        <div role="rowgroup">
          {(drawn ?? rows).map((item) => (
            <DeckWordRow
              key={item.id}
              item={item}
              selected={selection.has(item.id)}
              showCheck={selection.size > 0}
              onToggle={onToggle}
              onOpen={onOpen}
            />
          ))}
          {hasMore && drawn === rows && <MoreRows loaded={read} onMore={onMore} />}
        </div>
      )}
    </div>
  );
}

export function EmptyDeck({ onAdd }: { onAdd: () => void }) {
  return (
    <div className="raised rounded-card bg-surface/90">
      <EmptyState
        icon={<Plus className="size-5" />}
        title="This deck is empty"
        body="Add words from your library to start studying it — reviews and learning paths follow the deck."
        action={
          <Button variant="primary" icon={<Plus className="size-4" />} onClick={onAdd}>
            Add words
          </Button>
        }
      />
    </div>
  );
}
