// "Generate a deck with AI": a theme in, words streaming into a list, a trimmed and named list out as a
// new deck. The state lives in a `DeckGenerator` that stays with the decks page, so a closed dialog
// keeps its theme and choices until the page is left.
import { Sparkles, X } from 'lucide-react';
import { AnimatePresence, motion } from 'motion/react';
import { useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore, type KeyboardEvent } from 'react';
import { useNavigate } from 'react-router';
import { language_of } from '../../../lib/languages';
import { generate_deck } from '../../../ai/study_tasks';
import { create_deck, DECK_GRADIENTS } from '../../../engine/decks';
import { find_item } from '../../../engine/items';
import { add_word } from '../../../engine/words';
import { settings_now, useSettings } from '../../../stores/settings';
import {
  Button,
  Dialog,
  Kbd,
  Popover,
  ProgressBar,
  Segmented,
  Skeleton,
  Spinner,
  Textarea,
  Tip,
  cn,
  toast,
} from '../../../ui/kit';
import {
  DeckGenerator,
  WORD_COUNTS,
  NAME_LIMIT,
  THEME_LIMIT,
  created_description,
  written_entries,
  type GeneratedEntry,
  type GenerationState,
  type WordCount,
} from './generation';
import { DeckColorPicker, DeckIconPicker, deck_gradient } from './visuals';
import { command_key_label } from '../../../ui/keys';

const SUGGESTIONS = [
  'Words for an RPG tavern',
  'Pokémon battle terms',
  'Zelda dungeon puzzles',
  'Food & cooking',
  'Item shop & inventory',
  'Game menus & settings',
];

/** Rows that reach this close to the list's bottom keep it following new words. */
const FOLLOW_PX = 140;
const ROW_SPRING = { type: 'spring', stiffness: 420, damping: 32 } as const;

function new_generator(): DeckGenerator {
  return new DeckGenerator({
    generate_deck: (theme, count, options) => generate_deck(theme, count, options),
    create_deck,
    find_item,
    add_word,
    language: () => settings_now().targetLang,
  });
}

