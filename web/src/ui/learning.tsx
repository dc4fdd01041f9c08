// Learning-specific pieces shared by the library, the Lens, the drawer and the review screens.
import { BookmarkCheck, Check, CircleDashed, EyeOff, GraduationCap, Sparkles, Volume2 } from 'lucide-react';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { language_of } from '../lib/languages';
import { speak, stop_speaking } from '../ai/speech';
import type { ItemStatus } from '../engine/items';
import { Badge, Button, Kbd, Spinner, Tip, cn } from './kit';
import { format_hotkey } from './utils';

export const STATUS_INFO: Record<
  ItemStatus,
  { label: string; tone: 'new' | 'learning' | 'known' | 'neutral'; hint: string; icon: ReactNode }
> = {
  new: { label: 'New', tone: 'new', hint: 'Not studying yet', icon: <CircleDashed className="size-3.5" /> },
  learning: {
    label: 'Learning',
    tone: 'learning',
    hint: 'In your reviews and encounters',
    icon: <GraduationCap className="size-3.5" />,
  },
  known: { label: 'Known', tone: 'known', hint: 'You know this word', icon: <Check className="size-3.5" /> },
  ignored: {
    label: 'Ignored',
    tone: 'neutral',
    hint: 'Names, noise — never highlight',
    icon: <EyeOff className="size-3.5" />,
  },
};

const DOT: Record<ItemStatus, string> = {
  new: 'bg-new',
  learning: 'bg-learning',
  known: 'bg-known',
  ignored: 'bg-fg-subtle',
};

export function StatusDot({ status }: { status: ItemStatus }) {
  return (
    <span className={cn('inline-block size-2 rounded-full', DOT[status])} aria-label={STATUS_INFO[status].label} />
  );
}

export function StatusBadge({ status }: { status: ItemStatus }) {
  const info = STATUS_INFO[status];
  return (
    <Badge tone={info.tone}>
      {info.icon}
      {info.label}
    </Badge>
  );
}

export function StatusToggle({
  status,
  saved,
  onChange,
  compact,
}: {
  status: ItemStatus | null;
  saved: boolean;
  onChange: (status: ItemStatus) => void;
  compact?: boolean;
}) {
  return (
    <div className="inline-flex gap-1">
      {(['learning', 'known', 'ignored'] as const).map((s) => {
        const info = STATUS_INFO[s];
        const label = s === 'learning' && (!saved || status !== 'learning') ? 'Study' : info.label;
        return (
          <Tip key={s} label={info.hint}>
            <Button
              size={compact ? 'icon-sm' : 'sm'}
              variant={status === s ? 'soft' : 'ghost'}
              aria-pressed={status === s}
              aria-label={label}
              onClick={() => onChange(s)}
              icon={info.icon}
            >
              {!compact && label}
            </Button>
          </Tip>
        );
      })}
    </div>
  );
}

/** The longest a Listen button shows itself active when speech never reports its end. */
export function listen_timeout_ms(text: string): number {
  return Math.min(12_000, 1_200 + 120 * [...text].length);
}

/** A speaker button that reads its text aloud; pressed again while it speaks, it stops. */
export function ListenButton({
  text,
  lang,
  size = 'md',
  rate,
  className,
}: {
  text: string;
  lang: string;
  size?: 'sm' | 'md';
  /** Speech rate for this button, e.g. 0.55 for a slower replay; the learner's own rate otherwise. */
  rate?: number;
  className?: string;
}) {
  const [active, set_active] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const done = () => {
    clearTimeout(timer.current);
    set_active(false);
  };
  return (
    <Button
      variant={active ? 'soft' : 'ghost'}
      size={size === 'sm' ? 'icon-sm' : 'icon'}
      className={className}
      title="Listen (Space)"
      aria-label="Listen"
      aria-pressed={active}
      onClick={(e) => {
        e.stopPropagation();
        if (active) {
          stop_speaking();
          done();
          return;
        }
        set_active(true);
        clearTimeout(timer.current);
        timer.current = setTimeout(done, listen_timeout_ms(text));
        void speak(text, lang, { onEnd: done, rate });
      }}
    >
      <Volume2 className={cn('size-4', active && 'animate-pulse')} />
    </Button>
  );
}

export function LanguageLabel({ code, native }: { code: string; native?: boolean }) {
  const info = language_of(code);
  return (
    <span className="inline-flex items-center gap-1.5">
      <span>{info.flag}</span>
      <span>{native ? info.native : info.name}</span>
    </span>
  );
}

export function ReadingText({
  text,
  reading,
  lang,
  className,
}: {
  text: string;
  reading?: string | null;
  lang: string;
  className?: string;
}) {
  if (!reading || reading === text)
    return (
      <span lang={lang} className={className}>
        {text}
      </span>
    );
  return (
    <ruby lang={lang} className={className}>
      {text}
      <rt className="text-[max(0.45em,11px)] font-medium tracking-wide text-fg-muted">{reading}</rt>
    </ruby>
  );
}

/** A hotkey as key caps; `tight` packs them closer, for narrow places such as the sidebar. */
export function HotkeyDisplay({ combo, tight }: { combo: string; tight?: boolean }) {
  return (
    <span className={cn('inline-flex items-center', tight ? 'min-w-0 gap-0.5 overflow-hidden' : 'gap-1')}>
      {format_hotkey(combo)
        .split('+')
        .map((key, i) => (
          <Kbd key={i} className={tight ? 'px-1' : undefined}>
            {key}
          </Kbd>
        ))}
    </span>
  );
}

export function ThinkingIndicator({ label = 'Thinking' }: { label?: string }) {
  return (
    <span className="inline-flex items-center gap-2 text-sm text-fg-muted">
      <Spinner />
      {label}
      <span className="inline-flex gap-0.5">
        {[0, 1, 2].map((i) => (
          <span
            key={i}
            className="size-1 rounded-full bg-current"
            style={{ animation: `vorn-dot 1.2s ${i * 0.15}s infinite ease-in-out` }}
          />
        ))}
      </span>
    </span>
  );
}

export function SavedMark() {
  return (
    <span className="inline-flex items-center gap-1 text-sm font-medium text-known">
      <BookmarkCheck className="size-4" /> Saved
    </span>
  );
}

export function LogoMark({ size = 28 }: { size?: number }) {
  return (
    <span
      className="accent-gradient inline-grid shrink-0 place-items-center shadow-[0_6px_18px_-6px_var(--ring)]"
      style={{ width: size, height: size, borderRadius: size * 0.32 }}
      aria-hidden
      data-testid="logo-mark"
    >
      <Sparkles style={{ width: size * 0.56, height: size * 0.56 }} strokeWidth={2.4} />
    </span>
  );
}

export function WordMark({ height = 16 }: { height?: number }) {
  return (
    <svg
      role="img"
      aria-label="Talvenix"
      width={height * 5.6881}
      height={height}
      viewBox="0 0 91 16"
      className="text-fg"
    >
      <text
        x="0"
        y="13.4"
        fill="currentColor"
        style={{ fontFamily: 'Gabarito, var(--font-display)', fontWeight: 800, fontSize: 17, letterSpacing: '-0.2px' }}
        textLength="90"
        lengthAdjust="spacingAndGlyphs"
      >
        Talvenix
      </text>
    </svg>
  );
}
