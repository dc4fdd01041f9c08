// The frame of a routed page of the main window.
import type { ReactNode } from 'react';
import { DragStrip } from './drag_strip';
import { cn } from './kit';

export function Page({ wide, full, children }: { wide?: boolean; full?: boolean; children: ReactNode }) {
  return (
    <div className="relative h-full overflow-y-auto">
      <DragStrip className="sticky top-0 z-10 h-10" />
      <div className={cn('mx-auto -mt-4 px-8 pb-16', full ? 'max-w-none' : wide ? 'max-w-[1240px]' : 'max-w-[1080px]')}>
        {children}
      </div>
    </div>
  );
}

export function PageHeader({
  eyebrow,
  title,
  subtitle,
  actions,
}: {
  eyebrow?: ReactNode;
  title: ReactNode;
  subtitle?: ReactNode;
  actions?: ReactNode;
}) {
  return (
    <header className="mb-7 flex flex-wrap items-end justify-between gap-4">
      <div className="min-w-0">
        {eyebrow && <div className="mb-2 text-[13px] font-semibold text-accent">{eyebrow}</div>}
        <h1 className="font-display text-[34px] font-bold leading-tight tracking-tight">{title}</h1>
        {subtitle && <p className="mt-1.5 max-w-2xl text-[15px] text-fg-muted">{subtitle}</p>}
      </div>
      {actions && <div className="flex items-center gap-2">{actions}</div>}
    </header>
  );
}
