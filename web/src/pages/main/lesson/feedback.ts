// What the feedback bar says after an answer, a finished matching or a finished speed round.
import type { LessonExercise } from '../../../engine/exercises';
import { meaning_text } from '../../../engine/lessons';
import { random_int } from '../../../lib/random';

export interface LessonAnswer {
  correct: boolean;
  given: string;
  almost?: boolean;
  note?: string;
}

export interface LessonFeedback {
  correct: boolean;
  title: string;
  combo?: number;
  note?: string;
  label?: string;
  term?: { text: string; reading?: string | null; lang: string };
  text?: string;
  speak?: { text: string; lang: string };
}

export type FeedbackReport =
  { answer: LessonAnswer } | { mistakes: number } | { speed: { correct: number; total: number; xp: number } };

export const PRAISES = [
  'Correct!',
  'Nice!',
  'Great job!',
  'Excellent!',
  'Spot on!',
  'Nailed it!',
  'Brilliant!',
  'You got it!',
  'Perfect!',
] as const;

function answer_title(answer: LessonAnswer, combo: number): string {
  if (!answer.correct) return 'Not quite';
  if (answer.almost) return 'Almost perfect!';
  if (combo >= 5 && combo % 5 === 0) return `${combo} in a row!`;
  return PRAISES[random_int(PRAISES.length)];
}

export function lesson_feedback(exercise: LessonExercise, report: FeedbackReport, combo: number): LessonFeedback {
  if ('mistakes' in report) {
    const n = report.mistakes;
    return {
      correct: true,
      title: n > 0 ? 'All matched!' : 'Perfect match!',
      combo,
      text: n > 0 ? `${n} slip${n === 1 ? '' : 's'} along the way — no worries.` : 'Not a single slip. Sharp memory!',
    };
  }
  if ('speed' in report) {
    const { correct, total, xp } = report.speed;
    return {
      correct: true,
      title: correct >= 15 ? 'Lightning fast!' : correct >= 8 ? 'Speedy!' : 'Round complete!',
      text: `${correct} correct of ${total} · +${xp} XP`,
    };
  }
  const { answer } = report;
  const out: LessonFeedback = { correct: answer.correct, title: answer_title(answer, combo), combo };
  if (answer.note) out.note = answer.note;
  if (exercise.kind === 'cloze' && exercise.data) {
    const { data, item } = exercise;
    if (!answer.correct) out.label = 'Answer:';
    out.term = { text: data.answer, lang: item.lang };
    const text = data.sentence.translation || meaning_text(item);
    if (text) out.text = text;
    out.speak = { text: data.sentence.sentence, lang: item.lang };
    return out;
  }
  if (exercise.kind === 'build' && exercise.data) {
    const { data, item } = exercise;
    if (!answer.correct) out.label = 'Correct:';
    out.term = { text: data.sentence.sentence, lang: item.lang };
    if (answer.correct && data.sentence.translation) out.text = data.sentence.translation;
    out.speak = { text: data.sentence.sentence, lang: item.lang };
    return out;
  }
  if ('item' in exercise) {
    const { item } = exercise;
    if (!answer.correct) out.label = 'Correct answer:';
    else if (answer.almost) out.label = 'Watch the spelling:';
    out.term = { text: item.term, reading: item.reading, lang: item.lang };
    const text = meaning_text(item);
    if (text) out.text = text;
    out.speak = { text: item.term, lang: item.lang };
  }
  return out;
}
