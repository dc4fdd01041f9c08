// Adding library words to a deck: the words not yet in it, searched, added one by one or all at once.
import { Check, Plus, Search, SearchX, TriangleAlert } from 'lucide-react';
import { useDeferredValue, useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { error_message } from '../../../bridge';
import { useLiveQuery } from '../../../db';
import { add_to_deck, deck_item_ids, type DeckInfo } from '../../../engine/decks';
import { list_items, type Item } from '../../../engine/items';
import { Button, Dialog, EmptyState, Input, Skeleton, cn, toast } from '../../../ui/kit';
import { ReadingText, StatusDot } from '../../../ui/learning';

/** Candidates read, and shown after the deck's own words are taken out. */
const READ = 240;
const SHOWN = 120;

export function AddWordsDialog({
  open,
  onOpenChange,
  deck,
  lang,
}: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  deck: Pick<DeckInfo, 'id' | 'name'>;
  lang: string;
}) {
  const [query, set_query] = useState('');
  const deferred = useDeferredValue(query);
  const [in_deck, set_in_deck] = useState<ReadonlySet<string> | null>(null);
  const [in_deck_error, set_in_deck_error] = useState<unknown>(null);
  const [attempt, set_attempt] = useState(0);
  const [added, set_added] = useState<ReadonlySet<string>>(new Set());
  const [adding, set_adding] = useState(false);
  const adding_ref = useRef(false);

  // Every opening starts afresh, with the deck's words as they are now.
  useEffect(() => {
    if (!open) return;
    set_query('');
    set_added(new Set());
    set_in_deck(null);
    set_in_deck_error(null);
    let live = true;
    deck_item_ids(deck.id).then(
      (ids) => live && set_in_deck(new Set(ids)),
      (error) => live && set_in_deck_error(error ?? 'unknown error'),
    );
    return () => {
      live = false;
    };
  }, [open, deck.id, attempt]);

  const candidates = useLiveQuery(
    async () =>
      open ? list_items({ lang, search: deferred, status: ['learning', 'new', 'known'] }, 'recent', READ) : [],
    [open, lang, deferred],
    ['items'],
  );
  const ready = in_deck !== null && candidates.data !== undefined;
  // Without the deck's words the list cannot tell what is left to add: say so instead of waiting.
  const failure =
    in_deck_error !== null
      ? { title: "Couldn't read this deck's words", error: in_deck_error }
      : candidates.data === undefined && candidates.error !== undefined
        ? { title: "Couldn't read your library", error: candidates.error }
        : null;
  const retry = () => {
    if (in_deck_error !== null) set_attempt((n) => n + 1);
    else candidates.reload();
  };
  const shown = ready ? candidates.data!.filter((item) => !in_deck.has(item.id)).slice(0, SHOWN) : [];
  const left = shown.filter((item) => !added.has(item.id));

  const add = async (ids: string[]) => {
    if (adding_ref.current || ids.length === 0) return;
    adding_ref.current = true;
    set_adding(true);
    try {
      await add_to_deck(deck.id, ids);
      set_added((current) => new Set([...current, ...ids]));
    } catch (error) {
      toast.error("Couldn't add to the deck", { description: error_message(error) });
    } finally {
      adding_ref.current = false;
      set_adding(false);
    }
  };

  const on_key = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key !== 'Enter') return;
    e.preventDefault();
    if (left[0]) void add([left[0].id]);
  };

  return (
    <Dialog
      open={open}
      onOpenChange={onOpenChange}
      wide
      title={`Add words to ${deck.name}`}
      description="Search your library — words already in this deck are hidden."
      footer={
        <>
          {added.size > 0 && <span className="mr-auto self-center text-sm text-fg-muted">{added.size} added</span>}
          <Button
            variant="secondary"
            disabled={left.length === 0 || adding}
            onClick={() => void add(left.map((i) => i.id))}
          >
            Add all {left.length}
          </Button>
          <Button variant="primary" onClick={() => onOpenChange(false)}>
            Done
          </Button>
        </>
      }
    >
      <Input
        autoFocus
        icon={<Search className="size-4" />}
        placeholder="Search words, meanings, readings…"
        aria-label="Search words, meanings, readings"
        value={query}
        onChange={(e) => set_query(e.target.value)}
        onKeyDown={on_key}
      />
      <div className="mt-3 min-h-[280px]" data-testid="add-words-list">
        {failure ? (
          <EmptyState
            icon={<TriangleAlert className="size-5" />}
            title={failure.title}
            body={error_message(failure.error)}
            action={
              <Button size="sm" onClick={retry}>
                Try again
              </Button>
            }
          />
        ) : !ready ? (
          <div aria-busy="true">
            {Array.from({ length: 7 }, (_, i) => (
              <div key={i} className="flex items-center gap-3 px-2 py-3">
                <Skeleton className="size-2 rounded-full" />
                <Skeleton className="h-4 w-28" />
                <Skeleton className="h-3 flex-1" />
                <Skeleton className="h-6 w-14 rounded-full" />
              </div>
            ))}
          </div>
        ) : shown.length === 0 ? (
          query.trim() ? (
            <EmptyState icon={<SearchX className="size-5" />} title="No matches" body="Try another word or meaning." />
          ) : (
            <EmptyState
              icon={<Check className="size-5" />}
              title="Nothing left to add"
              body="Every word in your library is already in this deck. Save more from the Lens or generate a deck."
            />
          )
        ) : (
          shown.map((item) => (
            <CandidateRow
              key={item.id}
              item={item}
              added={added.has(item.id)}
              disabled={adding && !added.has(item.id)}
              onAdd={() => void add([item.id])}
            />
          ))
        )}
      </div>
    </Dialog>
  );
}

function CandidateRow({
  item,
  added,
  disabled,
  onAdd,
}: {
  item: Item;
  added: boolean;
  disabled: boolean;
  onAdd: () => void;
}) {
  return (
    <button
      type="button"
      data-testid="add-words-row"
      disabled={disabled}
      onClick={() => !added && onAdd()}
      className={cn(
        'flex w-full items-center gap-3 rounded-ctl px-2 py-2.5 text-left outline-none transition focus-visible:ring-2 focus-visible:ring-ring disabled:opacity-50',
        !added && 'hover:bg-surface-2',
      )}
    >
      <StatusDot status={item.status} />
      <ReadingText
        text={item.term}
        reading={item.reading}
        lang={item.lang}
        className="w-40 shrink-0 truncate pt-1 font-semibold"
      />
      <span className={cn('min-w-0 flex-1 truncate text-sm', item.meaning ? 'text-fg-muted' : 'text-fg-subtle')}>
        {item.meaning || '—'}
      </span>
      <span
        className={cn(
          'inline-flex shrink-0 items-center gap-1 rounded-full px-2.5 py-1 text-xs font-semibold',
          added ? 'bg-known/15 text-known' : 'bg-accent-soft text-accent',
        )}
      >
        {added ? <Check className="size-3.5" /> : <Plus className="size-3.5" />}
        {added ? 'Added' : 'Add'}
      </span>
    </button>
  );
}
