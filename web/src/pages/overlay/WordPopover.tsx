// The word panel of the Lens: opens beside the selected word, looks the word up, saves it or sets its
// status, offers the learner's decks and, for new users, a one-line hint about saving.
import { ChevronDown, Lightbulb, X } from 'lucide-react';
import { AnimatePresence, motion } from 'motion/react';
import { useEffect, useState } from 'react';
import { error_message } from '../../bridge/errors';
import { list_decks, type DeckInfo } from '../../engine/decks';
import type { ItemStatus } from '../../engine/items';
import { track_event } from '../../engine/usage';
import { Button, Kbd, Menu, toast } from '../../ui/kit';
import { sentence_text, status_of, word_at_selection, word_key, type LensLayout, type LensWord } from './layout';
import { lookup_word } from './lookups';
import { place_word_panel, PANEL_WIDTH, type PanelPlacement } from './placement';
import { save_word, set_word_status } from './saving';
import { lens_store, useLens } from './state';
import { SignInNote } from './LensChrome';
import { WordPanel } from './WordPanel';

const HINT_KEY = 'vorn.saveHint';
/** The hint's usage event is sent once in a page's life. */
let hint_reported = false;

function hint_dismissed(): boolean {
  try {
    return localStorage.getItem(HINT_KEY) === 'off';
  } catch {
    return false;
  }
}

/** The success toast of a save. */
export function saved_toast(lemma: string, status: ItemStatus): void {
  toast.success(
    `Saved “${lemma}”`,
    status === 'learning' ? { description: 'Added to your reviews and encounters' } : undefined,
  );
}

function useViewport(): { w: number; h: number } {
  const [viewport, set_viewport] = useState(() => ({ w: window.innerWidth, h: window.innerHeight }));
  useEffect(() => {
    const update = () => set_viewport({ w: window.innerWidth, h: window.innerHeight });
    window.addEventListener('resize', update);
    return () => window.removeEventListener('resize', update);
  }, []);
  return viewport;
}

/** Where the picture draws the word's reading, in window pixels; null when it draws none over the word. */
function drawn_reading(key: string): DOMRect | null {
  const next = document.querySelector(`[data-word="${CSS.escape(key)}"]`)?.nextElementSibling;
  return next?.classList.contains('lens-reading') ? next.getBoundingClientRect() : null;
}

function entry_offset(side: PanelPlacement['side']): { x?: number; y?: number } {
  switch (side) {
    case 'right':
      return { x: -8 };
    case 'left':
      return { x: 8 };
    case 'above':
      return { y: 8 };
    case 'below':
      return { y: -8 };
  }
}

export interface WordPopoverProps {
  layout: LensLayout;
  size: { w: number; h: number };
  offset?: { x: number; y: number };
}

export function WordPopover({ layout, size, offset }: WordPopoverProps) {
  const selection = useLens((s) => s.selection);
  const lang = useLens((s) => s.lang);
  const viewport = useViewport();
  const word = word_at_selection(layout, selection);
  const [decks, set_decks] = useState<DeckInfo[]>([]);
  const [dismissed, set_dismissed] = useState(hint_dismissed);

  useEffect(() => {
    let live = true;
    list_decks(lang)
      .then((all) => live && set_decks(all.filter((d) => d.kind !== 'game')))
      .catch(() => live && set_decks([]));
    return () => {
      live = false;
    };
  }, [lang]);

  const safeTop = useLens((s) => s.session?.safeTop ?? 0);
  return (
    <AnimatePresence>
      {word && (
        <PopoverCard
          key={word.key}
          layout={layout}
          word={word}
          placement={place_word_panel({
            box: word.box,
            size,
            offset,
            viewport,
            safeTop,
            reading: drawn_reading(word.key),
          })}
          decks={decks}
          dismissed={dismissed}
          onDismiss={() => {
            set_dismissed(true);
            track_event('save_hint', { action: 'dismissed' });
            try {
              localStorage.setItem(HINT_KEY, 'off');
            } catch {
              // the hint comes back next time
            }
          }}
        />
      )}
    </AnimatePresence>
  );
}

interface CardProps {
  layout: LensLayout;
  word: LensWord;
  placement: PanelPlacement;
  decks: DeckInfo[];
  dismissed: boolean;
  onDismiss: () => void;
}

