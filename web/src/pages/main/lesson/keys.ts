// Lesson keys are read from the window, unless something else owns the key press or lies over the page.
import { useEffect, useRef } from 'react';
import { page_keys_covered } from '../ui_state';

function in_editable(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return (
    target.isContentEditable ||
    !!target.closest('input, textarea, select, [contenteditable]:not([contenteditable="false"])')
  );
}

/** Whether a key press is the lesson's to handle. */
export function lesson_key(e: KeyboardEvent): boolean {
  if (e.defaultPrevented || e.isComposing || e.keyCode === 229) return false;
  if (e.metaKey || e.ctrlKey || e.altKey || page_keys_covered()) return false;
  return !in_editable(e.target);
}

/**
 * Listens on the window while `active`; the handler answers true when it took the key (which is then
 * marked handled so no other lesson listener acts on the same press).
 */
export function useLessonKeys(handler: (e: KeyboardEvent) => boolean | void, active: boolean): void {
  const latest = useRef(handler);
  latest.current = handler;
  const on = useRef(active);
  on.current = active;
  useEffect(() => {
    const listener = (e: KeyboardEvent) => {
      if (!on.current || !lesson_key(e)) return;
      if (latest.current(e)) e.preventDefault();
    };
    window.addEventListener('keydown', listener);
    return () => window.removeEventListener('keydown', listener);
  }, []);
}
