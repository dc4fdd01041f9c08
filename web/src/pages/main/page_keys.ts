// The one rule for a page's own keys: a key that a field, a dialog, the palette or a menu took never
// reaches the page's shortcuts. Every page that listens on the window asks it.
import { useEffect, useRef, type RefObject } from 'react';
import { page_keys_covered } from './ui_state';

/** What lies over a page and owns the keys while it is there. */
const LAYERS = '[role="dialog"], [role="alertdialog"], [role="menu"], [role="listbox"]';
const FIELDS = 'input, textarea, select, [contenteditable]:not([contenteditable="false"])';

function in_field(target: Element): boolean {
  return (target instanceof HTMLElement && target.isContentEditable) || target.closest(FIELDS) !== null;
}

export interface PageKeyOptions {
  /** The layer the listener belongs to (a drawer's own keys): keys inside it are its own. */
  own?: Element | null;
  /** Command-key shortcuts that also work while a text field has the focus (a composer's page). */
  fields?: boolean;
}

/** Whether a key press is free for a page's shortcuts. */
export function page_key(e: KeyboardEvent, { own = null, fields = false }: PageKeyOptions = {}): boolean {
  // Taken already: a field, a list or a dialog acted on it (the palette's Enter, a form's submit).
  if (e.defaultPrevented || e.isComposing || e.keyCode === 229) return false;
  if (page_keys_covered()) return false;
  const target = e.target instanceof Element ? e.target : null;
  if (target) {
    // A target gone from the document belonged to what closed on this very key (the palette).
    if (!target.isConnected) return false;
    if (!fields && in_field(target)) return false;
    const layer = target.closest(LAYERS);
    if (layer && layer !== own && !layer.contains(own)) return false;
  }
  // A dialog or a menu is open over the page even when the focus has slipped out of it.
  for (const layer of document.querySelectorAll(LAYERS)) {
    if (layer.getAttribute('role') === 'listbox' || !is_shown(layer)) continue;
    if (layer !== own && !layer.contains(own)) return false;
  }
  return true;
}

function is_shown(el: Element): boolean {
  return !(el instanceof HTMLElement) || !el.hidden;
}

/**
 * Listens on the window for the page's keys while `active`; `handler` hears only the keys `page_key`
 * leaves free, and answers true when it took one (the key is then marked handled).
 */
export function usePageKeys(
  handler: (e: KeyboardEvent) => boolean | void,
  { active = true, own, fields }: { active?: boolean; own?: RefObject<Element | null>; fields?: boolean } = {},
): void {
  const latest = useRef(handler);
  latest.current = handler;
  const on = useRef(active);
  on.current = active;
  useEffect(() => {
    const listener = (e: KeyboardEvent) => {
      if (!on.current || !page_key(e, { own: own?.current ?? null, fields })) return;
      if (latest.current(e)) e.preventDefault();
    };
    window.addEventListener('keydown', listener);
    return () => window.removeEventListener('keydown', listener);
  }, [own, fields]);
}
