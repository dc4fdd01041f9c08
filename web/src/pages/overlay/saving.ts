// What the Lens writes to the library: a word with its dictionary form, reading, meaning, the sentence
// it was met in with that sentence's translation and a picture of its text block; a saved word's new
// status; every new word of a screen marked known at once; the screen kept as a moment.
import type { WordToken } from '../../ai/client';
import type { GlossResult, WordAnalysis } from '../../ai/lens_tasks';
import { NativeApi } from '../../bridge/native_api';
import type { Box } from '../../bridge/native_types';
import { set_item_status, type Item, type ItemStatus } from '../../engine/items';
import { add_word } from '../../engine/words';
import { save_capture } from '../../engine/moments';
import { XP, add_activity } from '../../engine/progress';
import { normalize_term } from '../../lib/text';
import { track_event } from '../../engine/usage';
import { sentence_text, status_of, union_box, word_key, type LensLayout, type LensWord } from './layout';
import { refresh_status } from './lookups';
import { lens_store } from './state';

/** Margin around a crop, as a share of the cropped box's size. */
const CROP_PAD = 0.35;

/** A picture of part of the capture; the save goes on without one when it cannot be cut. */
export async function crop_for_save(rect: Box | null | undefined): Promise<string | null> {
  const { session } = lens_store.getState();
  if (!session || !rect) return null;
  try {
    const path = await NativeApi.captureCrop(session.capture.id, session.capture.imagePath, rect, CROP_PAD);
    return typeof path === 'string' && path ? path : null;
  } catch {
    return null;
  }
}

/** The game's name; "Image" for an imported picture; nothing for a screen of no known program. */
function capture_source(): string | null {
  const capture = lens_store.getState().session?.capture;
  return capture?.app?.name ?? (capture?.source === 'image' ? 'Image' : null);
}

function text_of(value: unknown): string | undefined {
  return typeof value === 'string' && value !== '' ? value : undefined;
}

/** The translation of the context: its own sentence's, else the block's when the block is one sentence. */
function context_translation(
  gloss: Partial<GlossResult> | undefined,
  context: string,
  sentences: number,
): string | null {
  const wanted = context.trim();
  const own = (Array.isArray(gloss?.sentences) ? gloss.sentences : []).find((s) => s?.text?.trim() === wanted);
  if (own) return text_of(own.translation) ?? null;
  return sentences === 1 ? (text_of(gloss?.translation) ?? null) : null;
}

/** Saves a word as the learner met it; a learning save also cuts a picture of its whole text block. */
export async function save_word(
  layout: LensLayout,
  word: LensWord,
  status: ItemStatus = 'learning',
  deckIds: readonly string[] = [],
): Promise<Item> {
  const state = lens_store.getState();
  const { lang, session } = state;
  track_event('word_saved', { lang, status });

  const block = layout.blocks[word.block];
  const context = block ? sentence_text(block, word.sentence) : word.text;
  const analysis: Partial<WordAnalysis> | undefined = state.words[word_key(lang, word.text, context)]?.data;
  const gloss = state.glosses[word.block]?.data;
  const token: WordToken | undefined = word.token;

  const term = text_of(analysis?.lemma) ?? text_of(token?.l) ?? word.text;
  const reading =
    text_of(analysis?.lemmaReading) ??
    (term === word.text ? (text_of(analysis?.reading) ?? text_of(token?.r)) : undefined) ??
    null;
  const forms = [
    word.text,
    ...(Array.isArray(analysis?.forms) ? analysis.forms.filter((f) => typeof f === 'string') : []),
  ];

  let cropPath: string | null = null;
  if (status === 'learning') {
    const rect = (block && union_box(block.lines.map((l) => l.bbox))) ?? word.box;
    cropPath = await crop_for_save(rect);
  }

  const { item } = await add_word({
    lang,
    kind: term.includes(' ') ? 'phrase' : 'word',
    term,
    reading,
    lemma: text_of(analysis?.lemma) ?? text_of(token?.l) ?? null,
    pos: text_of(analysis?.pos) ?? text_of(token?.p) ?? null,
    meaning: text_of(analysis?.gloss) ?? text_of(token?.g) ?? '',
    forms,
    data: analysis ? (analysis as Record<string, unknown>) : null,
    status,
    context,
    contextTr: context_translation(gloss, context, block?.sentences.length ?? 0),
    source: capture_source(),
    captureId: session?.capture.id ?? null,
    cropPath,
    deckIds,
  });
  lens_store.setState((s) => ({ savedCount: s.savedCount + 1 }));
  await refresh_status();
  return item;
}

/** Gives a saved word a new status, or saves it with that status. */
export async function set_word_status(layout: LensLayout, word: LensWord, status: ItemStatus): Promise<void> {
  const { status: index, lang } = lens_store.getState();
  const saved = status_of(word, index, lang);
  if (!saved) {
    await save_word(layout, word, status);
    return;
  }
  await set_item_status({ id: saved.id, status: saved.status }, status);
  await refresh_status();
}

/** Saves every word of the screen that is not in the library yet as known, each dictionary form once. */
export async function mark_all_known(layout: LensLayout): Promise<void> {
  const { status: index, lang } = lens_store.getState();
  const source = lens_store.getState().session?.capture.app?.name ?? null;
  const handled = new Set<string>();
  for (const word of layout.words) {
    if (!word.isWord || status_of(word, index, lang)) continue;
    const term = text_of(word.token?.l) ?? word.text;
    const key = normalize_term(term, lang);
    if (handled.has(key)) continue;
    handled.add(key);
    await add_word({
      lang,
      term,
      meaning: word.token?.g ?? '',
      status: 'known',
      forms: [word.text],
      gameDeck: false,
      source,
    });
  }
  await refresh_status();
}

/** Keeps the screen as a moment with the block translations that finished; a new screen counts once. */
export async function persist_capture(bookmarked?: boolean): Promise<void> {
  const { session, glosses } = lens_store.getState();
  if (!session?.ocr) return;
  const blocks: Record<string, GlossResult> = {};
  for (const [index, entry] of Object.entries(glosses)) {
    const data = entry.data as GlossResult | undefined;
    if (entry.status === 'done' && data && typeof data.translation === 'string' && data.translation.trim()) {
      blocks[index] = data;
    }
  }
  const made = await save_capture(session, { blocks }, bookmarked);
  // A moment reopened from the journal or the moments page was counted when it was captured.
  if (made && session.capture.source === 'screen') {
    void add_activity({ captures: 1, xp: XP.capture }).catch(() => {});
  }
}