export function GenerateDeckDialog({ open, onOpenChange }: { open: boolean; onOpenChange: (open: boolean) => void }) {
  const [generator] = useState(new_generator);
  const state = useSyncExternalStore(generator.subscribe, generator.snapshot);
  const navigate = useNavigate();
  const target = useSettings((m) => m.s.targetLang);
  const level = useSettings((m) => m.s.level);

  useEffect(() => {
    if (open) generator.open();
  }, [open, generator]);
  // Leaving the decks page stops a running request.
  useEffect(() => () => generator.abort(), [generator]);

  // When the stream ends the focused Stop button goes away; hand the focus to the next step's button
  // instead of leaving it on the dialog itself.
  const create_button = useRef<HTMLButtonElement>(null);
  const regenerate_button = useRef<HTMLButtonElement>(null);
  const was_generating = useRef(false);
  useEffect(() => {
    const ended = was_generating.current && state.phase !== 'generating';
    was_generating.current = state.phase === 'generating';
    if (!ended) return;
    const active = document.activeElement;
    if (active && active !== document.body && active.getAttribute('role') !== 'dialog') return;
    const next =
      create_button.current && !create_button.current.disabled ? create_button.current : regenerate_button.current;
    next?.focus();
  }, [state.phase]);

  const close = (next: boolean) => {
    if (next || generator.snapshot().phase === 'saving') return;
    generator.abort();
    onOpenChange(false);
  };

  const create = async () => {
    const outcome = await generator.create();
    if (outcome.ok) {
      toast.success(`Created “${outcome.name}”`, { description: created_description(outcome.saved) });
      onOpenChange(false);
      navigate(`/decks/${encodeURIComponent(outcome.deckId)}`);
    } else if (outcome.error !== null) {
      toast.error("Couldn't save the deck", { description: outcome.error });
    }
  };

  const { phase } = state;
  return (
    <Dialog
      open={open}
      onOpenChange={close}
      wide
      title={
        <span className="flex items-center gap-2">
          <Sparkles className="size-5 text-accent" aria-hidden />
          Generate a deck with AI
        </span>
      }
      description={`Describe a theme — Talvenix writes ${language_of(target).name} words for your level (${level}), with examples.`}
      footer={
        phase === 'form' ? (
          <>
            <Button variant="ghost" onClick={() => close(false)}>
              Cancel
            </Button>
            <Button variant="primary" disabled={state.theme.trim() === ''} onClick={() => void generator.generate()}>
              Generate
              <Kbd className="ml-1 border-white/30 bg-black/15 text-current">{command_key_label()} ↵</Kbd>
            </Button>
          </>
        ) : phase === 'generating' ? (
          <>
            <span className="mr-auto self-center text-[13px] text-fg-muted">
              Stopping keeps the words written so far.
            </span>
            {/* Its own key: the next step's buttons must not take over this element and its focus. */}
            <Button key="stop" variant="secondary" onClick={() => generator.stop()}>
              Stop
            </Button>
          </>
        ) : (
          <>
            <Button
              variant="ghost"
              className="mr-auto"
              disabled={phase === 'saving'}
              onClick={() => generator.change_theme()}
            >
              Change theme
            </Button>
            <Button
              ref={regenerate_button}
              variant="secondary"
              disabled={phase === 'saving'}
              onClick={() => void generator.generate()}
            >
              Regenerate
            </Button>
            <Button
              ref={create_button}
              variant="primary"
              loading={phase === 'saving'}
              disabled={state.list.length === 0 || state.name.trim() === ''}
              onClick={() => void create()}
            >
              Create deck · {state.list.length}
            </Button>
          </>
        )
      }
    >
      {phase === 'form' ? (
        <ThemeForm state={state} generator={generator} />
      ) : (
        <Draft state={state} generator={generator} />
      )}
    </Dialog>
  );
}

function ThemeForm({ state, generator }: { state: GenerationState; generator: DeckGenerator }) {
  const generate_on_ctrl_enter = (e: KeyboardEvent) => {
    if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
      e.preventDefault();
      void generator.generate();
    }
  };
  return (
    <div className="flex flex-col gap-5">
      <label className="flex flex-col gap-1.5">
        <span className="text-sm font-medium">Theme</span>
        <Textarea
          autoFocus
          rows={3}
          maxLength={THEME_LIMIT}
          value={state.theme}
          onChange={(e) => generator.set_theme(e.target.value)}
          onKeyDown={generate_on_ctrl_enter}
          placeholder="e.g. Things an innkeeper says — rooms, prices, rumors and quests"
          className="resize-none"
        />
      </label>
      <div className="flex flex-wrap gap-2">
        {SUGGESTIONS.map((text) => (
          <button
            key={text}
            type="button"
            aria-pressed={state.theme === text}
            onClick={() => generator.set_theme(text)}
            className={cn(
              'rounded-full border px-3 py-1 text-[13px] outline-none transition focus-visible:ring-2 focus-visible:ring-ring',
              state.theme === text
                ? 'border-accent bg-accent-soft text-accent'
                : 'border-line bg-surface-2 text-fg-muted hover:border-line-strong hover:text-fg',
            )}
          >
            {text}
          </button>
        ))}
      </div>
      <div className="flex flex-wrap items-center justify-between gap-3">
        <div>
          <div className="text-sm font-medium">How many words?</div>
          <div className="text-xs text-fg-muted">Most useful first. Bigger decks take a little longer.</div>
        </div>
        <Segmented
          value={String(state.count)}
          onChange={(value) => generator.set_count(Number(value) as WordCount)}
          options={WORD_COUNTS.map((n) => ({
            value: String(n),
            label: <span className="min-w-5 tabular-nums">{n}</span>,
          }))}
        />
      </div>
      {state.error && (
        <div role="alert" className="rounded-ctl border border-danger/40 bg-danger/10 px-3 py-2.5 text-sm text-danger">
          {state.error}
        </div>
      )}
    </div>
  );
}

