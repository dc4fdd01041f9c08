// The encounter quiz's rules: how a typed answer is matched, which meanings stand beside the right one,
// how an answer moves the item through its stages, and the writes that record it.
import type { EncounterPayload } from '../../bridge/events';
import { get_item, random_items, set_item_status, update_item, type Item } from '../../engine/items';
import { log_encounter } from '../../engine/moments';
import { XP, add_activity } from '../../engine/progress';
import { encounter_review } from '../../engine/srs';
import { fold_text } from '../../lib/text';
import { track_event } from '../../engine/usage';
import { settings_now } from '../../stores/settings';
import { edit_distance } from '../../lib/edit_distance';
import { shuffle } from '../../lib/lists';

export type AnswerKind = 'mc' | 'typed';
export type QuizMode = 'typed' | 'mc' | 'reveal';

export interface AnswerResult {
  correct: boolean;
  note: string | null;
  graduated: boolean;
  promoted: boolean;
}

/** The item's stage fields after an answer, with what the answer achieved. */
export interface StageStep {
  encStage: number;
  encStreak: number;
  encCount: number;
  promoted: boolean;
  graduated: boolean;
}

const SPLIT_AT = /[,;/]|(?<![\p{L}\p{N}])or(?![\p{L}\p{N}])/u;
const PARENTHESISED = /\([^)]*\)/g;
const LEADING_ARTICLE = /^(?:to|a|an|the)\s+/;

function texts(value: unknown): string[] {
  if (typeof value === 'string') return [value];
  if (Array.isArray(value)) return value.filter((v): v is string => typeof v === 'string');
  return [];
}

/** Every accepted wording of the item's meaning, folded, in the order first met. */
export function meaning_variants(item: Pick<Item, 'meaning' | 'data'>): string[] {
  const sources = [item.meaning, ...texts(item.data?.gloss), ...texts(item.data?.meanings)];
  const variants = new Set<string>();
  for (const source of sources) {
    for (const piece of source.split(SPLIT_AT)) {
      const folded = fold_text(piece.replace(PARENTHESISED, ''));
      if (folded) variants.add(folded);
    }
  }
  return [...variants];
}

/** Whether a typed answer is close enough to one of the variants to count without asking the grader. */
export function answer_matches(answer: string, item: Pick<Item, 'meaning' | 'data'>): boolean {
  const given = fold_text(answer);
  if (!given) return false;
  const bare = given.replace(LEADING_ARTICLE, '');
  return meaning_variants(item).some(
    (variant) =>
      variant === given ||
      edit_distance(variant, given) <= Math.max(1, Math.floor(variant.length / 5)) ||
      variant.replace(LEADING_ARTICLE, '') === bare,
  );
}

/** Up to three wrong meanings from other items: none that folds to the right one, no repeats. */
export function pick_distractors(meaning: string, others: readonly string[]): string[] {
  const right = fold_text(meaning);
  const picked: string[] = [];
  for (const text of others) {
    if (!text || fold_text(text) === right || picked.includes(text)) continue;
    picked.push(text);
    if (picked.length === 3) break;
  }
  return picked;
}

/** The four choices in random order, or none when fewer than three distractors were found. */
export function make_options(meaning: string, others: readonly string[]): string[] {
  const distractors = pick_distractors(meaning, others);
  return distractors.length === 3 ? shuffle([meaning, ...distractors]) : [];
}

/** Choices for a quiz; a failed look-up leaves none, so the item is recalled instead. */
export async function load_options(item: Item): Promise<string[]> {
  try {
    const others = await random_items(item.lang, 12, [item.id]);
    return make_options(
      item.meaning,
      others.map((o) => o.meaning),
    );
  } catch (error) {
    console.warn('no choices for the encounter', error);
    return [];
  }
}

export { get_item };

export function quiz_mode(item: Pick<Item, 'encStage'>, options: readonly string[]): QuizMode {
  if (item.encStage >= 1) return 'typed';
  return options.length ? 'mc' : 'reveal';
}

export const MODE_LABELS: Record<QuizMode, string> = { typed: 'Type it', mc: 'Pick one', reveal: 'Recall it' };

/** A positive whole setting, or its default when 0, missing or not a number. */
function count_setting(value: unknown, fallback: number): number {
  return typeof value === 'number' && value ? value : fallback;
}

export function countdown_ms(): number {
  return count_setting(settings_now().encounters?.autoDismissSec, 25) * 1000;
}

/** Stage, streak and count after an answer, from the item as it was when the quiz began. */
export function stage_step(
  item: Pick<Item, 'encStage' | 'encStreak' | 'encCount'>,
  kind: AnswerKind,
  correct: boolean,
): StageStep {
  const encounters = settings_now().encounters;
  const to_typed = count_setting(encounters?.mcToTyped, 2);
  const to_known = count_setting(encounters?.typedToKnown, 2);
  const step: StageStep = {
    encStage: item.encStage,
    encStreak: correct ? item.encStreak + 1 : 0,
    encCount: item.encCount + 1,
    promoted: false,
    graduated: false,
  };
  if (kind === 'mc' && correct && step.encStreak >= to_typed) {
    step.encStage = 1;
    step.encStreak = 0;
    step.promoted = true;
  } else if (kind === 'typed' && !correct) {
    step.encStage = 0;
  } else if (kind === 'typed' && correct && step.encStreak >= to_known) {
    step.graduated = true;
  }
  return step;
}

/** The XP of the badge: what the answer itself earns, without the graduation bonus. */
export function badge_xp(correct: boolean, mode: QuizMode): number {
  if (!correct) return XP.encounterWrong;
  return mode === 'typed' ? XP.encounterTyped : XP.encounterMc;
}

export function banner_text(result: AnswerResult, mode: QuizMode): string {
  if (result.graduated) return 'Mastered! Moved to Known 🎉';
  if (result.promoted) return "Nice — next time you'll type it";
  if (result.correct) return 'Correct!';
  if (result.note) return result.note;
  return mode === 'typed' ? 'Not quite — back to multiple choice' : 'Not quite';
}

/** How long an answered quiz stays before it closes. */
export function close_delay_ms(result: AnswerResult): number {
  return result.correct && !result.graduated ? 1500 : 2600;
}

export interface Answer {
  item: Item;
  payload: Pick<EncounterPayload, 'app'>;
  kind: AnswerKind;
  correct: boolean;
  answer: string;
  step: StageStep;
}

/**
 * Records one answer, each write after the one before; a failure rejects and skips the rest. The
 * writes belong to the answer, so nothing here depends on the view that asked for them.
 */
export async function write_answer({ item, payload, kind, correct, answer, step }: Answer): Promise<void> {
  track_event('encounter_answer', { kind, correct, graduated: step.graduated });
  await update_item(item.id, { encStage: step.encStage, encStreak: step.encStreak, encCount: step.encCount });
  await log_encounter(item.id, kind, correct, answer, payload.app ?? null);
  await encounter_review(item.id, correct, 'encounter');
  const earned = correct ? (kind === 'typed' ? XP.encounterTyped : XP.encounterMc) : XP.encounterWrong;
  await add_activity({ encounters: 1, xp: earned + (step.graduated ? XP.graduate : 0) });
  if (step.graduated) await set_item_status(item, 'known');
}

/** The line around the first exact occurrence of the form; the whole line plain when it is absent. */
export function split_line(line: string, form: string): { before: string; hit: string; after: string } {
  const at = form ? line.indexOf(form) : -1;
  if (at < 0) return { before: line, hit: '', after: '' };
  return { before: line.slice(0, at), hit: form, after: line.slice(at + form.length) };
}
