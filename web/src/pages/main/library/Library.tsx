// The library: every saved word of the target language with status tiles, filters, two views, paging
// and actions on a selection. Its state lasts while the page is shown.
import { ArrowDownUp, BookMarked, ChevronDown, Gamepad2, LayoutGrid, List, Plus, Search, SearchX } from 'lucide-react';
import { useState } from 'react';
import { useLiveQuery } from '../../../db';
import { add_to_deck, list_decks, type DeckInfo } from '../../../engine/decks';
import { count_items, delete_items, list_items, set_item_status, sources, status_counts } from '../../../engine/items';
import { useSettings } from '../../../stores/settings';
import { UiState } from '../ui_state';
import { Button, Card, EmptyState, Input, Menu, Segmented, Skeleton, Tip, cn, toast } from '../../../ui/kit';
import { Page, PageHeader } from '../../../ui/page';
import { AddWordDialog } from './AddWordDialog';
import { BulkBar } from './BulkBar';
import { ItemCard, ItemRow } from './ItemViews';
import {
  FIRST_ROWS,
  MORE_ROWS,
  is_narrowed,
  library_filter,
  loaded_selection,
  type KindFilter,
  type LibrarySort,
  type StatusFilter,
} from './library';

const SORT_LABELS: Record<LibrarySort, string> = {
  recent: 'Newest first',
  oldest: 'Oldest first',
  alpha: 'A → Z',
  status: 'By status',
};

const KINDS: { value: KindFilter; label: string }[] = [
  { value: 'all', label: 'All' },
  { value: 'word', label: 'Words' },
  { value: 'phrase', label: 'Phrases' },
  { value: 'sentence', label: 'Sentences' },
];

const log_failure = (what: string) => (error: unknown) => console.warn(what, error);

