// The basic controls every page draws with. They keep no state beyond what drawing needs.
import { Loader2, X } from 'lucide-react';
import { Dialog as D, DropdownMenu, Popover as P, Tooltip as T } from 'radix-ui';
import {
  forwardRef,
  type ButtonHTMLAttributes,
  type InputHTMLAttributes,
  type KeyboardEvent,
  type ReactNode,
  type TextareaHTMLAttributes,
  useLayoutEffect,
  useRef,
  useState,
} from 'react';

import { useCovered } from './modal_stack';
export { Toaster, toast } from './kit_toast';

export function cn(...parts: (string | false | null | undefined)[]): string {
  return parts.filter(Boolean).join(' ');
}

type Variant = 'primary' | 'secondary' | 'ghost' | 'outline' | 'danger' | 'soft' | 'glass';
type Size = 'xs' | 'sm' | 'md' | 'lg' | 'icon' | 'icon-sm' | 'icon-lg';

const VARIANTS: Record<Variant, string> = {
  primary:
    'accent-gradient shadow-[0_6px_20px_-6px_var(--ring)] hover:brightness-110 active:brightness-95 font-semibold',
  secondary: 'bg-surface-2 text-fg border border-line hover:bg-surface-3',
  ghost: 'text-fg-muted hover:text-fg hover:bg-surface-3/70',
  outline: 'border border-line-strong text-fg hover:bg-surface-2',
  danger: 'bg-danger/90 text-white hover:bg-danger',
  soft: 'bg-accent-soft text-accent hover:brightness-125',
  glass: 'bg-glass backdrop-blur-md border border-[var(--glass-border)] text-fg hover:bg-surface-3',
};

const SIZES: Record<Size, string> = {
  xs: 'h-7 px-2.5 text-xs gap-1 rounded-[10px]',
  sm: 'h-8 px-3 text-[13px] gap-1.5 rounded-[12px]',
  md: 'h-10 px-4 text-sm gap-2 rounded-ctl',
  lg: 'h-12 px-6 text-[15px] gap-2 rounded-ctl',
  icon: 'h-10 w-10 rounded-ctl',
  'icon-sm': 'h-8 w-8 rounded-[11px]',
  'icon-lg': 'h-12 w-12 rounded-ctl',
};

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: Variant;
  size?: Size;
  icon?: ReactNode;
  loading?: boolean;
}

export const Button = forwardRef<HTMLButtonElement, ButtonProps>(function Button(
  { variant = 'secondary', size = 'md', icon, loading, disabled, className, children, type = 'button', ...rest },
  ref,
) {
  return (
    <button
      ref={ref}
      type={type}
      disabled={disabled || loading}
      className={cn(
        'inline-flex shrink-0 items-center justify-center whitespace-nowrap font-medium transition-[background,filter,color,transform] duration-150 active:scale-[0.98] disabled:pointer-events-none disabled:opacity-45',
        VARIANTS[variant],
        SIZES[size],
        className,
      )}
      {...rest}
    >
      {loading ? <Loader2 className="size-4 animate-spin" /> : icon}
      {children}
    </button>
  );
});

export interface InputProps extends InputHTMLAttributes<HTMLInputElement> {
  icon?: ReactNode;
  trailing?: ReactNode;
}

export const Input = forwardRef<HTMLInputElement, InputProps>(function Input(
  { icon, trailing, className, ...rest },
  ref,
) {
  return (
    <div
      className={cn(
        'flex h-10 items-center gap-2 rounded-ctl border border-line bg-surface-2 px-3 text-sm transition focus-within:border-accent focus-within:ring-2 focus-within:ring-ring',
        className,
      )}
    >
      {icon && <span className="text-fg-subtle">{icon}</span>}
      <input
        ref={ref}
        className="selectable h-full min-w-0 flex-1 bg-transparent text-fg outline-none placeholder:text-fg-subtle"
        {...rest}
      />
      {trailing}
    </div>
  );
});

