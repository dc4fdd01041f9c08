// The building blocks of the settings page: sections, rows, the select and the shortcut recorder.
import { ChevronDown } from 'lucide-react';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { cn, toast } from '../../../ui/kit';
import { HotkeyDisplay } from '../../../ui/learning';
import { no_modifier_text, read_shortcut } from './shortcut';
import type { Choice } from './choices';

export function Section({
  id,
  title,
  description,
  children,
}: {
  id: string;
  title: string;
  description?: ReactNode;
  children?: ReactNode;
}) {
  return (
    // The top margin keeps the heading clear of the window's drag strip when scrolled to.
    <section id={id} aria-labelledby={`${id}-title`} className="scroll-mt-14">
      <h2 id={`${id}-title`} className="font-display text-xl font-bold tracking-tight">
        {title}
      </h2>
      {description && <p className="mt-1 text-[13.5px] text-fg-muted">{description}</p>}
      {children && <div className="raised mt-3 divide-y divide-line rounded-card bg-surface/90">{children}</div>}
    </section>
  );
}

export function Row({ label, hint, children }: { label: ReactNode; hint?: ReactNode; children?: ReactNode }) {
  return (
    // In a narrow window the controls go under the label, and wrap, rather than run past the card's edge.
    <div className="flex flex-wrap items-center justify-between gap-x-6 gap-y-3 px-5 py-4">
      <div className="min-w-32 flex-1">
        <div className="text-sm font-medium">{label}</div>
        {hint && <div className="mt-0.5 text-xs text-fg-muted">{hint}</div>}
      </div>
      {children && (
        <div className="ml-auto flex max-w-full shrink-0 flex-wrap items-center justify-end gap-2">{children}</div>
      )}
    </div>
  );
}

/** A drop-down whose options compare as text; the chosen option's own value is passed on. */
export function Select<V extends string | number>({
  value,
  options,
  onChange,
  label,
  className,
}: {
  value: V;
  options: readonly Choice<V>[];
  onChange: (value: V) => void;
  label: string;
  className?: string;
}) {
  return (
    <div className={cn('relative', className)}>
      <select
        aria-label={label}
        value={String(value)}
        onChange={(e) => {
          const picked = options.find((o) => String(o.value) === e.target.value);
          if (picked) onChange(picked.value);
        }}
        className="h-9 w-full min-w-[200px] max-w-[280px] appearance-none truncate rounded-ctl border border-line bg-surface-2 py-1 pl-3 pr-8 text-[13px] text-fg outline-none transition focus:border-accent focus:ring-2 focus:ring-ring"
      >
        {options.map((o) => (
          <option key={String(o.value)} value={String(o.value)}>
            {o.label}
          </option>
        ))}
      </select>
      <ChevronDown className="pointer-events-none absolute right-2.5 top-1/2 size-4 -translate-y-1/2 text-fg-subtle" />
    </div>
  );
}

/**
 * A button that shows a shortcut; pressed, it records the next key combination. While recording it takes
 * every key press of the page first, so nothing else reacts to the keys being tried.
 */
export function ShortcutRecorder({
  value,
  onChange,
  label,
}: {
  value: string;
  onChange: (combo: string) => void;
  label: string;
}) {
  const [recording, set_recording] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (!recording) return;
    const on_key = (e: KeyboardEvent) => {
      e.preventDefault();
      e.stopPropagation();
      e.stopImmediatePropagation();
      const press = read_shortcut(e);
      if (press.kind === 'cancel') set_recording(false);
      else if (press.kind === 'no_modifier') toast.error(no_modifier_text());
      else if (press.kind === 'combo') {
        set_recording(false);
        onChange(press.combo);
      }
    };
    // A click anywhere else gives the keys back to the page.
    const on_pointer = (e: PointerEvent) => {
      if (!button.current?.contains(e.target as Node)) set_recording(false);
    };
    window.addEventListener('keydown', on_key, true);
    window.addEventListener('pointerdown', on_pointer, true);
    return () => {
      window.removeEventListener('keydown', on_key, true);
      window.removeEventListener('pointerdown', on_pointer, true);
    };
  }, [recording, onChange]);
  return (
    <button
      ref={button}
      type="button"
      aria-label={label}
      aria-pressed={recording}
      onClick={() => set_recording(true)}
      className={cn(
        'inline-flex h-9 min-w-[150px] items-center justify-center rounded-ctl border px-3 text-[13px] font-medium outline-none transition focus-visible:ring-2 focus-visible:ring-ring',
        recording
          ? 'border-accent bg-accent-soft text-fg ring-2 ring-ring'
          : 'border-line bg-surface-2 hover:bg-surface-3',
      )}
    >
      {recording ? 'Press a shortcut…' : value ? <HotkeyDisplay combo={value} /> : 'Not set'}
    </button>
  );
}

export function Slider({
  value,
  min,
  max,
  step,
  onChange,
  label,
}: {
  value: number;
  min: number;
  max: number;
  step: number;
  onChange: (value: number) => void;
  label: string;
}) {
  return (
    <input
      type="range"
      aria-label={label}
      min={min}
      max={max}
      step={step}
      value={value}
      onChange={(e) => onChange(Number(e.target.value))}
      className="w-44 accent-[var(--accent)] outline-none focus-visible:ring-2 focus-visible:ring-ring"
    />
  );
}