export default function Library() {
  const lang = useSettings((m) => m.s.targetLang);
  const open_item = UiState((s) => s.openItem);
  const [search, set_search] = useState('');
  const [status, set_status] = useState<StatusFilter>('all');
  const [kind, set_kind] = useState<KindFilter>('all');
  const [source, set_source] = useState('');
  const [sort, set_sort] = useState<LibrarySort>('recent');
  const [view, set_view] = useState<'list' | 'cards'>('list');
  const [selection, set_selection] = useState<ReadonlySet<string>>(new Set());
  const [limit, set_limit] = useState(FIRST_ROWS);
  const [adding, set_adding] = useState(false);

  const filters = { lang, search, status, kind, source };
  const filter = library_filter(filters);
  const list = useLiveQuery(
    async () => {
      const [items, total] = await Promise.all([list_items(filter, sort, limit), count_items(filter)]);
      return { items, total };
    },
    [lang, search, status, kind, source, sort, limit],
    ['items'],
  );
  const side = useLiveQuery(
    async () => {
      const [counts, by_source, decks] = await Promise.all([status_counts(lang), sources(lang), list_decks(lang)]);
      return { counts, sources: by_source, decks };
    },
    [lang],
    ['items', 'decks'],
  );

  const rows = list.data?.items ?? [];
  const total = list.data?.total ?? 0;
  const counts = side.data?.counts;
  const decks = side.data?.decks ?? [];
  const source_list = side.data?.sources ?? [];

  const toggle = (id: string, on: boolean) =>
    set_selection((current) => {
      const next = new Set(current);
      if (on) next.add(id);
      else next.delete(id);
      return next;
    });
  const clear = () => set_selection(new Set());

  const change_status = async (to: 'learning' | 'known') => {
    const targets = loaded_selection(rows, selection);
    const results = await Promise.allSettled(targets.map((item) => set_item_status(item, to)));
    const failed = results.find((r) => r.status === 'rejected');
    if (failed) log_failure('bulk status change failed')((failed as PromiseRejectedResult).reason);
    else clear();
  };
  const file_into = (deck: DeckInfo) => {
    const ids = [...selection];
    add_to_deck(deck.id, ids).then(() => {
      toast.success(`Added ${ids.length} to ${deck.name}`);
      clear();
    }, log_failure('adding to a deck failed'));
  };
  const delete_selected = () => {
    delete_items([...selection]).then(clear, log_failure('deleting words failed'));
  };

  const tiles: { value: StatusFilter; label: string; count: number | undefined }[] = [
    {
      value: 'all',
      label: 'All words',
      count: counts && counts.new + counts.learning + counts.known + counts.ignored,
    },
    { value: 'learning', label: 'Learning', count: counts?.learning },
    { value: 'known', label: 'Known', count: counts?.known },
    { value: 'ignored', label: 'Ignored', count: counts?.ignored },
  ];

  const add_button = (
    <Button variant="primary" icon={<Plus className="size-4" />} onClick={() => set_adding(true)}>
      Add word
    </Button>
  );

  return (
    <Page wide>
      <PageHeader title="Library" subtitle="Every word you've met — with the moment you met it." actions={add_button} />

      <div className="mb-5 grid grid-cols-2 gap-3 md:grid-cols-4" data-testid="library-tiles">
        {tiles.map((tile) => (
          <button
            key={tile.value}
            type="button"
            aria-pressed={status === tile.value}
            onClick={() => set_status(tile.value)}
            // The chosen tile is marked inside its edge, so the focus ring around it still shows.
            className="raised relative rounded-card bg-surface/90 px-4 py-3 text-left transition hover:bg-surface focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-fg"
          >
            {status === tile.value && (
              <span aria-hidden className="pointer-events-none absolute inset-0 rounded-card border-2 border-accent" />
            )}
            <div className="text-xs font-semibold text-fg-muted">{tile.label}</div>
            <div className="mt-1 font-display text-2xl font-bold tabular-nums" data-testid={`tile-${tile.value}`}>
              {tile.count ?? '–'}
            </div>
          </button>
        ))}
      </div>

      <div className="mb-4 flex flex-wrap items-center gap-2">
        {/* A row of its own: beside the filters it had too little room at the window's default size. */}
        <Input
          className="w-full"
          icon={<Search className="size-4" />}
          placeholder="Search words, meanings, sentences…"
          aria-label="Search words, meanings, sentences…"
          value={search}
          onChange={(e) => set_search(e.target.value)}
        />
        <Segmented options={KINDS} value={kind} onChange={set_kind} />
        {source_list.length > 0 && (
          <Menu
            trigger={
              <Button variant="secondary" icon={<Gamepad2 className="size-4" />} className="max-w-64">
                <span className="truncate">{source || 'All games & sources'}</span>
                <ChevronDown className="size-3.5 text-fg-subtle" />
              </Button>
            }
            items={[
              { label: 'All games & sources', onSelect: () => set_source('') },
              ...source_list.map((s) => ({ label: `${s.source} (${s.n})`, onSelect: () => set_source(s.source) })),
            ]}
          />
        )}
        <Menu
          trigger={
            <Button
              variant="secondary"
              icon={<ArrowDownUp className="size-4" />}
              aria-label={`Sort: ${SORT_LABELS[sort]}`}
            >
              {SORT_LABELS[sort]}
            </Button>
          }
          items={(Object.keys(SORT_LABELS) as LibrarySort[]).map((value) => ({
            label: SORT_LABELS[value],
            onSelect: () => set_sort(value),
          }))}
        />
        <div className="ml-auto inline-flex rounded-ctl border border-line bg-surface-2 p-1">
          {(
            [
              ['list', 'List view', <List key="l" className="size-4" />],
              ['cards', 'Card view', <LayoutGrid key="c" className="size-4" />],
            ] as const
          ).map(([value, label, icon]) => (
            <Tip key={value} label={label}>
              <button
                type="button"
                aria-label={label}
                aria-pressed={view === value}
                onClick={() => set_view(value)}
                className={cn(
                  'grid h-8 w-9 place-items-center rounded-[10px] transition',
                  view === value ? 'bg-surface text-fg shadow-sm' : 'text-fg-muted hover:text-fg',
                )}
              >
                {icon}
              </button>
            </Tip>
          ))}
        </div>
      </div>

      {selection.size > 0 && (
        <BulkBar
          count={selection.size}
          decks={decks}
          onStatus={(to) => void change_status(to)}
          onAddToDeck={file_into}
          onDelete={delete_selected}
          onClear={clear}
        />
      )}

      {list.data === undefined ? (
        <Card className="overflow-hidden" aria-busy="true" data-testid="library-loading">
          {Array.from({ length: 6 }, (_, i) => (
            <div key={i} className="flex items-center gap-3 border-b border-line/60 px-4 py-3.5 last:border-b-0">
              <Skeleton className="h-10 w-16 rounded-lg" />
              <Skeleton className="h-4 w-32" />
              <Skeleton className="h-3 flex-1" />
              <Skeleton className="h-5 w-16 rounded-full" />
            </div>
          ))}
        </Card>
      ) : rows.length === 0 ? (
        <Card>
          {is_narrowed(filters) ? (
            <EmptyState
              icon={<SearchX className="size-5" />}
              title="Nothing matches"
              body="Try another search or filter."
              action={!search && <Button onClick={() => set_adding(true)}>Add a word</Button>}
            />
          ) : (
            <EmptyState
              icon={<BookMarked className="size-5" />}
              title="Your library is empty"
              body="Open the Lens in a game and press Save on any word — it lands here with its sentence and a snapshot of the moment."
              action={!search && <Button onClick={() => set_adding(true)}>Add a word</Button>}
            />
          )}
        </Card>
      ) : view === 'list' ? (
        <Card className="overflow-hidden" data-testid="library-list">
          {rows.map((item) => (
            <ItemRow
              key={item.id}
              item={item}
              selected={selection.has(item.id)}
              selecting={selection.size > 0}
              onToggle={(on) => toggle(item.id, on)}
              onOpen={() => open_item(item.id)}
            />
          ))}
        </Card>
      ) : (
        <div
          className="grid gap-4"
          style={{ gridTemplateColumns: 'repeat(auto-fill, minmax(230px, 1fr))' }}
          data-testid="library-cards"
        >
          {rows.map((item) => (
            <ItemCard key={item.id} item={item} onOpen={() => open_item(item.id)} />
          ))}
        </div>
      )}

      {total > rows.length && rows.length > 0 && (
        <div className="mt-5 flex justify-center">
          <Button variant="secondary" onClick={() => set_limit((l) => l + MORE_ROWS)}>
            Show more ({total - rows.length} left)
          </Button>
        </div>
      )}

      <AddWordDialog open={adding} onOpenChange={set_adding} lang={lang} />
    </Page>
  );
}