export const Textarea = forwardRef<HTMLTextAreaElement, TextareaHTMLAttributes<HTMLTextAreaElement>>(function Textarea(
  { className, ...rest },
  ref,
) {
  return (
    <textarea
      ref={ref}
      className={cn(
        'selectable w-full rounded-ctl border border-line bg-surface-2 px-3 py-2 text-sm text-fg outline-none transition placeholder:text-fg-subtle focus:border-accent focus:ring-2 focus:ring-ring',
        className,
      )}
      {...rest}
    />
  );
});

export function Switch({
  checked,
  onChange,
  size = 'md',
  label,
  disabled,
}: {
  checked: boolean;
  onChange: (value: boolean) => void;
  size?: 'sm' | 'md';
  label?: string;
  disabled?: boolean;
}) {
  const sm = size === 'sm';
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      aria-label={label}
      disabled={disabled}
      onClick={() => onChange(!checked)}
      className={cn(
        'relative inline-flex shrink-0 items-center rounded-full transition-colors disabled:opacity-45',
        sm ? 'h-5 w-9' : 'h-6 w-11',
        checked ? 'bg-accent' : 'bg-switch-off',
      )}
    >
      <span
        className={cn(
          'inline-block rounded-full bg-white shadow transition-transform',
          sm ? 'size-4' : 'size-5',
          checked ? (sm ? 'translate-x-[18px]' : 'translate-x-[22px]') : 'translate-x-0.5',
        )}
      />
    </button>
  );
}

export interface SegmentOption<V extends string> {
  value: V;
  label: ReactNode;
  icon?: ReactNode;
}

// Arrow keys move the choice as in a radio group: Left and Right step with wrap-around, Home and End
// jump to the ends; only the chosen option takes part in the Tab order.
const SEGMENT_KEYS: Record<string, (at: number, count: number) => number> = {
  ArrowLeft: (at, count) => (at - 1 + count) % count,
  ArrowRight: (at, count) => (at + 1) % count,
  Home: () => 0,
  End: (_, count) => count - 1,
};

export function Segmented<V extends string>({
  options,
  value,
  onChange,
  size = 'md',
}: {
  options: readonly SegmentOption<V>[];
  value: V;
  onChange: (value: V) => void;
  size?: 'sm' | 'md';
}) {
  const chosen = options.findIndex((o) => o.value === value);
  const on_key = (e: KeyboardEvent<HTMLDivElement>) => {
    const step = SEGMENT_KEYS[e.key];
    if (!step || options.length === 0) return;
    e.preventDefault();
    const next = step(Math.max(chosen, 0), options.length);
    e.currentTarget.querySelectorAll<HTMLButtonElement>(':scope > button')[next]?.focus();
    if (options[next].value !== value) onChange(options[next].value);
  };
  return (
    <div className="inline-flex rounded-ctl border border-line bg-surface-2 p-1" onKeyDown={on_key}>
      {options.map((o, i) => (
        <button
          key={o.value}
          type="button"
          onClick={() => onChange(o.value)}
          aria-pressed={o.value === value}
          tabIndex={i === Math.max(chosen, 0) ? 0 : -1}
          className={cn(
            'inline-flex items-center gap-1.5 rounded-[10px] font-medium transition',
            size === 'sm' ? 'h-7 px-2.5 text-xs' : 'h-8 px-3.5 text-[13px]',
            o.value === value ? 'bg-surface text-fg shadow-sm' : 'text-fg-muted hover:text-fg',
          )}
        >
          {o.icon}
          {o.label}
        </button>
      ))}
    </div>
  );
}

export type Tone = 'neutral' | 'accent' | 'new' | 'learning' | 'known' | 'danger' | 'outline';

const TONES: Record<Tone, string> = {
  neutral: 'bg-surface-3 text-fg-muted',
  accent: 'bg-accent-soft text-accent',
  new: 'bg-new/15 text-new',
  learning: 'bg-learning/15 text-learning',
  known: 'bg-known/15 text-known',
  danger: 'bg-danger/15 text-danger',
  outline: 'border border-line-strong text-fg-muted',
};

