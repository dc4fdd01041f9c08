// How a deck looks wherever it shows: its card, kind badge, icon chip, progress bar, and the dialog
// that creates or edits it with its icon and colour pickers.
import { Check, Play } from 'lucide-react';
import { motion } from 'motion/react';
import { RadioGroup } from 'radix-ui';
import { useEffect, useRef, useState, type CSSProperties, type KeyboardEvent } from 'react';
import { error_message } from '../../../bridge';
import {
  DECK_COLORS,
  DECK_GRADIENTS,
  DECK_KINDS,
  DEFAULT_DECK_ICON,
  type DeckColor,
  type DeckInfo,
} from '../../../engine/decks';
import { Button, Dialog, FieldLabel, Input, Textarea, Tip, cn, toast } from '../../../ui/kit';
import { useCalm } from '../../../ui/motion';
import { plural } from '../../../ui/utils';
import { band_shade, icon_choices, known_percent, new_deck_values, type DeckFormValues } from './deck_rules';

export const deck_gradient = (color: DeckColor, angle = 135) =>
  `linear-gradient(${angle}deg, ${DECK_GRADIENTS[color].from}, ${DECK_GRADIENTS[color].to})`;

/** The deck page's band: the deck's gradient, shaded where white text would not read on it. */
export function deck_band(color: DeckColor): string {
  const shade = band_shade(DECK_GRADIENTS[color]);
  return `linear-gradient(rgb(0 0 0 / ${shade}), rgb(0 0 0 / ${shade})), ${deck_gradient(color, 125)}`;
}

const capitalised = (text: string) => text.charAt(0).toUpperCase() + text.slice(1);

export function DeckKindBadge({ kind, className }: { kind: string; className?: string }) {
  const badge = DECK_KINDS.find((k) => k.kind === kind)?.badge;
  if (!badge) return null;
  return (
    <span
      className={cn(
        'inline-flex items-center rounded-full bg-black/30 px-2 py-0.5 text-[11px] font-semibold uppercase tracking-wider text-white backdrop-blur-sm',
        className,
      )}
    >
      {badge}
    </span>
  );
}

export function DeckIconChip({
  color,
  icon,
  className,
}: {
  color: DeckColor;
  icon: string | null | undefined;
  className?: string;
}) {
  return (
    <span
      aria-hidden
      className={cn('grid size-10 shrink-0 place-items-center rounded-xl text-xl', className)}
      style={{ background: deck_gradient(color), boxShadow: `0 6px 16px -6px ${DECK_GRADIENTS[color].glow}` }}
    >
      {icon || DEFAULT_DECK_ICON}
    </span>
  );
}

export function DeckProgressBar({
  color,
  total,
  known,
  learning,
  onDark,
  className,
}: {
  color: DeckColor;
  total: number;
  known: number;
  learning: number;
  onDark?: boolean;
  className?: string;
}) {
  const calm = useCalm();
  const share = (n: number) => (total > 0 ? Math.min(1, Math.max(0, n / total)) : 0);
  const grow: CSSProperties = calm ? {} : { transition: 'width 700ms cubic-bezier(0.22, 1, 0.36, 1)' };
  const theme = DECK_GRADIENTS[color];
  return (
    <div
      role="progressbar"
      aria-label="Known words"
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={known_percent(known, total)}
      className={cn(
        'flex h-1.5 w-full overflow-hidden rounded-full',
        onDark ? 'bg-white/20' : 'bg-surface-3',
        className,
      )}
    >
      <div
        className="h-full"
        style={{ ...grow, width: `${share(known) * 100}%`, background: onDark ? '#ffffff' : deck_gradient(color, 90) }}
      />
      <div
        className="h-full"
        style={{
          ...grow,
          width: `${share(learning) * 100}%`,
          background: onDark ? 'rgb(255 255 255 / 0.45)' : `${theme.to}55`,
        }}
      />
    </div>
  );
}

export interface DeckCardDeck extends DeckInfo {
  ready: number;
}

function deck_blurb(deck: Pick<DeckInfo, 'description' | 'count'>): string {
  if (deck.description) return deck.description;
  return deck.count > 0 ? 'Words to study together.' : 'Empty — add words from your library.';
}

