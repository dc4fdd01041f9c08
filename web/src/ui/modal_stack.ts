// Dialogs and sheets open over one another: only the top one is live; those under it are dimmed by its
// backdrop and out of reach.
import { useEffect, useId } from 'react';
import { create } from 'zustand';

const OpenModals = create<{ ids: string[] }>(() => ({ ids: [] }));

/** Whether this dialog, open, has another one opened over it since. */
export function useCovered(open: boolean): boolean {
  const id = useId();
  useEffect(() => {
    if (!open) return;
    OpenModals.setState((s) => ({ ids: [...s.ids, id] }));
    return () => OpenModals.setState((s) => ({ ids: s.ids.filter((other) => other !== id) }));
  }, [open, id]);
  return OpenModals((s) => open && s.ids.includes(id) && s.ids[s.ids.length - 1] !== id);
}
