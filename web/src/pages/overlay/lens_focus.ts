// Keyboard focus in the Lens inside the main window: it comes in when the Lens opens, Tab walks the
// picture's blocks and then the Lens's own controls without ever leaving it, and it goes back after.
import type { LensLayout } from './layout';
import { select_next_block, tab_leaves_blocks } from './selection';
import { lens_store } from './state';

const TABBABLE =
  'button:not([disabled]), a[href], input:not([disabled]), textarea:not([disabled]), select:not([disabled]), [tabindex]:not([tabindex="-1"])';

/** The controls Tab stops at inside the Lens, in page order; hidden ones are skipped. */
export function lens_controls(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(TABBABLE)].filter(
    (el) => el.getClientRects().length > 0 && !el.closest('[inert], [aria-hidden="true"]'),
  );
}

/**
 * One Tab press in the embedded Lens, focus on `target`. On a control: the next control, or past the
 * last one (the first, back) onto the picture at its first (last) block. On the picture: the blocks as
 * before, and past the last block (the first, back) the controls. Answers whether focus was moved here;
 * false leaves the press to the block keys.
 */
export function tab_in_lens(root: HTMLElement, target: EventTarget | null, back: boolean, layout: LensLayout): boolean {
  const controls = lens_controls(root);
  const at = controls.findIndex((el) => el === target);
  if (at >= 0) {
    const next = at + (back ? -1 : 1);
    if (next >= 0 && next < controls.length) {
      controls[next].focus();
    } else {
      root.focus({ preventScroll: true });
      lens_store.setState({ selection: select_next_block(layout, null, back) });
    }
    return true;
  }
  if (!(target instanceof Node) || target !== root) root.focus({ preventScroll: true });
  if (controls.length > 0 && tab_leaves_blocks(layout, lens_store.getState().selection, back)) {
    (back ? controls[controls.length - 1] : controls[0]).focus();
    return true;
  }
  return false;
}
