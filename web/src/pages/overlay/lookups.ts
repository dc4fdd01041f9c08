// When the Lens asks the AI about the text on screen, and where the answers go: block glosses (ahead
// of time for the longest blocks), one word's analysis, a sentence's breakdown. Every request of a
// session runs on the session's abort signal; an answer that arrives after the session ended writes
// nothing.
import { AiError, abort_error, is_abort } from '../../ai/client';
import {
  analyze_sentence as sentence_task,
  analyze_word,
  gloss_text,
  type SentenceAnalysis,
  type WordAnalysis,
} from '../../ai/lens_tasks';
import { error_message } from '../../bridge/errors';
import { upsert_grammar_points } from '../../engine/grammar';
import { status_index } from '../../engine/items';
import { XP, add_activity } from '../../engine/progress';
import { track_event } from '../../engine/usage';
import { sentence_key, word_key, type LensLayout, type LensWord } from './layout';
import { lens_store, type LookupEntry } from './state';

const PREFETCH_BLOCKS = 16;
const PREFETCH_WORKERS = 3;
const HAS_LETTER = /\p{L}/u;

export type LensErrorKind = 'gloss' | 'word' | 'sentence';

/** Usage event of a failed lookup: the service's error code, "provider" for other AI errors, else "other". */
export function report_lens_error(kind: LensErrorKind, error: unknown): void {
  const ai = error instanceof AiError || (error as { name?: unknown } | null)?.name === 'AiError';
  const code = ai ? (error as AiError).code || 'provider' : 'other';
  track_event('lens_error', { kind, code });
}

/** Glosses one block into the store; rejects only with the task's error. */
async function run_gloss(text: string, block: number, signal: AbortSignal): Promise<void> {
  const { lang, setGloss } = lens_store.getState();
  const result = await gloss_text(text, lang, {
    signal,
    onPartial: (partial) => {
      if (!signal.aborted) setGloss(block, { status: 'loading', data: partial });
    },
  });
  if (!signal.aborted) setGloss(block, { status: 'done', data: result }, true);
}

let prefetched_for: AbortController | undefined;

/** Glosses up to 16 blocks without an answer yet, longest first, three at a time; once per session. */
export async function prefetch_glosses(layout: LensLayout): Promise<void> {
  const { controller, glosses } = lens_store.getState();
  if (prefetched_for === controller) return;
  prefetched_for = controller;
  const signal = controller.signal;
  const queue = layout.blocks
    .filter((b) => HAS_LETTER.test(b.text) && b.text.trim().length >= 2 && glosses[b.index] === undefined)
    .sort((a, b) => b.text.length - a.text.length)
    .slice(0, PREFETCH_BLOCKS);

  const worker = async () => {
    for (let next = queue.shift(); next && !signal.aborted; next = queue.shift()) {
      lens_store.getState().setGloss(next.index, { status: 'loading' });
      try {
        await run_gloss(next.text, next.index, signal);
      } catch (error) {
        if (is_abort(error) || signal.aborted) return;
        lens_store.getState().setGloss(next.index, { status: 'error', error: error_message(error) }, true);
      }
    }
  };
  await Promise.all(Array.from({ length: PREFETCH_WORKERS }, worker));
}

/** Glosses one block on demand, unless it has an answer or one is on its way. */
export async function gloss_block(layout: LensLayout, index: number): Promise<void> {
  const { glosses, controller, setGloss } = lens_store.getState();
  const entry = glosses[index];
  const block = layout.blocks[index];
  if ((entry && entry.status !== 'error') || !block) return;
  const signal = controller.signal;
  setGloss(index, { status: 'loading' });
  try {
    await run_gloss(block.text, index, signal);
  } catch (error) {
    if (is_abort(error) || signal.aborted) return;
    report_lens_error('gloss', error);
    lens_store.getState().setGloss(index, { status: 'error', error: error_message(error) }, true);
  }
}

let word_request: { key: string; controller: AbortController } | undefined;

