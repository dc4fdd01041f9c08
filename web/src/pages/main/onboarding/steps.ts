// The wizard's steps in order; the index of the current one is stored in `/onboardingStep`.
export const STEPS = ['welcome', 'language', 'about', 'how', 'account', 'try'] as const;
export type StepName = (typeof STEPS)[number];

/** How the learner left the last step. */
export type FinishHow = 'tried' | 'sample' | 'skipped';

export const LAST_STEP = STEPS.length - 1;

/** The step to open for a stored index: at most the last one, at least the first. */
export function step_index(stored: number): number {
  return Number.isFinite(stored) ? Math.min(LAST_STEP, Math.max(0, Math.trunc(stored))) : 0;
}

/** The learning languages shown first, in this order. */
export const FEATURED = [
  'ja',
  'es',
  'fr',
  'de',
  'ko',
  'zh-Hans',
  'it',
  'pt',
  'ru',
  'zh-Hant',
  'pl',
  'nl',
  'tr',
  'uk',
  'sv',
  'ar',
] as const;