function Draft({ state, generator }: { state: GenerationState; generator: DeckGenerator }) {
  const { phase, partial, list, color } = state;
  const generating = phase === 'generating';
  const written = generating ? written_entries(partial) : [];
  const shown = generating ? written.length : list.length;
  const text = (value: unknown) => (typeof value === 'string' ? value : '');
  const [picking, set_picking] = useState(false);

  const icon = generating
    ? text(partial.emoji).trim() || <Sparkles className="size-6 animate-pulse" aria-hidden />
    : state.emoji;

  return (
    <div className="flex flex-col gap-3">
      <div
        data-testid="generated-banner"
        className="flex items-center gap-3 overflow-hidden rounded-card px-4 py-3.5 text-white"
        style={{ background: deck_gradient(color), boxShadow: `0 10px 28px -12px ${DECK_GRADIENTS[color].glow}` }}
      >
        <Popover
          open={picking}
          onOpenChange={(next) => set_picking(next && phase === 'review')}
          label="Deck icon"
          align="start"
          className="w-[340px]"
          trigger={
            <span className="shrink-0">
              <Tip label="Change icon">
                <button
                  type="button"
                  aria-label="Change icon"
                  disabled={phase !== 'review'}
                  className="grid size-12 place-items-center rounded-xl border border-white/30 bg-white/20 text-2xl outline-none backdrop-blur-md transition enabled:hover:bg-white/30 focus-visible:ring-2 focus-visible:ring-white"
                >
                  {icon}
                </button>
              </Tip>
            </span>
          }
        >
          <DeckIconPicker
            value={state.emoji}
            color={color}
            onChange={(emoji) => {
              generator.set_emoji(emoji);
              set_picking(false);
            }}
          />
        </Popover>
        <div className="min-w-0 flex-1">
          {generating ? (
            <div className="truncate font-display text-lg font-semibold">
              {text(partial.name).trim() || 'Naming your deck…'}
            </div>
          ) : (
            <input
              aria-label="Deck name"
              placeholder="Deck name"
              maxLength={NAME_LIMIT}
              disabled={phase === 'saving'}
              value={state.name}
              onChange={(e) => generator.set_name(e.target.value)}
              className="selectable w-full rounded-lg bg-transparent px-1 font-display text-lg font-semibold text-white outline-none placeholder:text-white/60 focus:bg-white/15"
            />
          )}
          <div className="truncate px-1 text-[13px] text-white/85">
            {text(partial.description).trim() || state.theme}
          </div>
        </div>
      </div>

      <StatusLine state={state} written={written.length} generator={generator} />

      <DraftList
        shown={shown}
        generating={generating}
        rows={generating ? written : list}
        onRemove={phase === 'review' ? (key) => generator.remove(key) : undefined}
      />
    </div>
  );
}

function StatusLine({
  state,
  written,
  generator,
}: {
  state: GenerationState;
  written: number;
  generator: DeckGenerator;
}) {
  if (state.phase === 'generating') {
    return (
      <div className="flex flex-col gap-1.5" data-testid="generation-status">
        <div className="flex items-center gap-2 text-[13px] text-fg-muted">
          <Spinner className="size-3.5" />
          <span>
            Writing words · {written}/{state.count}
          </span>
        </div>
        <ProgressBar value={written / state.count} />
      </div>
    );
  }
  if (state.phase === 'saving') {
    return (
      <div className="flex flex-col gap-1.5" data-testid="generation-status">
        <div className="text-[13px] text-fg-muted">
          Saving {state.saved}/{state.list.length}…
        </div>
        <ProgressBar value={state.saved / Math.max(1, state.list.length)} />
      </div>
    );
  }
  const n = state.list.length;
  return (
    <div className="flex flex-wrap items-center justify-between gap-2" data-testid="generation-status">
      <div className="text-[13px] text-fg-muted">
        <b className="text-fg">
          {n} {n === 1 ? 'word' : 'words'}
        </b>{' '}
        · hover a row to drop it
      </div>
      <DeckColorPicker value={state.color} onChange={(c) => generator.set_color(c)} size={20} />
    </div>
  );
}