export function Badge({
  tone = 'neutral',
  className,
  children,
}: {
  tone?: Tone;
  className?: string;
  children: ReactNode;
}) {
  return (
    <span
      className={cn(
        'inline-flex items-center gap-1 rounded-full px-2 py-0.5 text-[11px] font-semibold tracking-wide',
        TONES[tone],
        className,
      )}
    >
      {children}
    </span>
  );
}

export function Card({
  className,
  children,
  onClick,
  ...rest
}: { className?: string; children?: ReactNode; onClick?: () => void } & Omit<
  React.HTMLAttributes<HTMLDivElement>,
  'onClick'
>) {
  return (
    <div
      onClick={onClick}
      className={cn('raised rounded-card bg-surface/90', onClick && 'cursor-pointer', className)}
      {...rest}
    >
      {children}
    </div>
  );
}

export function Kbd({ children, className }: { children: ReactNode; className?: string }) {
  return (
    <kbd
      className={cn(
        'inline-flex h-5 min-w-5 items-center justify-center rounded-md border border-line-strong bg-surface-2 px-1.5 font-sans text-[11px] font-semibold text-fg-muted shadow-[inset_0_-1px_0_var(--border-strong)]',
        className,
      )}
    >
      {children}
    </kbd>
  );
}

export function Spinner({ className }: { className?: string }) {
  return <Loader2 className={cn('size-4 animate-spin text-fg-muted', className)} />;
}

export function Skeleton({ className }: { className?: string }) {
  return <div className={cn('h-3 animate-pulse rounded-md bg-surface-3', className)} />;
}

const clamp01 = (v: number) => (Number.isFinite(v) ? Math.min(1, Math.max(0, v)) : 0);

const BAR_TONES = {
  accent: 'accent-gradient',
  known: 'bg-known',
  learning: 'bg-learning',
  new: 'bg-new',
} as const;

export function ProgressBar({
  value,
  tone = 'accent',
  className,
}: {
  value: number;
  tone?: keyof typeof BAR_TONES;
  className?: string;
}) {
  return (
    <div className={cn('h-1.5 w-full overflow-hidden rounded-full bg-surface-3', className)}>
      <div
        className={cn('h-full rounded-full transition-[width] duration-500', BAR_TONES[tone])}
        style={{ width: `${clamp01(value) * 100}%` }}
      />
    </div>
  );
}

let gradient_ids = 0;

export function ProgressCircle({
  value,
  size = 56,
  stroke = 6,
  children,
}: {
  value: number;
  size?: number;
  stroke?: number;
  children?: ReactNode;
}) {
  const r = (size - stroke) / 2;
  const length = 2 * Math.PI * r;
  // Kept for the circle's life: a new id on each render changes the SVG, and the page draws a frame
  // for a ring that looks the same.
  const [id] = useState(() => `pc-${(gradient_ids = (gradient_ids + 1) % 1e6)}`);
  return (
    <div className="relative inline-grid place-items-center" style={{ width: size, height: size }}>
      <svg width={size} height={size} className="-rotate-90">
        <defs>
          <linearGradient id={id} x1="0" y1="0" x2="1" y2="1">
            <stop offset="0%" stopColor="var(--accent)" />
            <stop offset="100%" stopColor="var(--accent-2)" />
          </linearGradient>
        </defs>
        <circle cx={size / 2} cy={size / 2} r={r} fill="none" stroke="var(--surface-3)" strokeWidth={stroke} />
        <circle
          cx={size / 2}
          cy={size / 2}
          r={r}
          fill="none"
          stroke={`url(#${id})`}
          strokeWidth={stroke}
          strokeLinecap="round"
          strokeDasharray={length}
          strokeDashoffset={length * (1 - clamp01(value))}
          style={{ transition: 'stroke-dashoffset 0.8s cubic-bezier(0.22, 1, 0.36, 1)' }}
        />
      </svg>
      <div className="absolute inset-0 grid place-items-center">{children}</div>
    </div>
  );
}

