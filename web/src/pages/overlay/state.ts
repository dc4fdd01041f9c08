// The Lens view of one page: the session the native side sent, what the AI said about its text, what
// the learner selected and which switches are on. The overlay page and the main window's embedded
// Lens each hold one; every Lens component reads a slice of it.
import { useStore } from 'zustand';
import { createStore, type StoreApi } from 'zustand/vanilla';
import { normalize_tokens, type WordToken } from '../../ai/client';
import type { GlossResult, SentenceAnalysis, WordAnalysis } from '../../ai/lens_tasks';
import type { LensSession, OcrResult } from '../../bridge/native_types';
import type { StatusEntry } from '../../engine/items';

export type LensMode = 'overlay' | 'embedded';

/** One answer of the AI, while it streams, once it is done, or after it failed. */
export interface LookupEntry<T> {
  status: 'loading' | 'done' | 'error';
  /** Partial while loading, final when done; a word keeps its earlier answer while retried or failed. */
  data?: Partial<T>;
  error?: string;
}

/** What the learner has selected. Offsets count code points. */
export type Selection =
  | { kind: 'word'; line: number; index: number }
  | { kind: 'block'; block: number }
  | { kind: 'sentence'; block: number; sentence: number }
  | { kind: 'range'; block: number; start: number; end: number; anchor: number };

export type ParentSelection = Exclude<Selection, { kind: 'word' }>;

export interface ChatTurn {
  role: 'user' | 'assistant';
  content: string;
}

export interface LensData {
  mode: LensMode;
  session: LensSession | null;
  imageUrl?: string;
  /** The picture at `imageUrl` has faded in: the page shows it fully. */
  pictureShown: boolean;
  /**
   * The shell shows this Lens's picture beneath the page (the desktop program's overlay, frozen): the page
   * draws none of its own until the shell lets it go.
   */
  shellPicture: boolean;
  lang: string;
  glosses: Record<number, LookupEntry<GlossResult>>;
  tokens: Record<number, WordToken[]>;
  sentenceSplits: Record<number, string[]>;
  /** By `word_key`. */
  words: Record<string, LookupEntry<WordAnalysis>>;
  /** By `sentence_key`. */
  sentences: Record<string, LookupEntry<SentenceAnalysis>>;
  /** The learner's saved items of `lang`, by normalised term. */
  status: Map<string, StatusEntry>;
  selection: Selection | null;
  /** The selection a word was picked inside; `back` returns to it. */
  parent: ParentSelection | null;
  /** Key of the word under the mouse. */
  hover: string | null;
  showTranslations: boolean;
  freeze: boolean;
  askOpen: boolean;
  chat: ChatTurn[];
  chatBusy: boolean;
  bookmarked: boolean;
  savedCount: number;
  /** An AI request of this Lens was refused because nobody is signed in. */
  signedOut: boolean;
  closing: boolean;
  /** Cancels every AI request of the session; `open` and `reset` abort it. */
  controller: AbortController;
}

export interface OpenOptions {
  mode?: LensMode;
  showTranslations?: boolean;
  freeze?: boolean;
  shellPicture?: boolean;
  imageUrl?: string;
  /** Block index (number or numeric text) to a finished gloss, as a stored moment keeps them. */
  glosses?: Readonly<Record<string | number, GlossResult | unknown>>;
}

export interface LensActions {
  get(): LensViewState;
  set(change: Partial<LensData> | ((state: LensViewState) => Partial<LensData>)): void;
  open(session: LensSession, options?: OpenOptions): void;
  setOcr(id: string, ocr: OcrResult | null, error?: string | null): void;
  setImage(id: string, url: string | undefined, path: string | null): void;
  reset(): void;
  setGloss(block: number, entry: LookupEntry<GlossResult>, final?: boolean): void;
  back(): void;
}

export type LensViewState = LensData & LensActions;
export type LensStore = StoreApi<LensViewState>;

