// Small form controls shared by the library, the drawer and the deck pages.
import { Check, Minus, Pencil } from 'lucide-react';
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { cn } from './kit';

/**
 * A checkbox drawn as a button. Its clicks and key presses stay inside it, so a box in a clickable
 * row toggles the row's selection without opening the row.
 */
export function Checkbox({
  checked,
  onChange,
  label,
  className,
}: {
  checked: boolean | 'mixed';
  onChange: (next: boolean) => void;
  label?: string;
  className?: string;
}) {
  const on = checked === true;
  return (
    <button
      type="button"
      role="checkbox"
      aria-checked={checked}
      aria-label={label}
      onClick={(e) => {
        e.stopPropagation();
        onChange(!on);
      }}
      onKeyDown={(e) => e.stopPropagation()}
      className={cn(
        'grid size-[18px] shrink-0 place-items-center rounded-[6px] border transition-colors focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring',
        checked ? 'border-accent bg-accent text-white' : 'border-line-strong bg-surface-2 hover:border-accent',
        className,
      )}
    >
      {checked === 'mixed' ? (
        <Minus className="size-3" strokeWidth={3} />
      ) : on ? (
        <Check className="size-3" strokeWidth={3} />
      ) : null}
    </button>
  );
}

/**
 * Text that turns into a field on click. A commit saves the trimmed text only when it differs from
 * the value; Escape leaves without saving. Editing starts again from the stored value.
 */
export function InlineEditText({
  value,
  onSave,
  multiline = false,
  placeholder,
  label,
  className,
}: {
  value: string;
  onSave: (text: string) => void;
  multiline?: boolean;
  placeholder?: string;
  label?: string;
  className?: string;
}) {
  const [editing, set_editing] = useState(false);
  const [text, set_text] = useState(value);
  const field = useRef<HTMLInputElement & HTMLTextAreaElement>(null);
  // Leaving edit mode blurs the field; that blur must not commit a second time or after Escape.
  const done = useRef(false);

  useEffect(() => set_text(value), [value]);

  useEffect(() => {
    if (!editing) return;
    field.current?.focus();
    // Escape belongs to the field while editing, not to the sheet or dialog around it, whose own
    // listener runs on the document before any listener of the field.
    const on_key = (e: globalThis.KeyboardEvent) => {
      if (e.key !== 'Escape' || e.target !== field.current) return;
      e.preventDefault();
      e.stopPropagation();
      done.current = true;
      set_editing(false);
    };
    window.addEventListener('keydown', on_key, true);
    return () => window.removeEventListener('keydown', on_key, true);
  }, [editing]);

  const start = () => {
    done.current = false;
    set_text(value);
    set_editing(true);
  };

  const commit = () => {
    if (done.current) return;
    done.current = true;
    set_editing(false);
    const trimmed = (field.current?.value ?? text).trim();
    if (trimmed !== value) onSave(trimmed);
  };

  const on_key_down = (e: KeyboardEvent) => {
    if (!multiline && e.key === 'Enter') {
      e.preventDefault();
      commit();
    }
  };

  if (editing) {
    const shared = {
      ref: field,
      value: text,
      placeholder,
      'aria-label': label ?? placeholder,
      onChange: (e: { target: { value: string } }) => set_text(e.target.value),
      onBlur: commit,
      onKeyDown: on_key_down,
      className:
        'selectable w-full rounded-ctl border border-accent bg-surface-2 px-3 py-2 text-sm text-fg outline-none ring-2 ring-ring placeholder:text-fg-subtle',
    };
    return multiline ? <textarea rows={3} {...shared} /> : <input type="text" {...shared} />;
  }

  return (
    <button
      type="button"
      onClick={start}
      // Named by what it shows too, so a screen reader says what is seen.
      aria-label={label ? `Edit ${label.toLowerCase()}: ${value || placeholder || ''}`.replace(/: $/, '') : undefined}
      className={cn(
        'group flex w-full items-start gap-2 rounded-ctl px-3 py-2 text-left text-sm transition hover:bg-surface-2',
        className,
      )}
    >
      <span className={cn('min-w-0 flex-1 whitespace-pre-wrap break-words', !value && 'text-fg-muted')}>
        {value || placeholder}
      </span>
      <Pencil className="mt-0.5 size-3.5 shrink-0 text-fg-subtle opacity-0 transition group-hover:opacity-100" />
    </button>
  );
}