export function EmptyState({
  icon,
  title,
  body,
  action,
}: {
  icon?: ReactNode;
  title: ReactNode;
  body?: ReactNode;
  action?: ReactNode;
}) {
  return (
    <div className="flex flex-col items-center gap-2 px-6 py-10 text-center">
      {icon && (
        <div className="mb-1 grid size-12 place-items-center rounded-2xl bg-accent-soft text-accent">{icon}</div>
      )}
      <div className="font-display text-lg font-semibold">{title}</div>
      {body && <p className="max-w-sm text-sm text-fg-muted">{body}</p>}
      {action && <div className="mt-2">{action}</div>}
    </div>
  );
}

export function Tip({
  label,
  side = 'top',
  children,
}: {
  label: ReactNode;
  side?: 'top' | 'bottom' | 'left' | 'right';
  children: ReactNode;
}) {
  return (
    <T.Provider delayDuration={350}>
      <T.Root>
        <T.Trigger asChild>{children}</T.Trigger>
        <T.Portal>
          <T.Content
            side={side}
            sideOffset={6}
            // Closed, a tip goes at once: one closed while still fading in would otherwise stay until
            // its fade ended, beside the next one (as when Tab walks quickly along a toolbar).
            className="anim-fade z-50 rounded-lg bg-surface-3 px-2 py-1 text-xs text-fg shadow-lg data-[state=closed]:animate-none"
          >
            {label}
          </T.Content>
        </T.Portal>
      </T.Root>
    </T.Provider>
  );
}

export function SectionTitle({ children, action }: { children: ReactNode; action?: ReactNode }) {
  return (
    <div className="mb-3 flex items-center justify-between gap-2">
      <h2 className="text-[11px] font-bold uppercase tracking-[0.12em] text-fg-subtle">{children}</h2>
      {action}
    </div>
  );
}

export function FieldLabel({ label, hint }: { label: ReactNode; hint?: ReactNode }) {
  return (
    <div className="mb-1.5">
      <div className="text-sm font-medium">{label}</div>
      {hint && <div className="text-xs text-fg-muted">{hint}</div>}
    </div>
  );
}

/**
 * Dialogs and sheets here open from state, not from a trigger, so on closing the focus would fall to
 * the page's body: it goes back to what had it when the dialog opened, as a trigger would get it.
 * Read in a layout effect, before the dialog's own focus moves into it.
 */
function useFocusReturn(open: boolean) {
  const before = useRef<HTMLElement | null>(null);
  useLayoutEffect(() => {
    if (open) before.current = document.activeElement instanceof HTMLElement ? document.activeElement : null;
  }, [open]);
  return (event: Event) => {
    const target = before.current;
    before.current = null;
    if (!target || !target.isConnected || target === document.body) return;
    event.preventDefault();
    target.focus({ preventScroll: true });
  };
}

export function Dialog({
  open,
  onOpenChange,
  title,
  description,
  children,
  footer,
  wide,
}: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  title: ReactNode;
  description?: ReactNode;
  children?: ReactNode;
  footer?: ReactNode;
  wide?: boolean;
}) {
  const return_focus = useFocusReturn(open);
  const covered = useCovered(open);
  return (
    <D.Root open={open} onOpenChange={onOpenChange}>
      <D.Portal>
        {/* Backdrop and box on one layer: a dialog opened later paints its backdrop over an earlier one. */}
        <D.Overlay className="anim-fade fixed inset-0 z-50 bg-black/50 backdrop-blur-sm" />
        <D.Content
          onCloseAutoFocus={return_focus}
          inert={covered}
          className={cn(
            'anim-pop raised fixed left-1/2 top-1/2 z-50 flex max-h-[88vh] w-[calc(100vw-32px)] -translate-x-1/2 -translate-y-1/2 flex-col rounded-dialog bg-surface',
            wide ? 'max-w-[760px]' : 'max-w-[460px]',
          )}
        >
          <div className="flex items-start gap-3 px-6 pt-5">
            <div className="flex-1">
              <D.Title className="font-display text-lg font-semibold">{title}</D.Title>
              {description ? (
                <D.Description className="mt-1 text-sm text-fg-muted">{description}</D.Description>
              ) : (
                <D.Description className="sr-only">{title}</D.Description>
              )}
            </div>
            <D.Close asChild>
              <Button variant="ghost" size="icon-sm" aria-label="Close">
                <X className="size-4" />
              </Button>
            </D.Close>
          </div>
          <div className="min-h-0 flex-1 overflow-y-auto px-6 py-4">{children}</div>
          {footer && (
            <div className="flex justify-end gap-2 rounded-b-dialog border-t border-line bg-bg-elev/60 px-6 py-3">
              {footer}
            </div>
          )}
        </D.Content>
      </D.Portal>
    </D.Root>
  );
}

