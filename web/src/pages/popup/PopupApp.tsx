// The popup page's root view: the on/off notice, or the quiz of the latest encounter, or nothing.
import { Radar, Sparkles } from 'lucide-react';
import { motion } from 'motion/react';
import type { PopupToastPayload } from '../../bridge/events';
import { cn } from '../../ui/kit';
import { EncounterQuiz } from './EncounterQuiz';
import { close_view, usePopup } from './popup_state';

export function toast_line(toast: Pick<PopupToastPayload, 'enabled' | 'terms'>): string {
  if (!toast.enabled) return "Talvenix won't quiz you in-game";
  return `Watching for ${toast.terms} word${toast.terms === 1 ? '' : 's'} you're learning`;
}

export function EncounterToast({ toast }: { toast: PopupToastPayload }) {
  return (
    <motion.div
      data-testid="encounter-toast"
      className="absolute top-2 left-1/2 flex w-max max-w-[calc(100%-16px)] -translate-x-1/2 items-center gap-3 rounded-[18px] border border-white/10 bg-[#0e1222]/88 px-3 py-2.5 text-fg shadow-[0_18px_40px_-12px_rgba(0,0,0,0.7)] backdrop-blur-xl"
      initial={{ opacity: 0, y: -10, scale: 0.96 }}
      animate={{ opacity: 1, y: 0, scale: 1 }}
    >
      <span
        className={cn(
          'grid size-9 shrink-0 place-items-center rounded-[12px]',
          toast.enabled ? 'accent-gradient' : 'bg-white/8 text-fg-muted',
        )}
      >
        <Radar className="size-4.5" />
      </span>
      <span className="flex min-w-0 flex-col">
        <span className="text-sm font-semibold">Encounters {toast.enabled ? 'on' : 'off'}</span>
        <span className="text-xs text-fg-muted">{toast_line(toast)}</span>
      </span>
      {toast.enabled && <Sparkles className="size-4 shrink-0 text-learning" />}
    </motion.div>
  );
}

export function PopupApp() {
  const { view, payload, toast } = usePopup();
  if (toast) return <EncounterToast key={view} toast={toast} />;
  if (payload)
    return <EncounterQuiz key={view} payload={payload} done={(reactivate) => close_view(view, reactivate)} />;
  return null;
}
