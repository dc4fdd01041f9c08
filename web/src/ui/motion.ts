// Whether a page should hold its animations still.
import { useReducedMotion } from 'motion/react';
import { useSettings } from '../stores/settings';

/** Motion off when the learner asked for it here or in the system. */
export function useCalm(): boolean {
  const setting = useSettings((m) => m.s.ui?.reduceMotion ?? false);
  const system = useReducedMotion();
  return setting || !!system;
}