/** Everything but `mode`, fresh: new maps and a new controller on every call. */
function defaults(): Omit<LensData, 'mode'> {
  return {
    session: null,
    imageUrl: undefined,
    pictureShown: false,
    shellPicture: false,
    lang: 'ja',
    glosses: {},
    tokens: {},
    sentenceSplits: {},
    words: {},
    sentences: {},
    status: new Map(),
    selection: null,
    parent: null,
    hover: null,
    showTranslations: false,
    freeze: true,
    askOpen: false,
    chat: [],
    chatBusy: false,
    bookmarked: false,
    savedCount: 0,
    signedOut: false,
    closing: false,
    controller: new AbortController(),
  };
}

/** The non-empty sentence texts of a gloss, in order, or nothing when it has none. */
function split_texts(gloss: Partial<GlossResult> | undefined): string[] | undefined {
  const sentences = Array.isArray(gloss?.sentences) ? gloss.sentences : [];
  const texts = sentences
    .map((s) => (s && typeof s.text === 'string' ? s.text : ''))
    .filter((text) => text.trim() !== '');
  return texts.length > 0 ? texts : undefined;
}

export function create_lens_store(): LensStore {
  return createStore<LensViewState>()((set, get) => ({
    mode: 'overlay',
    ...defaults(),

    get,
    set: (change) => set(change),

    open(session, options = {}) {
      get().controller.abort();
      const lang = session.lang;
      const glosses: LensData['glosses'] = {};
      const tokens: LensData['tokens'] = {};
      const sentenceSplits: LensData['sentenceSplits'] = {};
      for (const [key, value] of Object.entries(options.glosses ?? {})) {
        const block = Number(key);
        // a stored moment is read back from JSON: anything but an object is no gloss
        if (!Number.isInteger(block) || block < 0 || !value || typeof value !== 'object') continue;
        const gloss = value as GlossResult;
        glosses[block] = { status: 'done', data: gloss };
        if (Array.isArray(gloss.tokens) && gloss.tokens.length > 0)
          tokens[block] = normalize_tokens(gloss.tokens, lang);
        const splits = split_texts(gloss);
        if (splits) sentenceSplits[block] = splits;
      }
      set({
        ...defaults(),
        mode: options.mode ?? 'overlay',
        session,
        lang,
        imageUrl: options.imageUrl,
        showTranslations: options.showTranslations ?? false,
        freeze: options.freeze ?? true,
        shellPicture: options.shellPicture ?? false,
        glosses,
        tokens,
        sentenceSplits,
      });
    },

    setOcr(id, ocr, error = null) {
      const { session } = get();
      if (!session || session.capture.id !== id) return;
      set({ session: { ...session, ocr, ocrError: error ?? null } });
    },

    setImage(id, url, path) {
      const { session } = get();
      if (!session || session.capture.id !== id) return;
      set({
        imageUrl: url,
        pictureShown: false,
        session: { ...session, capture: { ...session.capture, imagePath: path } },
      });
    },

    reset() {
      get().controller.abort();
      set({ ...defaults() });
    },

    setGloss(block, entry, final = false) {
      const state = get();
      if (!final && state.glosses[block]?.status === 'done') return;
      const change: Partial<LensData> = { glosses: { ...state.glosses, [block]: entry } };
      const list = normalize_tokens(entry.data?.tokens ?? [], state.lang);
      // The last token of a streaming answer may still be growing.
      if (!final) list.pop();
      if (list.length > 0) change.tokens = { ...state.tokens, [block]: list };
      const splits = final ? split_texts(entry.data) : undefined;
      if (splits) change.sentenceSplits = { ...state.sentenceSplits, [block]: splits };
      set(change);
    },

    back() {
      const { selection, parent } = get();
      set({ selection: selection?.kind === 'word' && parent ? parent : null, parent: null });
    },
  }));
}

/** The Lens of this page. */
export const lens_store: LensStore = create_lens_store();

/** Whether an open Lens is still waiting for its text to be read (neither words nor an error yet). */
export const is_reading = (s: LensViewState): boolean => !!s.session && !s.session.ocr && !s.session.ocrError;

/** A component's slice of this page's Lens; it re-renders only when the slice changes. */
export function useLens<T>(selector: (state: LensViewState) => T): T {
  return useStore(lens_store, selector);
}