export function DeckCard({
  deck,
  index,
  onOpen,
  onStudy,
}: {
  deck: DeckCardDeck;
  index: number;
  onOpen: () => void;
  onStudy: () => void;
}) {
  const theme = DECK_GRADIENTS[deck.color];
  const icon = deck.icon || DEFAULT_DECK_ICON;
  return (
    <motion.article
      data-testid="deck-card"
      initial={{ opacity: 0, y: 14 }}
      animate={{ opacity: 1, y: 0 }}
      transition={{ type: 'spring', stiffness: 340, damping: 28, delay: Math.min(index, 14) * 0.035 }}
      className="raised group relative flex flex-col overflow-hidden rounded-card bg-surface/90 transition-shadow hover:shadow-[0_14px_36px_-14px_var(--deck-glow)]"
      style={{ ['--deck-glow' as string]: theme.glow }}
    >
      <div className="relative h-[112px] shrink-0 overflow-hidden" style={{ background: deck_gradient(deck.color) }}>
        <span
          aria-hidden
          className="pointer-events-none absolute -bottom-6 -right-3 select-none text-[104px] leading-none opacity-20"
        >
          {icon}
        </span>
        <DeckKindBadge kind={deck.kind} className="absolute left-3 top-3" />
        {deck.ready > 0 && (
          <span className="absolute right-3 top-3 rounded-full bg-white px-2 py-0.5 text-[11px] font-bold text-slate-900 shadow">
            {deck.ready} due
          </span>
        )}
        <span
          aria-hidden
          className="absolute bottom-3 left-3 grid size-11 place-items-center rounded-xl border border-white/30 bg-white/20 text-2xl backdrop-blur-md"
        >
          {icon}
        </span>
        {deck.ready > 0 && (
          <Tip label="Study this deck">
            <button
              type="button"
              aria-label={`Study ${deck.name}`}
              onClick={onStudy}
              className="absolute bottom-3 right-3 z-10 grid size-10 place-items-center rounded-full bg-white text-slate-900 shadow-lg transition hover:scale-105 focus-visible:outline focus-visible:outline-2 focus-visible:outline-white"
            >
              <Play className="ml-0.5 size-4 fill-current" />
            </button>
          </Tip>
        )}
      </div>
      <div className="flex flex-1 flex-col gap-1.5 px-4 pb-4 pt-3">
        {/* The name's button stretches over the whole card, so the card opens with a click or Enter. */}
        <button
          type="button"
          onClick={onOpen}
          className="truncate text-left font-display text-[15px] font-semibold outline-none after:absolute after:inset-0 after:rounded-card focus-visible:after:ring-2 focus-visible:after:ring-ring"
        >
          {deck.name}
        </button>
        <p className="line-clamp-2 min-h-[2.5em] text-[13px] leading-snug text-fg-muted">{deck_blurb(deck)}</p>
        <div className="mt-auto flex items-baseline justify-between gap-2 pt-1 text-xs text-fg-muted">
          <span className="truncate">
            {plural(deck.count, 'word')}
            {` · ${deck.learning} learning · ${deck.known} known`}
          </span>
          <span className="font-semibold text-fg" data-testid="deck-percent">
            {known_percent(deck.known, deck.count)}%
          </span>
        </div>
        <DeckProgressBar color={deck.color} total={deck.count} known={deck.known} learning={deck.learning} />
      </div>
    </motion.article>
  );
}

export function DeckIconPicker({
  value,
  color,
  onChange,
}: {
  value: string;
  color: DeckColor;
  onChange: (icon: string) => void;
}) {
  return (
    <RadioGroup.Root
      aria-label="Deck icon"
      value={value}
      onValueChange={onChange}
      orientation="horizontal"
      className="grid grid-cols-8 gap-1.5"
    >
      {icon_choices(value).map((icon) => (
        <RadioGroup.Item
          key={icon}
          value={icon}
          aria-label={icon}
          className={cn(
            'grid aspect-square place-items-center rounded-[10px] text-lg outline-none transition focus-visible:ring-2 focus-visible:ring-ring',
            icon === value ? 'shadow-md' : 'bg-surface-2 hover:bg-surface-3',
          )}
          style={icon === value ? { background: deck_gradient(color) } : undefined}
        >
          {icon}
        </RadioGroup.Item>
      ))}
    </RadioGroup.Root>
  );
}

export function DeckColorPicker({
  value,
  onChange,
  size = 28,
}: {
  value: DeckColor;
  onChange: (color: DeckColor) => void;
  size?: number;
}) {
  return (
    <RadioGroup.Root
      aria-label="Deck color"
      value={value}
      onValueChange={(v) => onChange(v as DeckColor)}
      orientation="horizontal"
      className="flex flex-wrap gap-2.5"
    >
      {DECK_COLORS.map((color) => (
        <Tip key={color} label={capitalised(color)}>
          <RadioGroup.Item
            value={color}
            aria-label={capitalised(color)}
            className="grid place-items-center rounded-full text-white outline-none transition hover:scale-110 focus-visible:ring-2 focus-visible:ring-ring focus-visible:ring-offset-2 focus-visible:ring-offset-surface"
            style={{
              width: size,
              height: size,
              background: deck_gradient(color),
              boxShadow:
                color === value
                  ? `0 0 0 2px var(--surface), 0 0 0 4px ${DECK_GRADIENTS[color].to}, 0 4px 14px ${DECK_GRADIENTS[color].glow}`
                  : undefined,
            }}
          >
            <RadioGroup.Indicator>
              <Check className="size-3.5" strokeWidth={3} />
            </RadioGroup.Indicator>
          </RadioGroup.Item>
        </Tip>
      ))}
    </RadioGroup.Root>
  );
}

