// The grammar notebook: one row per pattern and language, met in sentence breakdowns and tutor replies.

export interface GrammarPointInput {
  pattern: string;
  name?: string;
  /** The Lens's breakdowns call it `explain`, the tutor's suggestions `explanation`: both are taken. */
  explain?: string;
  explanation?: string;
  level?: string;
}

export interface GrammarExample {
  text: string;
  translation?: string;
  source?: string;
}

// ---- Filled in by the notebook's repository; the signature stands. ----

export async function upsert_grammar_points(
  _lang: string,
  _points: GrammarPointInput[],
  _example?: GrammarExample,
): Promise<void> {}
