// A short view of one saved word, opened from the palette or a review card. The library's full
// drawer (editing, decks, cards) takes its place.
import { use_live_query } from '../../db';
import { type ItemStatus, get_item, set_item_status } from '../../engine/items';
import { UiState } from '../../stores/ui';
import { Sheet, Spinner } from '../../ui/kit';
import { ListenButton, ReadingText, StatusToggle } from '../../ui/learning';

export function ItemDrawer({ id }: { id: string }) {
  const close = UiState((s) => s.closeItem);
  const view = use_live_query(() => get_item(id), [id], ['items']);
  const item = view.data;
  return (
    <Sheet open onOpenChange={(open) => !open && close()}>
      <div className="flex-1 overflow-y-auto p-7">
        {!item ? (
          view.loading ? <Spinner /> : <p className="text-sm text-fg-muted">This word is no longer in your library.</p>
        ) : (
          <div className="flex flex-col gap-5">
            <div className="flex items-start gap-3">
              <ReadingText
                text={item.term}
                reading={item.reading}
                lang={item.lang}
                className="selectable font-display text-4xl font-bold"
              />
              <ListenButton text={item.term} lang={item.lang} />
            </div>
            {item.meaning && <p className="selectable text-lg">{item.meaning}</p>}
            {item.context && (
              <blockquote className="selectable border-l-2 border-accent pl-3 text-sm text-fg-muted" lang={item.lang}>
                {item.context}
              </blockquote>
            )}
            {item.source && <div className="text-xs text-fg-subtle">from {item.source}</div>}
            <StatusToggle
              status={item.status}
              saved
              onChange={(status: ItemStatus) => void set_item_status(item, status)}
            />
          </div>
        )}
      </div>
    </Sheet>
  );
}
