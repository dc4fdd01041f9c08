// Full lessons on grammar points, streamed from the model and kept in the point's row. Each stream
// owns its point's entry by number: a restarted stream makes the older one's late pieces drop.
import { create } from 'zustand';
import { explain_grammar } from '../../../ai/study_tasks';
import { error_message } from '../../../bridge/errors';
import { update_grammar_point, type GrammarPoint } from '../../../engine/grammar';

export type LessonStatus = 'streaming' | 'done' | 'error';

export interface LessonState {
  status: LessonStatus;
  text: string;
  error?: string;
  seq: number;
}

export const EMPTY_LESSON = 'The lesson came back empty — try again.';

export const GrammarLessons = create<Record<string, LessonState>>()(() => ({}));

let next_seq = 0;

function owns(id: string, seq: number): boolean {
  return GrammarLessons.getState()[id]?.seq === seq;
}

function put(id: string, state: LessonState): void {
  GrammarLessons.setState({ [id]: state });
}

export async function stream_grammar_lesson(point: GrammarPoint, force = false): Promise<void> {
  if (!force && GrammarLessons.getState()[point.id]?.status === 'streaming') return;
  const seq = ++next_seq;
  put(point.id, { status: 'streaming', text: '', seq });
  const examples = point.examples
    .map((e) => (typeof e?.text === 'string' ? e.text : ''))
    .filter((t) => t.trim() !== '');
  let streamed = '';
  try {
    const full = await explain_grammar(point.pattern, point.lang, examples, (_chunk, text) => {
      streamed = text;
      if (owns(point.id, seq)) put(point.id, { status: 'streaming', text, seq });
    });
    const text = full.trim();
    if (!text) throw new Error(EMPTY_LESSON);
    if (!owns(point.id, seq)) return;
    put(point.id, { status: 'done', text, seq });
    try {
      await update_grammar_point(point.id, { explanation: text });
    } catch (error) {
      console.warn('caching grammar lesson failed', error);
    }
  } catch (error) {
    if (owns(point.id, seq)) put(point.id, { status: 'error', text: streamed, error: error_message(error), seq });
  }
}