function PopoverCard({ layout, word, placement, decks, dismissed, onDismiss }: CardProps) {
  const lang = useLens((s) => s.lang);
  const block = layout.blocks[word.block];
  const sentence = block ? sentence_text(block, word.sentence) : word.text;
  const key = word_key(lang, word.text, sentence);
  const entry = useLens((s) => s.words[key]);
  const saved_entry = useLens((s) => status_of(word, s.status, lang));
  const learning_count = useLens((s) => {
    let n = 0;
    for (const e of s.status.values()) if (e.status === 'learning') n += 1;
    return n;
  });
  const lookups = useLens((s) => Object.keys(s.words).length);
  const [saving, set_saving] = useState(false);

  // Signed out, no answer can come: nothing is asked, and the panel says why.
  const signed_out = useLens((s) => s.signedOut);
  const blocked = signed_out && entry?.status !== 'done';
  // Asked again when the word's key changes, which its language also makes.
  useEffect(() => {
    if (!signed_out) void lookup_word(word.text, sentence);
  }, [key, word.text, sentence, signed_out]);

  const hint = !dismissed && learning_count < 3 && !saved_entry && entry?.status === 'done' && lookups >= 2;
  useEffect(() => {
    if (hint && !hint_reported) {
      hint_reported = true;
      track_event('save_hint', { action: 'shown' });
    }
  }, [hint]);

  const save = async (status: ItemStatus = 'learning', deckIds: string[] = []) => {
    set_saving(true);
    try {
      await save_word(layout, word, status, deckIds);
      const lemma = entry?.data?.lemma || word.token?.l || word.text;
      saved_toast(lemma, status);
    } catch (error) {
      toast.error("Couldn't save", { description: error_message(error) });
    } finally {
      set_saving(false);
    }
  };

  const deck_menu =
    !saved_entry && decks.length > 0 ? (
      <Menu
        trigger={
          <Button variant="ghost" size="icon-sm" title="Save into a deck" aria-label="Save into a deck">
            <ChevronDown className="size-4" />
          </Button>
        }
        items={[
          { group: 'Save into deck' },
          ...decks.map((d) => ({
            label: d.name,
            icon: <span>{d.icon ?? '📚'}</span>,
            onSelect: () => void save('learning', [d.id]),
          })),
        ]}
      />
    ) : undefined;

  const shift = { x: 0, y: 0, ...entry_offset(placement.side) };
  return (
    <motion.div
      role="dialog"
      aria-label={word.text}
      data-testid="word-popover"
      data-side={placement.side}
      className="fixed z-30 flex flex-col"
      style={{
        left: placement.left,
        top: placement.top,
        bottom: placement.bottom,
        width: PANEL_WIDTH,
        maxHeight: placement.maxHeight,
      }}
      initial={{ opacity: 0, scale: 0.97, ...shift }}
      animate={{ opacity: 1, scale: 1, x: 0, y: 0 }}
      exit={{ opacity: 0, transition: { duration: 0.12 } }}
      transition={{ type: 'spring', stiffness: 520, damping: 34 }}
      onMouseDown={(e) => e.stopPropagation()}
    >
      <WordPanel
        className="raised min-h-0 flex-1 overflow-hidden rounded-card border border-line bg-surface shadow-2xl"
        word={word.text}
        lang={lang}
        token={word.token}
        analysis={entry?.data}
        loading={!blocked && entry?.status === 'loading'}
        error={!blocked && entry?.status === 'error' ? (entry.error ?? '') : null}
        onRetry={() => void lookup_word(word.text, sentence, true)}
        notice={blocked ? <SignInNote /> : undefined}
        status={saved_entry?.status ?? null}
        saved={!!saved_entry}
        saving={saving}
        onSave={() => void save()}
        onStatus={(status) => {
          set_word_status(layout, word, status).catch((error) => toast.error(error_message(error)));
        }}
        onAsk={() => {
          lens_store.setState({ askOpen: true });
          window.dispatchEvent(new CustomEvent('lens:ask', { detail: `Explain «${word.text}» in «${sentence}».` }));
        }}
        onClose={() => lens_store.getState().back()}
        footer={deck_menu}
      />
      {hint && (
        <div
          data-testid="save-hint"
          className="mt-2 flex shrink-0 items-center gap-2 rounded-ctl border border-line bg-surface px-3 py-2 text-[12.5px] text-fg-muted shadow-xl"
        >
          <Lightbulb className="size-4 shrink-0 text-accent" />
          <span className="flex-1">
            Press <Kbd>S</Kbd> to save words you want to keep — Talvenix quizzes you when they show up in your game
            again.
          </span>
          <Button
            variant="ghost"
            size="icon-sm"
            title="Don't show again"
            aria-label="Don't show again"
            onClick={onDismiss}
          >
            <X className="size-4" />
          </Button>
        </div>
      )}
    </motion.div>
  );
}
