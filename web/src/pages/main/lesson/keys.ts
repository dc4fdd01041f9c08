// Lesson keys are read from the window through the pages' one rule for their keys.
import { page_key, usePageKeys } from '../page_keys';

/** Whether a key press is the lesson's to handle. */
export function lesson_key(e: KeyboardEvent): boolean {
  return !e.metaKey && !e.ctrlKey && !e.altKey && page_key(e);
}

/**
 * Listens on the window while `active`; the handler answers true when it took the key (which is then
 * marked handled so no other lesson listener acts on the same press).
 */
export function useLessonKeys(handler: (e: KeyboardEvent) => boolean | void, active: boolean): void {
  usePageKeys((e) => !e.metaKey && !e.ctrlKey && !e.altKey && handler(e), { active });
}
