// Grading a typed answer: the local rules first, then the AI grader for what they do not accept.
import { grade_answer } from '../../../ai/study_tasks';
import type { Direction } from '../../../engine/exercises';
import type { Item } from '../../../engine/items';
import { meaning_text } from '../../../engine/lessons';
import type { LessonAnswer } from './feedback';
import { grade_meaning, grade_term } from './grading';
import { LESSON_TIMES, within } from './timing';

/** The local verdict, or null when only the AI grader can tell. */
export function grade_locally(text: string, item: Item, direction: Direction): LessonAnswer | null {
  const grade = direction === 'toNative' ? grade_meaning(text, item) : grade_term(text, item);
  if (grade === 'exact') return { correct: true, given: text };
  if (grade === 'close') return { correct: true, given: text, almost: true };
  return null;
}

/** The AI grader's verdict; any failure, or no verdict in time, counts as wrong without a note. */
export async function grade_with_ai(text: string, item: Item, direction: Direction): Promise<LessonAnswer> {
  const [shown, reference] =
    direction === 'toNative' ? [item.term, meaning_text(item)] : [meaning_text(item), item.term];
  // The request runs on after the time limit so a late verdict still lands in the AI cache.
  const reply = await within(grade_answer(shown, reference, text, direction), LESSON_TIMES.grade, null);
  if (!reply || typeof reply !== 'object') return { correct: false, given: text };
  const answer: LessonAnswer = { correct: reply.correct === true, given: text };
  const note = typeof reply.feedback === 'string' ? reply.feedback.trim() : '';
  if (note) answer.note = note;
  return answer;
}
