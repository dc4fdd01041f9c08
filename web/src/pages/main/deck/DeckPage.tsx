// The page of one deck: its header, its words with search, status filter, sort, paging and selection,
// the bulk actions on a selection, and the deck's dialogs. Everything starts afresh for each deck id.
import { useCallback, useDeferredValue, useEffect, useRef, useState } from 'react';
import { useNavigate, useParams } from 'react-router';
import { send_deck_to_anki } from '../../../anki/export';
import { error_message } from '../../../bridge';
import { useLiveQuery } from '../../../db';
import {
  DEFAULT_DECK_ICON,
  add_to_deck,
  get_deck,
  list_decks,
  remove_from_deck,
  update_deck,
  type DeckInfo,
} from '../../../engine/decks';
import {
  count_items,
  item_keys,
  item_statuses,
  items_by_keys,
  list_items,
  set_status_many,
} from '../../../engine/items';
import { review_counts } from '../../../engine/srs';
import { export_deck_csv, export_file_name } from '../../../export/csv';
import { useSettings } from '../../../stores/settings';
import { UiState } from '../ui_state';
import { usePageKeys } from '../page_keys';
import { Button, EmptyState, Skeleton, toast } from '../../../ui/kit';
import { Page } from '../../../ui/page';
import { DeckFormDialog } from '../decks/visuals';
import type { DeckFormValues } from '../decks/deck_rules';
import { AddWordsDialog } from './AddWordsDialog';
import { BackLink, DeckHeader } from './DeckHeader';
import { DeleteDeckDialog } from './DeleteDeckDialog';
import { SelectionBar } from './SelectionBar';
import { DeckSearch, EmptyDeck, SortMenu, StatusControl, WordsTable, type StatusCounts } from './WordsTable';
import {
  EVERY_ROW,
  deck_lang,
  effective_sort,
  header_check,
  offers_select_all,
  selected_statuses,
  word_filter,
  words,
  type DeckSort,
  type StatusFilter,
} from './deck_page';
import { has_more, useListing } from './listing';

const TAGS = ['decks', 'items', 'cards'] as const;

/** The route: a new page, with new state, whenever the id changes. */
export default function DeckRoute() {
  const { id = '' } = useParams();
  return <DeckPage key={id} id={id} />;
}

/** Opens a dialog from a menu entry once the menu has closed and handed the focus back. */
const after_menu = (open: () => void) => () => void setTimeout(open, 0);