export function Sheet({
  open,
  onOpenChange,
  width = 520,
  children,
}: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  width?: number;
  children?: ReactNode;
}) {
  const return_focus = useFocusReturn(open);
  const covered = useCovered(open);
  return (
    <D.Root open={open} onOpenChange={onOpenChange}>
      <D.Portal>
        {/* A plain backdrop, not the dialog's overlay: the overlay locks the body's scrolling by setting a
            custom property on <body>, which restyles every element of the page behind (a long list made
            the sheet late by a whole frame or more). The window's body never scrolls anyway; a click on
            the backdrop still closes the sheet as a click outside it. */}
        <div aria-hidden className="anim-fade pointer-events-auto fixed inset-0 z-50 bg-black/40" />
        <D.Content
          onCloseAutoFocus={return_focus}
          inert={covered}
          className="anim-slide fixed bottom-0 right-0 top-0 z-50 flex flex-col border-l border-line bg-surface shadow-2xl"
          style={{ width, maxWidth: '100vw' }}
        >
          <D.Title className="sr-only">Details</D.Title>
          <D.Description className="sr-only">Details</D.Description>
          {children}
        </D.Content>
      </D.Portal>
    </D.Root>
  );
}

export interface MenuEntry {
  label?: ReactNode;
  icon?: ReactNode;
  danger?: boolean;
  shortcut?: string;
  onSelect?: () => void;
  separator?: boolean;
  group?: ReactNode;
}

export function Menu({ trigger, items }: { trigger: ReactNode; items: readonly MenuEntry[] }) {
  return (
    <DropdownMenu.Root>
      <DropdownMenu.Trigger asChild>{trigger}</DropdownMenu.Trigger>
      <DropdownMenu.Portal>
        <DropdownMenu.Content
          sideOffset={6}
          className="anim-fade raised z-50 min-w-44 rounded-ctl bg-surface p-1 text-sm"
        >
          {items.map((item, i) =>
            item.separator ? (
              <DropdownMenu.Separator key={i} className="my-1 h-px bg-line" />
            ) : item.group ? (
              <DropdownMenu.Label key={i} className="px-2 py-1 text-[11px] font-semibold uppercase text-fg-subtle">
                {item.group}
              </DropdownMenu.Label>
            ) : (
              <DropdownMenu.Item
                key={i}
                onSelect={item.onSelect}
                className={cn(
                  'flex cursor-default items-center gap-2 rounded-[10px] px-2 py-1.5 outline-none data-[highlighted]:bg-surface-3',
                  item.danger && 'text-danger',
                )}
              >
                {item.icon}
                <span className="flex-1">{item.label}</span>
                {item.shortcut && <span className="text-xs text-fg-subtle">{item.shortcut}</span>}
              </DropdownMenu.Item>
            ),
          )}
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
}

/** A panel opened from `trigger`; `label` names it for screen readers. */
export function Popover({
  trigger,
  label,
  children,
  align = 'center',
  side = 'bottom',
  open,
  onOpenChange,
  className,
}: {
  trigger: ReactNode;
  label: string;
  children: ReactNode;
  align?: 'start' | 'center' | 'end';
  side?: 'top' | 'bottom' | 'left' | 'right';
  open?: boolean;
  onOpenChange?: (open: boolean) => void;
  className?: string;
}) {
  return (
    <P.Root open={open} onOpenChange={onOpenChange}>
      <P.Trigger asChild>{trigger}</P.Trigger>
      <P.Portal>
        <P.Content
          aria-label={label}
          align={align}
          side={side}
          sideOffset={6}
          className={cn('anim-fade raised z-50 rounded-card bg-surface p-2', className)}
        >
          {children}
        </P.Content>
      </P.Portal>
    </P.Root>
  );
}
