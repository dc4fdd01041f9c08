// Strips that move the window. `app-region` covers browsers that honour it; WebKitGTK ignores it, so a
// press of the primary button asks the shell to move the window with the pointer.
import type { MouseEvent, ReactNode } from 'react';
import { in_shell } from '../bridge';
import { window_start_dragging } from '../bridge/services';
import { cn } from './kit';

// Presses on a control inside a strip (the sidebar's search button) stay clicks.
const CONTROLS = 'button, a, input, select, textarea, [role="button"]';

export function start_window_drag(e: MouseEvent<HTMLElement>) {
  if (e.button !== 0 || !in_shell()) return;
  if (e.target instanceof Element && e.target.closest(CONTROLS)) return;
  window_start_dragging().catch(() => {});
}

export function DragStrip({ className, children }: { className?: string; children?: ReactNode }) {
  return (
    <div data-drag-strip className={cn('drag-strip', className)} onMouseDown={start_window_drag}>
      {children}
    </div>
  );
}