export interface DeckFormDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  initial?: DeckFormValues;
  title: string;
  description?: string;
  submitLabel: string;
  onSubmit: (values: DeckFormValues) => Promise<void> | void;
}

export function DeckFormDialog({
  open,
  onOpenChange,
  initial,
  title,
  description,
  submitLabel,
  onSubmit,
}: DeckFormDialogProps) {
  const [values, set_values] = useState<DeckFormValues>(() => initial ?? new_deck_values());
  const [saving, set_saving] = useState(false);
  const saving_ref = useRef(false);
  const initial_ref = useRef(initial);
  initial_ref.current = initial;

  // Every opening starts from the given values, or from a blank deck.
  useEffect(() => {
    if (open) set_values(initial_ref.current ?? new_deck_values());
  }, [open]);

  const set = <K extends keyof DeckFormValues>(key: K, value: DeckFormValues[K]) =>
    set_values((v) => ({ ...v, [key]: value }));
  const can_submit = values.name.trim() !== '' && !saving;

  const submit = async () => {
    if (saving_ref.current || values.name.trim() === '') return;
    saving_ref.current = true;
    set_saving(true);
    try {
      await onSubmit({ ...values, name: values.name.trim(), description: values.description.trim() });
      onOpenChange(false);
    } catch (error) {
      toast.error("Couldn't save the deck", { description: error_message(error) });
    } finally {
      saving_ref.current = false;
      set_saving(false);
    }
  };

  const submit_on_ctrl_enter = (e: KeyboardEvent) => {
    if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
      e.preventDefault();
      void submit();
    }
  };

  return (
    <Dialog
      open={open}
      onOpenChange={(next) => {
        if (!saving_ref.current) onOpenChange(next);
      }}
      title={title}
      description={description}
      footer={
        <>
          <Button variant="ghost" disabled={saving} onClick={() => onOpenChange(false)}>
            Cancel
          </Button>
          <Button variant="primary" disabled={!can_submit} loading={saving} onClick={() => void submit()}>
            {submitLabel}
          </Button>
        </>
      }
    >
      <div className="flex flex-col gap-4">
        <div
          data-testid="deck-preview"
          className="relative flex items-center gap-3 overflow-hidden rounded-card px-4 py-3.5 text-white"
          style={{
            background: deck_gradient(values.color),
            boxShadow: `0 10px 28px -12px ${DECK_GRADIENTS[values.color].glow}`,
          }}
        >
          <span className="grid size-11 shrink-0 place-items-center rounded-xl border border-white/30 bg-white/20 text-2xl backdrop-blur-md">
            {values.icon || DEFAULT_DECK_ICON}
          </span>
          <div className="min-w-0">
            <div className="truncate font-display text-[15px] font-semibold">
              {values.name.trim() || 'Untitled deck'}
            </div>
            <div className="line-clamp-2 text-[12.5px] text-white/80">
              {values.description.trim() || 'A collection of words to study together'}
            </div>
          </div>
        </div>
        <label className="block">
          <FieldLabel label="Name" />
          <Input
            autoFocus
            value={values.name}
            maxLength={60}
            placeholder="e.g. Elden Ring — weapons & spells"
            onChange={(e) => set('name', e.target.value)}
          />
        </label>
        <label className="block">
          <FieldLabel
            label={
              <>
                Description <span className="font-normal text-fg-subtle">· optional</span>
              </>
            }
          />
          <Textarea
            rows={2}
            value={values.description}
            maxLength={200}
            placeholder="What's this deck for?"
            onChange={(e) => set('description', e.target.value)}
            onKeyDown={submit_on_ctrl_enter}
            className="resize-none"
          />
        </label>
        <div>
          <FieldLabel label="Icon" />
          <DeckIconPicker value={values.icon} color={values.color} onChange={(icon) => set('icon', icon)} />
        </div>
        <div>
          <FieldLabel label="Color" />
          <DeckColorPicker value={values.color} onChange={(color) => set('color', color)} />
        </div>
      </div>
    </Dialog>
  );
}