type Row = GeneratedEntry | Record<string, unknown>;

function DraftList({
  rows,
  shown,
  generating,
  onRemove,
}: {
  rows: readonly Row[];
  shown: number;
  generating: boolean;
  onRemove?: (key: number) => void;
}) {
  const box = useRef<HTMLDivElement>(null);
  const near_bottom = useRef(true);
  const track = () => {
    const el = box.current;
    if (el) near_bottom.current = el.scrollHeight - el.scrollTop - el.clientHeight <= FOLLOW_PX;
  };
  // New words keep the list at its end while the learner is reading there, never when scrolled up.
  useLayoutEffect(() => {
    const el = box.current;
    if (el && near_bottom.current) el.scrollTo({ top: el.scrollHeight, behavior: 'smooth' });
  }, [shown]);

  const skeletons = generating ? (shown === 0 ? 4 : 1) : 0;
  return (
    <div ref={box} onScroll={track} data-testid="generated-list" className="-mx-1 max-h-[44vh] overflow-y-auto px-1">
      <ol className="flex flex-col gap-1.5">
        <AnimatePresence initial={false}>
          {rows.map((row, i) => {
            const key = 'key' in row && typeof row.key === 'number' ? row.key : i;
            return (
              <motion.li
                key={key}
                layout="position"
                initial={{ opacity: 0, y: 10 }}
                animate={{ opacity: 1, y: 0, height: 'auto' }}
                exit={{ opacity: 0, height: 0 }}
                transition={ROW_SPRING}
                className="overflow-hidden"
              >
                <EntryRow row={row} position={i + 1} onRemove={onRemove ? () => onRemove(key) : undefined} />
              </motion.li>
            );
          })}
        </AnimatePresence>
        {Array.from({ length: skeletons }, (_, i) => (
          <li
            key={`skeleton-${i}`}
            data-testid="generated-skeleton"
            className="flex items-center gap-3 rounded-ctl bg-surface-2/60 px-3 py-3"
          >
            <Skeleton className="h-4 w-5" />
            <Skeleton className="h-4 w-1/4" />
            <Skeleton className="h-3 flex-1" />
          </li>
        ))}
      </ol>
    </div>
  );
}

function EntryRow({ row, position, onRemove }: { row: Row; position: number; onRemove?: () => void }) {
  const text = (value: unknown) => (typeof value === 'string' ? value.trim() : '');
  const term = text(row.term);
  const reading = text(row.reading);
  const pos = text(row.pos);
  const meaning = text(row.meaning);
  const example = text(row.example);
  return (
    <div className="group flex items-start gap-3 rounded-ctl bg-surface-2 px-3 py-2.5" data-testid="generated-row">
      <span className="w-6 shrink-0 pt-0.5 text-right text-xs tabular-nums text-fg-subtle">{position}</span>
      <div className="w-[34%] min-w-0 shrink-0">
        <div className="truncate font-semibold">
          {term}
          {reading && <span className="ml-1.5 text-[13px] font-normal text-fg-muted">{reading}</span>}
        </div>
        {pos && <div className="truncate text-xs text-fg-subtle">{pos}</div>}
      </div>
      <div className="min-w-0 flex-1">
        {meaning ? <div className="text-sm">{meaning}</div> : <Skeleton className="mt-1 h-3 w-2/3" />}
        {example && <div className="mt-0.5 text-xs text-fg-muted">{example}</div>}
      </div>
      {onRemove && (
        <Button
          variant="ghost"
          size="icon-sm"
          aria-label={`Remove ${term}`}
          onClick={onRemove}
          className="opacity-0 transition-opacity focus-visible:opacity-100 group-hover:opacity-100"
        >
          <X className="size-4" />
        </Button>
      )}
    </div>
  );
}
