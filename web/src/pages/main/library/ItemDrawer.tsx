// The item drawer: one saved word with everything the library knows about it, edited in place. It is
// mounted once by the shell and open exactly while `UiState.itemId` is set.
import { FolderPlus, Heart, Image as ImageIcon, Mic, Sparkles, Trash2, X } from 'lucide-react';
import { useEffect, useState } from 'react';
import type { WordAnalysis } from '../../../ai/lens_tasks';
import { useLiveQuery } from '../../../db';
import { DECK_GRADIENTS, add_to_deck, deck_ids_of_item, list_decks, remove_from_deck } from '../../../engine/decks';
import { delete_items, get_item, set_item_status, update_item, type Item, type ItemPatch } from '../../../engine/items';
import { get_capture } from '../../../engine/moments';
import { cards_of_item, type CardRow } from '../../../engine/srs';
import { PronunciationPractice } from '../../overlay/PronunciationPractice';
import { WordPanel } from '../../overlay/WordPanel';
import { UiState } from '../ui_state';
import { preview_encounter } from '../encounter_preview';
import { InlineEditText } from '../../../ui/controls';
import { Badge, Button, Menu, Sheet, Skeleton, Tip, cn, toast } from '../../../ui/kit';
import { ListenButton, ReadingText, STATUS_INFO } from '../../../ui/learning';
import { usePictureUrl } from '../../../ui/pictures';
import { time_ago, time_until } from '../../../ui/utils';
import { useWordExplainer } from './explain';
import { MarkedContext } from './ItemViews';
import { explained_patch, mark_in_context } from './library';

const CARD_STATES = ['New', 'Learning', 'Review', 'Relearning'];

/** Drawer writes fail quietly: the view keeps showing what is stored. */
const quietly = (write: Promise<unknown>) => void write.catch((error) => console.warn('drawer write failed', error));

export function ItemDrawer() {
  const item_id = UiState((s) => s.itemId);
  const close = UiState((s) => s.closeItem);
  return (
    <Sheet open={item_id !== null} onOpenChange={(open) => !open && close()} width={540}>
      {item_id && <DrawerBody key={item_id} id={item_id} />}
    </Sheet>
  );
}

function DrawerSkeleton() {
  return (
    <div className="flex flex-col gap-4 p-7" data-testid="drawer-skeleton" aria-busy="true">
      <Skeleton className="h-32 w-full rounded-card" />
      <Skeleton className="h-9 w-48" />
      <Skeleton className="h-3 w-32" />
      <Skeleton className="h-9 w-64" />
      <Skeleton className="h-16 w-full" />
      <Skeleton className="h-24 w-full" />
    </div>
  );
}

function DrawerBody({ id }: { id: string }) {
  const view = useLiveQuery(() => get_item(id), [id], ['items']);
  const item = view.data;
  if (!item) return <DrawerSkeleton />;
  return <ItemDetails item={item} />;
}

function Section({ title, children }: { title: string; children: React.ReactNode }) {
  return (
    <section>
      <h3 className="mb-1.5 text-[11px] font-bold uppercase tracking-[0.12em] text-fg-muted">{title}</h3>
      {children}
    </section>
  );
}