function set_word(key: string, entry: LookupEntry<WordAnalysis> | undefined): void {
  lens_store.setState((state) => {
    const words = { ...state.words };
    if (entry) words[key] = entry;
    else delete words[key];
    return { words };
  });
}

/**
 * Analyses a word in its sentence. One word lookup runs at a time in a page: a new one aborts the last.
 * Without force a word that has an answer, or one on its way, is not asked again.
 */
export async function lookup_word(
  word: string | Pick<LensWord, 'text'>,
  sentence: string,
  force = false,
): Promise<void> {
  const text = typeof word === 'string' ? word : word.text;
  const { lang, words, controller: session } = lens_store.getState();
  const key = word_key(lang, text, sentence);
  if (!force) {
    const entry = words[key];
    if (entry && entry.status !== 'error') return;
    track_event('word_lookup', { lang });
  }

  word_request?.controller.abort();
  const request = { key, controller: new AbortController() };
  word_request = request;
  const signal = request.controller.signal;
  const stop = () => request.controller.abort();
  if (session.signal.aborted) stop();
  else session.signal.addEventListener('abort', stop, { once: true });

  const previous = lens_store.getState().words[key]?.data;
  set_word(key, { status: 'loading', data: previous });
  try {
    const result = await analyze_word(text, sentence, lang, {
      signal,
      onPartial: (partial) => {
        if (!signal.aborted) set_word(key, { status: 'loading', data: partial });
      },
    });
    if (signal.aborted) throw abort_error();
    set_word(key, { status: 'done', data: result });
    try {
      await add_activity({ lookups: 1, xp: XP.lookup });
    } catch {
      // a lost activity count is not worth a message
    }
  } catch (error) {
    if (is_abort(error) || signal.aborted) {
      // Unless a newer lookup of the same word owns the entry, selecting the word again starts afresh.
      const owner = word_request === request || word_request?.key !== key;
      if (owner && lens_store.getState().words[key]?.status === 'loading') set_word(key, undefined);
      return;
    }
    report_lens_error('word', error);
    set_word(key, { status: 'error', error: error_message(error), data: previous });
  } finally {
    session.signal.removeEventListener('abort', stop);
    if (word_request === request) word_request = undefined;
  }
}

function set_sentence(key: string, entry: LookupEntry<SentenceAnalysis>): void {
  lens_store.setState((state) => ({ sentences: { ...state.sentences, [key]: entry } }));
}

/**
 * Breaks a sentence or a selected phrase (`fragment`) down; its grammar points go to the notebook.
 * The context is the text around it, left out when it is the text itself.
 */
export async function analyze_sentence(text: string, context: string, force = false, fragment = false): Promise<void> {
  const { lang, sentences, controller, session } = lens_store.getState();
  const key = sentence_key(lang, text);
  const entry = sentences[key];
  if (!force && entry && entry.status !== 'error') return;
  if (!force) track_event('sentence', { lang, fragment });
  const signal = controller.signal;
  set_sentence(key, { status: 'loading' });
  try {
    const result = await sentence_task(text, lang, context === text ? undefined : context, {
      fragment,
      signal,
      onPartial: (partial) => {
        if (!signal.aborted) set_sentence(key, { status: 'loading', data: partial });
      },
    });
    if (signal.aborted) return;
    set_sentence(key, { status: 'done', data: result });
    if (Array.isArray(result.grammar) && result.grammar.length > 0) {
      const example = { text, translation: result.translation, source: session?.capture.app?.name };
      void upsert_grammar_points(lang, result.grammar, example).catch(() => {});
    }
  } catch (error) {
    if (is_abort(error) || signal.aborted) return;
    report_lens_error('sentence', error);
    set_sentence(key, { status: 'error', error: error_message(error) });
  }
}

/** Reloads the learner's saved items of the Lens's language. */
export async function refresh_status(): Promise<void> {
  const { lang } = lens_store.getState();
  const status = await status_index(lang);
  lens_store.setState({ status });
}
