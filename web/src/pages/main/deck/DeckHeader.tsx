// The deck's coloured band: what it is, its figures and what can be done with it.
import { ArrowLeft, BookOpen, Download, MoreHorizontal, Pencil, Plus, Route, Send, Trash2 } from 'lucide-react';
import { motion } from 'motion/react';
import { Link } from 'react-router';
import { DECK_GRADIENTS, DEFAULT_DECK_ICON, type DeckInfo } from '../../../engine/decks';
import { Button, Menu } from '../../../ui/kit';
import { LanguageLabel } from '../../../ui/learning';
import { time_ago } from '../../../ui/utils';
import { known_percent, shaded_first } from '../decks/deck_rules';
import { DeckKindBadge, DeckProgressBar, deck_band } from '../decks/visuals';

export interface HeaderActions {
  onStudy: () => void;
  onPath: () => void;
  onEdit: () => void;
  onAddWords: () => void;
  onExport: () => void;
  onSendToAnki: () => void;
  onDelete: () => void;
}

export function BackLink() {
  return (
    <Link
      to="/decks"
      className="mb-3 inline-flex items-center gap-1.5 rounded-md text-[13px] font-medium text-fg-muted outline-none transition hover:text-fg focus-visible:ring-2 focus-visible:ring-ring"
    >
      <ArrowLeft className="size-3.5" />
      All decks
    </Link>
  );
}

function Tile({ label, value }: { label: string; value: number | undefined }) {
  return (
    <div className="rounded-2xl border border-white/20 bg-white/15 px-4 py-3 backdrop-blur-md">
      <div className="text-[11.5px] font-semibold uppercase tracking-wider text-white">{label}</div>
      <div className="mt-0.5 font-display text-2xl font-bold tabular-nums" data-testid={`deck-tile-${label}`}>
        {value ?? '–'}
      </div>
    </div>
  );
}

export function DeckHeader({
  deck,
  ready,
  actions,
}: {
  deck: DeckInfo;
  ready: number | undefined;
  actions: HeaderActions;
}) {
  const theme = DECK_GRADIENTS[deck.color];
  const icon = deck.icon || DEFAULT_DECK_ICON;
  const empty = deck.count === 0;
  const percent = known_percent(deck.known, deck.count);
  return (
    <section
      data-testid="deck-header"
      className="relative mb-6 overflow-hidden rounded-[28px] p-7 text-white"
      style={{ background: deck_band(deck.color), boxShadow: `0 24px 60px -28px ${theme.glow}` }}
    >
      <span
        aria-hidden
        className="pointer-events-none absolute -right-6 -top-10 select-none text-[200px] leading-none opacity-[0.13]"
      >
        {icon}
      </span>
      <div className="relative flex flex-wrap items-start gap-5">
        <motion.span
          key={icon}
          aria-hidden
          initial={{ scale: 0.6, opacity: 0 }}
          animate={{ scale: 1, opacity: 1 }}
          transition={{ type: 'spring', stiffness: 420, damping: 22 }}
          className="grid size-16 shrink-0 place-items-center rounded-2xl border border-white/30 bg-white/20 text-[34px] shadow-lg backdrop-blur-md"
        >
          {icon}
        </motion.span>
        <div className="min-w-0 flex-1">
          <div className="flex flex-wrap items-center gap-2 text-[12.5px] text-white/85">
            <DeckKindBadge kind={deck.kind} />
            {deck.lang && (
              <span className="rounded-full bg-black/20 px-2 py-0.5 backdrop-blur-sm">
                <LanguageLabel code={deck.lang} />
              </span>
            )}
            <span>Updated {time_ago(deck.updatedAt)}</span>
          </div>
          <h1 className="mt-1.5 line-clamp-2 break-words font-display text-[32px] font-bold leading-tight tracking-tight">
            {deck.name}
          </h1>
          {deck.description && <p className="mt-1 max-w-2xl text-[15px] text-white/85">{deck.description}</p>}
        </div>
        <div className="flex items-center gap-2">
          <Button
            variant="secondary"
            className="border-0 bg-white text-slate-900 hover:bg-white/90"
            icon={<BookOpen className="size-4" />}
            disabled={empty}
            onClick={actions.onStudy}
          >
            Study
            {ready !== undefined && ready > 0 && (
              <span
                className="ml-1 rounded-full px-1.5 text-xs font-bold text-white tabular-nums"
                style={{ background: shaded_first(theme) }}
                data-testid="deck-ready"
              >
                {ready}
              </span>
            )}
          </Button>
          <Button
            variant="secondary"
            className="border-white/30 bg-white/15 text-white hover:bg-white/25"
            icon={<Route className="size-4" />}
            disabled={empty}
            onClick={actions.onPath}
          >
            Learning path
          </Button>
          <Menu
            trigger={
              <Button
                variant="secondary"
                size="icon"
                aria-label="More actions"
                className="border-white/30 bg-white/15 text-white hover:bg-white/25"
              >
                <MoreHorizontal className="size-4" />
              </Button>
            }
            items={[
              { label: 'Edit deck', icon: <Pencil className="size-4" />, onSelect: actions.onEdit },
              { label: 'Add words', icon: <Plus className="size-4" />, onSelect: actions.onAddWords },
              { separator: true },
              { label: 'Export CSV', icon: <Download className="size-4" />, onSelect: actions.onExport },
              { label: 'Send to Anki', icon: <Send className="size-4" />, onSelect: actions.onSendToAnki },
              { separator: true },
              { label: 'Delete deck', icon: <Trash2 className="size-4" />, danger: true, onSelect: actions.onDelete },
            ]}
          />
        </div>
      </div>
      <div className="relative mt-6 grid grid-cols-2 gap-3 md:grid-cols-4">
        <Tile label="Words" value={deck.count} />
        <Tile label="Learning" value={deck.learning} />
        <Tile label="Known" value={deck.known} />
        <Tile label="Due now" value={ready} />
      </div>
      <div className="relative mt-5 flex items-center gap-3">
        <DeckProgressBar color={deck.color} total={deck.count} known={deck.known} learning={deck.learning} onDark />
        <span className="shrink-0 text-[13px] font-semibold tabular-nums" data-testid="deck-percent">
          {percent}% known
        </span>
      </div>
    </section>
  );
}
