// Whether a page should hold its animations still.
import { useReducedMotion } from 'motion/react';
import { use_settings } from '../stores/settings';

/** Motion off when the learner asked for it here or in the system. */
export function use_calm(): boolean {
  const setting = use_settings((m) => m.s.ui?.reduceMotion ?? false);
  const system = useReducedMotion();
  return setting || !!system;
}
