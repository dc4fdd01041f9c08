// Explaining a word with the AI while its partial answer streams into view, for the add dialog and the drawer.
import { useEffect, useRef, useState } from 'react';
import { analyze_word, type WordAnalysis } from '../../../ai/lens_tasks';
import { error_message } from '../../../bridge';

export function useWordExplainer(initial: WordAnalysis | null = null) {
  const [analysis, set_analysis] = useState<WordAnalysis | null>(initial);
  const [error, set_error] = useState<string | null>(null);
  const [explaining, set_explaining] = useState(false);
  const running = useRef<AbortController | null>(null);

  useEffect(() => () => running.current?.abort(), []);

  /**
   * Runs the word task; resolves with the finished analysis, or nothing when it failed (its text is
   * then the error) or a newer run replaced it. `clear` drops the shown analysis first.
   */
  const explain = async (term: string, context: string, lang: string, { clear = false } = {}) => {
    running.current?.abort();
    const control = new AbortController();
    running.current = control;
    if (clear) set_analysis(null);
    set_error(null);
    set_explaining(true);
    try {
      const result = await analyze_word(term, context, lang, {
        signal: control.signal,
        onPartial: (partial) => !control.signal.aborted && set_analysis(partial),
      });
      if (control.signal.aborted) return undefined;
      set_analysis(result);
      return result;
    } catch (e) {
      if (!control.signal.aborted) set_error(error_message(e));
      return undefined;
    } finally {
      if (running.current === control) {
        running.current = null;
        set_explaining(false);
      }
    }
  };

  return { analysis, set_analysis, error, set_error, explaining, explain };
}