function ItemDetails({ item }: { item: Item }) {
  const close = UiState((s) => s.closeItem);
  const side = useLiveQuery(
    async () => {
      const [deck_ids, decks, cards] = await Promise.all([
        deck_ids_of_item(item.id),
        list_decks(item.lang),
        cards_of_item(item.id),
      ]);
      return { deck_ids, decks, cards };
    },
    [item.id, item.lang],
    ['decks', 'cards', 'items'],
  );
  const {
    analysis,
    set_analysis,
    error,
    set_error,
    explaining,
    explain: run,
  } = useWordExplainer(item.data as WordAnalysis | null);
  const [practising, set_practising] = useState(false);
  const [confirming, set_confirming] = useState(false);
  const picture = usePictureUrl(item.cropPath);

  // The stored analysis wins whenever it changes, also when another window explained the word.
  const stored = JSON.stringify(item.data);
  useEffect(() => {
    set_analysis(item.data as WordAnalysis | null);
    set_error(null);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the stored analysis is followed by its text, not by each new object
  }, [stored]);

  const patch = (changes: ItemPatch) => quietly(update_item(item.id, changes));

  const explain = async () => {
    const result = await run(item.term, item.context || item.term, item.lang);
    if (!result) return;
    // Read the item again: the learner may have edited it while the answer streamed.
    const current = (await get_item(item.id).catch(() => undefined)) ?? item;
    quietly(update_item(item.id, explained_patch(current, result)));
  };

  const open_moment = async () => {
    const moment = item.captureId ? await get_capture(item.captureId).catch(() => undefined) : undefined;
    if (!moment) {
      toast.error('That moment is no longer saved');
      return;
    }
    close();
    UiState.getState().openCapture(moment);
  };

  const preview = () => preview_encounter(item);

  const remove = async () => {
    try {
      await delete_items([item.id]);
      close();
      toast.success('Word deleted');
    } catch (e) {
      console.warn('deleting a word failed', e);
    }
  };

  const marked = item.context ? mark_in_context(item.context, item, { ignore_case: true }) : null;
  const deck_ids = new Set(side.data?.deck_ids ?? []);
  const decks = side.data?.decks ?? [];
  const my_decks = decks.filter((d) => deck_ids.has(d.id));
  const cards = side.data?.cards ?? [];
  const practice_text = item.context || item.term;

  return (
    <div className="flex min-h-0 flex-1 flex-col" data-testid="item-drawer">
      <div className="min-h-0 flex-1 overflow-y-auto">
        {/* 1-2: corner buttons over the header picture */}
        <div className="relative">
          {picture ? (
            <div className="relative h-44 overflow-hidden">
              <img src={picture} alt="" className="h-full w-full object-cover" />
              <div className="absolute inset-0 bg-gradient-to-b from-transparent via-transparent to-[var(--surface)]" />
            </div>
          ) : (
            <div className="accent-gradient h-16 opacity-60 [mask-image:linear-gradient(to_bottom,black,transparent)]" />
          )}
          <div className="absolute right-3 top-3 flex gap-1">
            <Tip label="Favorite">
              <Button
                variant="glass"
                size="icon-sm"
                aria-label="Favorite"
                aria-pressed={item.favorite}
                onClick={() => patch({ favorite: !item.favorite })}
              >
                <Heart className={cn('size-4', item.favorite && 'fill-rose-500 text-rose-500')} />
              </Button>
            </Tip>
            <Tip label="Close">
              <Button variant="glass" size="icon-sm" aria-label="Close" onClick={close}>
                <X className="size-4" />
              </Button>
            </Tip>
          </div>
        </div>

        <div className="flex flex-col gap-6 px-7 pb-8 pt-4">
          {/* 3-4: the word and what it is */}
          <div>
            <div className="flex items-end gap-2">
              <ReadingText
                text={item.term}
                reading={item.reading}
                lang={item.lang}
                className="selectable break-words font-display text-4xl font-bold leading-tight"
              />
              <ListenButton text={item.term} lang={item.lang} size="sm" />
            </div>
            <div className="mt-2 flex flex-wrap items-center gap-1.5 text-[13px] text-fg-muted">
              {item.pos && <span>{item.pos}</span>}
              {item.kind !== 'word' && <Badge tone="outline">{item.kind}</Badge>}
              {item.source && <span>from {item.source}</span>}
              <span>· added {time_ago(item.createdAt)}</span>
            </div>
          </div>

          {/* 5: status */}
          <div
            className="inline-flex w-fit gap-1 rounded-ctl border border-line bg-surface-2 p-1"
            role="group"
            aria-label="Status"
          >
            {(['learning', 'known', 'ignored'] as const).map((s) => (
              <Tip key={s} label={STATUS_INFO[s].hint}>
                <Button
                  size="sm"
                  variant={item.status === s ? 'soft' : 'ghost'}
                  aria-pressed={item.status === s}
                  icon={STATUS_INFO[s].icon}
                  onClick={() => quietly(set_item_status(item, s))}
                >
                  {STATUS_INFO[s].label}
                </Button>
              </Tip>
            ))}
          </div>

          {/* 6: meaning */}
          <Section title="Meaning">
            <InlineEditText
              value={item.meaning}
              placeholder="Add a meaning"
              label="Meaning"
              className="-mx-3 text-base"
              onSave={(meaning) => patch({ meaning })}
            />
          </Section>

          {/* 7-8: context, moment, practice */}
          <div className="flex flex-col gap-2">
            {item.context && (
              <div className="rounded-card border border-line bg-surface-2/60 px-4 py-3">
                <div className="flex items-start gap-2">
                  <p
                    lang={item.lang}
                    className="selectable flex-1 text-[15px] leading-relaxed"
                    data-testid="drawer-context"
                  >
                    <MarkedContext
                      context={item.context}
                      marked={marked}
                      className="rounded bg-accent-soft px-0.5 font-semibold text-accent"
                    />
                  </p>
                  <ListenButton text={item.context} lang={item.lang} size="sm" />
                </div>
                {item.contextTr && <p className="mt-1.5 text-sm text-fg-muted">{item.contextTr}</p>}
              </div>
            )}
            <div className="flex flex-wrap gap-2">
              {item.context && item.captureId && (
                <Button
                  size="sm"
                  variant="ghost"
                  icon={<ImageIcon className="size-4" />}
                  onClick={() => void open_moment()}
                >
                  Open moment
                </Button>
              )}
              <Button
                size="sm"
                variant="ghost"
                icon={<Mic className="size-4" />}
                onClick={() => set_practising((p) => !p)}
              >
                {practising ? 'Hide' : 'Practice saying it'}
              </Button>
            </div>
            {practising && <PronunciationPractice text={practice_text} lang={item.lang} />}
          </div>

          {/* 9-10: the AI's analysis */}
          {/* The word and its reading are already above: the panel's own title row stays hidden. */}
          <div
            className="rounded-card border border-line bg-surface-2/30 pt-1 [&_header]:hidden"
            data-testid="drawer-analysis"
          >
            {analysis ? (
              <WordPanel
                word={item.term}
                lang={item.lang}
                analysis={analysis}
                loading={explaining}
                error={error}
                onRetry={() => void explain()}
                showReading={false}
                className="pb-2"
              />
            ) : explaining ? (
              <div className="space-y-2 p-4">
                <Skeleton className="w-3/4" />
                <Skeleton className="w-1/2" />
              </div>
            ) : (
              <div className="flex items-center gap-3 p-4">
                <p className="flex-1 text-sm text-fg-muted">
                  {error ? (
                    <span className="text-danger" role="alert">
                      {error}
                    </span>
                  ) : (
                    'Get grammar, forms, examples and a memory tip for this word.'
                  )}
                </p>
                <Button size="sm" variant="soft" icon={<Sparkles className="size-4" />} onClick={() => void explain()}>
                  Explain
                </Button>
              </div>
            )}
          </div>

          {/* 11: notes */}
          <Section title="Notes">
            <InlineEditText
              multiline
              value={item.notes ?? ''}
              placeholder="Add a note, mnemonic, or where you saw it…"
              label="Notes"
              className="-mx-3"
              onSave={(notes) => patch({ notes })}
            />
          </Section>

          {/* 12: decks */}
          <Section title="Decks">
            <div className="flex flex-wrap items-center gap-1.5">
              {my_decks.length ? (
                my_decks.map((deck) => {
                  const g = DECK_GRADIENTS[deck.color];
                  return (
                    <span
                      key={deck.id}
                      className="inline-flex items-center gap-1.5 rounded-full px-2.5 py-1 text-xs font-semibold text-white"
                      style={{ background: `linear-gradient(135deg, ${g.from}, ${g.to})` }}
                    >
                      <span aria-hidden>{deck.icon ?? '📚'}</span>
                      {deck.name}
                    </span>
                  );
                })
              ) : (
                <span className="text-sm text-fg-subtle">Not in any deck</span>
              )}
              <Menu
                trigger={
                  <Button size="xs" variant="ghost" icon={<FolderPlus className="size-3.5" />}>
                    Add to deck
                  </Button>
                }
                items={[
                  { group: 'Your decks' },
                  ...(decks.length
                    ? decks.map((deck) => ({
                        label: deck.name,
                        icon: <span aria-hidden>{deck.icon ?? '📚'}</span>,
                        shortcut: deck_ids.has(deck.id) ? '✓' : undefined,
                        onSelect: () =>
                          quietly(
                            deck_ids.has(deck.id)
                              ? remove_from_deck(deck.id, [item.id])
                              : add_to_deck(deck.id, [item.id]),
                          ),
                      }))
                    : [{ label: <span className="text-fg-subtle">No decks yet</span> }]),
                ]}
              />
            </div>
          </Section>

          {/* 13: reviews and encounters */}
          <div className="grid grid-cols-2 gap-3">
            <ReviewTile cards={cards} />
            <div className="rounded-card border border-line bg-surface-2/40 p-4 text-sm" data-testid="encounters-tile">
              <div className="mb-1.5 flex items-center justify-between">
                <h3 className="text-[11px] font-bold uppercase tracking-[0.12em] text-fg-muted">Encounters</h3>
                {item.status === 'learning' && (
                  <button
                    type="button"
                    className="text-xs font-semibold text-accent hover:underline"
                    onClick={() => void preview()}
                  >
                    Preview
                  </button>
                )}
              </div>
              <p>Seen in-game {item.encCount}×</p>
              <p className="text-fg-muted">
                Stage:{' '}
                {item.status === 'known' ? 'Mastered' : item.encStage >= 1 ? 'Type the meaning' : 'Multiple choice'}
              </p>
            </div>
          </div>
        </div>
      </div>

      {/* 14: footer */}
      <footer className="flex items-center gap-2 border-t border-line bg-bg-elev/60 px-7 py-3">
        {confirming ? (
          <>
            <span className="mr-auto text-sm font-medium">Delete this word and its review history?</span>
            <Button size="sm" variant="ghost" onClick={() => set_confirming(false)}>
              Cancel
            </Button>
            <Button size="sm" variant="danger" onClick={() => void remove()}>
              Delete
            </Button>
          </>
        ) : (
          <>
            <Button
              size="sm"
              variant="ghost"
              className="text-danger"
              icon={<Trash2 className="size-4" />}
              onClick={() => set_confirming(true)}
            >
              Delete
            </Button>
            <span className="ml-auto text-xs text-fg-muted">Updated {time_ago(item.updatedAt)}</span>
          </>
        )}
      </footer>
    </div>
  );
}

function ReviewTile({ cards }: { cards: readonly CardRow[] }) {
  const reps = cards.reduce((n, c) => n + c.reps, 0);
  const lapses = cards.reduce((n, c) => n + c.lapses, 0);
  return (
    <div className="rounded-card border border-line bg-surface-2/40 p-4 text-sm" data-testid="review-tile">
      <h3 className="mb-1.5 text-[11px] font-bold uppercase tracking-[0.12em] text-fg-muted">Review</h3>
      {cards.length === 0 ? (
        <p className="text-fg-muted">Not in reviews</p>
      ) : (
        <>
          {cards.map((card) => (
            <p key={card.id} data-testid="review-card-line">
              <span className="font-medium">{card.template.charAt(0).toUpperCase() + card.template.slice(1)}</span>{' '}
              <span className="text-fg-muted">
                {card.suspended ? 'paused' : `${CARD_STATES[card.state] ?? 'New'} · ${time_until(card.due)}`}
              </span>
            </p>
          ))}
          <p className="mt-1 text-xs text-fg-subtle">
            {reps} reviews · {lapses} lapses
          </p>
        </>
      )}
    </div>
  );
}