function DeckPage({ id }: { id: string }) {
  const navigate = useNavigate();
  const target = useSettings((m) => m.s.targetLang);
  const open_item = UiState((s) => s.openItem);

  const [status, set_status] = useState<StatusFilter>('all');
  const [search, set_search] = useState('');
  const deferred_search = useDeferredValue(search);
  const [chosen_sort, set_chosen_sort] = useState<DeckSort | null>(null);
  const [selection, set_selection] = useState<ReadonlySet<string>>(new Set());
  const [busy, set_busy] = useState(false);
  const [editing, set_editing] = useState(false);
  const [adding, set_adding] = useState(false);
  const [deleting, set_deleting] = useState(false);
  const [with_words, set_with_words] = useState(false);
  const search_ref = useRef<HTMLInputElement>(null);
  const table_ref = useRef<HTMLDivElement>(null);
  const refocus_ref = useRef(false);

  // The bar that held the focus goes away with the selection after a bulk action: the table takes it.
  useEffect(() => {
    if (!refocus_ref.current || selection.size > 0) return;
    refocus_ref.current = false;
    if (!document.activeElement || document.activeElement === document.body) table_ref.current?.focus();
  }, [selection]);

  const deck_read = useLiveQuery(async () => (await get_deck(id)) ?? null, [id], [...TAGS]);
  const deck = deck_read.data;
  const lang = deck ? deck_lang(deck, target) : target;

  const sort = effective_sort(deck?.kind ?? 'custom', chosen_sort);
  const filter = word_filter(id, status, deferred_search);
  // Appends read only the next rows; the listing starts again from its first page for each filter.
  // The database answers one query at a time: the side figures wait for the first rows.
  const { listing, more } = useListing(
    deck ? { keys: () => item_keys(filter, sort), rows: items_by_keys } : null,
    [id, deck !== undefined && deck !== null, status, deferred_search, sort],
    TAGS,
  );
  const rows_shown = listing !== undefined;
  const side = useLiveQuery(
    async () => {
      if (!deck || !rows_shown) return undefined;
      const of = (status?: 'learning' | 'known' | 'new') =>
        count_items(status ? { deckId: id, status } : { deckId: id });
      const [review, all, learning, known, fresh, decks] = await Promise.all([
        review_counts(lang, id),
        of(),
        of('learning'),
        of('known'),
        of('new'),
        list_decks(lang),
      ]);
      const counts: StatusCounts = { all, learning, known, new: fresh };
      return { ready: review.due + review.fresh, counts, others: decks.filter((d) => d.id !== id) };
    },
    [id, lang, deck !== undefined && deck !== null, rows_shown],
    [...TAGS],
  );

  const rows = listing?.rows;
  const total = listing?.keys.length ?? 0;

  // Any change of what is listed starts from the first rows with nothing selected.
  const refilter = () => set_selection(new Set());
  const change_status = (next: StatusFilter) => {
    set_status(next);
    refilter();
  };
  const change_search = (next: string) => {
    set_search(next);
    refilter();
  };
  const change_sort = (next: DeckSort) => {
    set_chosen_sort(next);
    refilter();
  };

  const loaded = rows ?? [];
  const select_loaded = () => set_selection(new Set(loaded.map((row) => row.id)));
  const clear = () => set_selection(new Set());
  // Stable, so that rows whose own props did not change are not drawn again.
  const toggle = useCallback(
    (item_id: string, on: boolean) =>
      set_selection((current) => {
        const next = new Set(current);
        if (on) next.add(item_id);
        else next.delete(item_id);
        return next;
      }),
    [],
  );

  usePageKeys((e) => {
    if (e.key === '/' && !e.ctrlKey && !e.metaKey && !e.altKey) search_ref.current?.focus();
    else if (e.key === 'Escape' && selection.size > 0) clear();
    else if ((e.key === 'a' || e.key === 'A') && (e.ctrlKey || e.metaKey) && !e.altKey) select_loaded();
    else return false;
    return true;
  });

  /** Runs one bulk action: busy while it runs, its failure title on an error, the selection kept then. */
  const bulk = async (failure: string, run: () => Promise<void>) => {
    if (busy) return;
    set_busy(true);
    try {
      await run();
      refocus_ref.current = true;
    } catch (error) {
      toast.error(failure, { description: error_message(error) });
    } finally {
      set_busy(false);
    }
  };

  const remark = (to: 'learning' | 'known') =>
    bulk("Couldn't update the words", async () => {
      const pairs = await selected_statuses(selection, loaded, item_statuses);
      const changed = await set_status_many(pairs, to);
      clear();
      if (changed > 0) toast.success(`Marked ${words(changed)} as ${to}`);
      else toast.success(`Already marked as ${to}`);
    });

  const remove = (current: DeckInfo) =>
    bulk("Couldn't remove the words", async () => {
      const ids = [...selection];
      await remove_from_deck(id, ids);
      clear();
      toast.success(`Removed ${words(ids.length)} from ${current.name}`, {
        description: "They're still in your library.",
        action: {
          label: 'Undo',
          onClick: () =>
            void add_to_deck(id, ids).catch((error) =>
              toast.error("Couldn't add to the deck", { description: error_message(error) }),
            ),
        },
      });
    });

  const move = (to: DeckInfo) =>
    bulk("Couldn't move the words", async () => {
      const ids = [...selection];
      // Added there before removed here: a failure between the two leaves the words in both decks.
      await add_to_deck(to.id, ids);
      await remove_from_deck(id, ids);
      clear();
      toast.success(`Moved ${words(ids.length)} to ${to.name}`, {
        action: { label: 'Open', onClick: () => navigate(`/decks/${encodeURIComponent(to.id)}`) },
      });
    });

  const select_all = () =>
    bulk("Couldn't select the words", async () => {
      const every = await list_items(filter, sort, EVERY_ROW);
      set_selection(new Set(every.map((item) => item.id)));
    });

  const save_edit = async (values: DeckFormValues) => {
    await update_deck(id, {
      name: values.name,
      description: values.description || null,
      icon: values.icon,
      color: values.color,
    });
    toast.success('Deck updated');
  };

  const export_csv = async (current: DeckInfo) => {
    try {
      const { rows: written, mode } = await export_deck_csv(current);
      if (mode === 'cancelled') return;
      toast.success(`Exported ${words(written)}`, { description: export_file_name(current.name, 'csv') });
    } catch (error) {
      toast.error('Export failed', { description: error_message(error) });
    }
  };

  if (deck === undefined) return <DeckSkeleton />;
  if (deck === null) {
    return (
      <Page wide>
        <div className="pt-16">
          <EmptyState
            title="This deck doesn't exist anymore"
            body="It may have been deleted from another window."
            action={
              <Button variant="primary" onClick={() => navigate('/decks')}>
                All decks
              </Button>
            }
          />
        </div>
      </Page>
    );
  }

  const every_loaded_selected = offers_select_all(loaded, selection, total);
  return (
    <Page wide>
      <BackLink />
      <DeckHeader
        deck={deck}
        ready={side.data?.ready}
        actions={{
          onStudy: () => navigate(`/review?deck=${encodeURIComponent(id)}`),
          onPath: () => navigate(`/paths?deck=${encodeURIComponent(id)}`),
          onEdit: after_menu(() => set_editing(true)),
          onAddWords: after_menu(() => set_adding(true)),
          onExport: () => void export_csv(deck),
          // The send reports through its own toast; the page does not wait for it.
          onSendToAnki: () => void send_deck_to_anki(deck),
          onDelete: after_menu(() => {
            set_with_words(false);
            set_deleting(true);
          }),
        }}
      />

      {deck.count === 0 ? (
        <EmptyDeck onAdd={() => set_adding(true)} />
      ) : (
        <>
          <div className="mb-3 flex flex-wrap items-center gap-2">
            <DeckSearch ref={search_ref} value={search} onChange={change_search} />
            <StatusControl value={status} counts={side.data?.counts} onChange={change_status} />
            <SortMenu sort={sort} onSort={change_sort} />
            <Button variant="secondary" onClick={() => set_adding(true)}>
              Add words
            </Button>
          </div>
          <WordsTable
            tableRef={table_ref}
            rows={rows}
            selection={selection}
            headerCheck={header_check(loaded, selection)}
            search={deferred_search}
            onHeaderCheck={() => (selection.size > 0 ? clear() : select_loaded())}
            onToggle={toggle}
            onOpen={open_item}
            hasMore={listing ? has_more(listing) : false}
            read={listing?.read ?? 0}
            onMore={more}
          />
        </>
      )}

      {selection.size > 0 && (
        <SelectionBar
          count={selection.size}
          selectAll={every_loaded_selected ? total : null}
          others={side.data?.others ?? []}
          busy={busy}
          onSelectAll={() => void select_all()}
          onStatus={(to) => void remark(to)}
          onMove={(to) => void move(to)}
          onRemove={() => void remove(deck)}
          onClear={clear}
        />
      )}

      <DeckFormDialog
        open={editing}
        onOpenChange={set_editing}
        title="Edit deck"
        submitLabel="Save changes"
        initial={{
          name: deck.name,
          description: deck.description ?? '',
          icon: deck.icon || DEFAULT_DECK_ICON,
          color: deck.color,
        }}
        onSubmit={save_edit}
      />
      <AddWordsDialog open={adding} onOpenChange={set_adding} deck={deck} lang={lang} />
      <DeleteDeckDialog
        open={deleting}
        onOpenChange={set_deleting}
        deck={deck}
        withWords={with_words}
        onWithWords={set_with_words}
        onDeleted={() => navigate('/decks', { replace: true })}
      />
    </Page>
  );
}

function DeckSkeleton() {
  return (
    <Page wide>
      <div aria-busy="true" data-testid="deck-loading">
        <Skeleton className="mb-3 h-4 w-20" />
        <div className="mb-6 h-[280px] animate-pulse rounded-[28px] bg-surface-3" />
        <Skeleton className="mb-3 h-10 w-full rounded-ctl" />
      </div>
    </Page>
  );
}
