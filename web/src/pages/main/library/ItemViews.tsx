// One saved item as a list row or as a card; both open the drawer on click or Enter, and are named by what
// they show.
import type { KeyboardEvent, ReactNode } from 'react';
import type { Item } from '../../../engine/items';
import { Checkbox } from '../../../ui/controls';
import { cn } from '../../../ui/kit';
import { ListenButton, ReadingText, StatusBadge, StatusDot } from '../../../ui/learning';
import { usePictureUrl } from '../../../ui/pictures';
import { time_ago } from '../../../ui/utils';
import { mark_in_context, type MarkedText } from './library';

/** Opens on Enter only when the row itself has focus, not one of its buttons. */
function open_on_enter(open: () => void) {
  return (e: KeyboardEvent) => {
    if (e.key === 'Enter' && e.target === e.currentTarget) {
      e.preventDefault();
      open();
    }
  };
}

/** A context with its marked word drawn by `mark`; plain when nothing is marked. */
export function MarkedContext({
  context,
  marked,
  className,
}: {
  context: string;
  marked: MarkedText | null;
  className: string;
}) {
  if (!marked) return <>{context}</>;
  return (
    <>
      {marked.before}
      <mark className={className}>{marked.mark}</mark>
      {marked.after}
    </>
  );
}

/** The one-line context with the item's word in bold where it is written exactly so. */
export function ContextSnippet({ item }: { item: Item }) {
  if (!item.context) return null;
  return (
    <span lang={item.lang} className="block truncate text-xs text-fg-subtle" data-testid="context-snippet">
      <MarkedContext
        context={item.context}
        marked={mark_in_context(item.context, item)}
        className="bg-transparent font-bold text-fg-muted"
      />
    </span>
  );
}

function Crop({ path, className, fallback }: { path: string | null; className: string; fallback: ReactNode }) {
  const url = usePictureUrl(path);
  if (!url) return <>{fallback}</>;
  return <img src={url} alt="" loading="lazy" className={cn('object-cover', className)} />;
}

export function ItemRow({
  item,
  selected,
  selecting,
  onToggle,
  onOpen,
}: {
  item: Item;
  selected: boolean;
  selecting: boolean;
  onToggle: (on: boolean) => void;
  onOpen: () => void;
}) {
  // The row opens on a click anywhere; the keyboard and screen readers reach that through the button
  // over the word's columns, beside Select and Listen rather than around them.
  return (
    <div
      data-testid="library-row"
      onClick={onOpen}
      // Rows out of view skip style and layout: a change that restyles the whole page (a modal sheet
      // turns off the body's pointer events) then touches the visible rows only, not all 500.
      className={cn(
        'group flex cursor-pointer items-center gap-3 border-b border-line/60 px-4 py-2.5 transition [contain-intrinsic-size:auto_57px] [content-visibility:auto] last:border-b-0 hover:bg-surface-2/70 has-[[data-item]:focus-visible]:bg-surface-2',
        selected && 'bg-accent-soft/40',
      )}
    >
      <Checkbox
        checked={selected}
        onChange={onToggle}
        label={`Select ${item.term}`}
        className={cn(!selected && !selecting && 'opacity-0 focus-visible:opacity-100 group-hover:opacity-100')}
      />
      <button
        type="button"
        data-item={item.id}
        className="-my-2.5 flex min-w-0 flex-1 items-center gap-3 self-stretch rounded-lg py-2.5 text-left outline-none focus-visible:ring-2 focus-visible:ring-inset focus-visible:ring-ring"
      >
        <span className="grid h-10 w-16 shrink-0 place-items-center overflow-hidden rounded-lg bg-surface-2">
          <Crop path={item.cropPath} className="h-10 w-16" fallback={<StatusDot status={item.status} />} />
        </span>
        <span className="block w-[28%] min-w-0 shrink-0 truncate pt-1">
          <ReadingText
            text={item.term}
            reading={item.reading}
            lang={item.lang}
            className="text-[15px] font-semibold leading-tight"
          />
        </span>
        <span className="block min-w-0 flex-1">
          <span className={cn('block truncate text-sm', item.meaning ? 'text-fg' : 'text-fg-subtle')}>
            {item.meaning || '—'}
          </span>
          <ContextSnippet item={item} />
        </span>
        <span className="hidden w-32 shrink-0 truncate text-xs text-fg-muted xl:block">{item.source}</span>
        {/* As wide as the widest status, so the columns before it stand still from row to row. */}
        <span className="block w-[92px] shrink-0">
          <StatusBadge status={item.status} />
        </span>
        <span className="block w-16 shrink-0 text-right text-xs text-fg-subtle">{time_ago(item.createdAt)}</span>
      </button>
      <ListenButton
        text={item.term}
        lang={item.lang}
        size="sm"
        className="opacity-0 focus-visible:opacity-100 group-hover:opacity-100"
      />
    </div>
  );
}

export function ItemCard({ item, onOpen }: { item: Item; onOpen: () => void }) {
  return (
    <div
      role="button"
      tabIndex={0}
      data-testid="library-card"
      onClick={onOpen}
      onKeyDown={open_on_enter(onOpen)}
      className="raised flex cursor-pointer flex-col overflow-hidden rounded-card bg-surface/90 outline-none transition hover:-translate-y-0.5 hover:bg-surface focus-visible:ring-2 focus-visible:ring-ring"
    >
      <Crop path={item.cropPath} className="h-24 w-full" fallback={<div className="accent-gradient h-1.5 w-full" />} />
      <div className="flex flex-1 flex-col gap-1.5 p-4">
        <div className="flex items-start gap-2">
          <ReadingText
            text={item.term}
            reading={item.reading}
            lang={item.lang}
            className="min-w-0 flex-1 break-words text-lg font-semibold leading-tight"
          />
          <span className="mt-2">
            <StatusDot status={item.status} />
          </span>
        </div>
        <p className={cn('line-clamp-2 text-sm', item.meaning ? 'text-fg-muted' : 'text-fg-subtle')}>
          {item.meaning || '—'}
        </p>
        {item.source && <p className="mt-auto truncate pt-1 text-xs text-fg-subtle">{item.source}</p>}
      </div>
    </div>
  );
}
