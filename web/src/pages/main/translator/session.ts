// One visit of the translator page: the input, the shown translation and its key words, the history
// kept in the library, and the one translation that may run at a time.
import { createStore, type StoreApi } from 'zustand/vanilla';
import { is_abort } from '../../../ai/client';
import {
  normalize_translation,
  translate_text,
  translator_words,
  type StudyWord,
  type Translation,
} from '../../../ai/study_tasks';
import { error_message } from '../../../bridge/errors';
import { kv_get, kv_set, new_id } from '../../../db';
import {
  HISTORY_KEY,
  NO_TRANSLATION,
  add_to_history,
  clear_language,
  make_request,
  read_direction,
  read_history,
  store_direction,
  type HistoryEntry,
  type TranslationRequest,
  type TranslatorDirection,
} from './rules';

export type TranslatorPhase = 'idle' | 'loading' | 'done' | 'error';

export interface KeyWords {
  key: string;
  words: StudyWord[];
  loading: boolean;
}

export interface TranslatorState {
  dir: TranslatorDirection;
  input: string;
  request: TranslationRequest | null;
  result: Translation | null;
  phase: TranslatorPhase;
  error: string | null;
  /** The target-language words of the best option, asked for separately when writing toward it. */
  keyWords: KeyWords | null;
  history: HistoryEntry[];
}

export interface Languages {
  lang: string;
  native: string;
}

export class TranslatorSession {
  readonly store: StoreApi<TranslatorState>;
  private running: AbortController | null = null;
  private loaded: Promise<void>;
  private closed = false;

  constructor(private readonly languages: () => Languages) {
    this.store = createStore<TranslatorState>()(() => ({
      dir: read_direction(),
      input: '',
      request: null,
      result: null,
      phase: 'idle',
      error: null,
      keyWords: null,
      history: [],
    }));
    this.loaded = kv_get<unknown>(HISTORY_KEY, [])
      .catch(() => [])
      .then((stored) => this.set({ history: read_history(stored) }));
  }

  get(): TranslatorState {
    return this.store.getState();
  }

  private set(patch: Partial<TranslatorState>): void {
    this.store.setState(patch);
  }

  /** Resolves once the stored history was read. */
  history_loaded(): Promise<void> {
    return this.loaded;
  }

  set_input(input: string): void {
    this.set({ input });
  }

  set_direction(dir: TranslatorDirection): void {
    store_direction(dir);
    this.set({ dir });
  }

  /** Translates the text (the input when none is given) in the direction (the current one when none). */
  async translate(text?: string, dir?: TranslatorDirection): Promise<void> {
    const clean = (text ?? this.get().input).trim();
    if (!clean) return;
    if (dir && dir !== this.get().dir) this.set_direction(dir);
    this.abort();
    const controller = new AbortController();
    this.running = controller;
    const { lang, native } = this.languages();
    const request = make_request(clean, this.get().dir, lang, native);
    this.set({ request, result: null, error: null, phase: 'loading', keyWords: null });
    const current = () => this.running === controller && !this.closed;
    try {
      const reply = await translate_text(clean, request.to, {
        signal: controller.signal,
        onPartial: (partial) => {
          if (current()) this.set({ result: normalize_translation(partial) });
        },
      });
      if (!current()) return;
      this.running = null;
      const result = normalize_translation(reply);
      if (result.options.length === 0) {
        this.set({ result: null, error: NO_TRANSLATION, phase: 'error' });
        return;
      }
      this.set({ result, phase: 'done' });
      this.load_key_words(request, result);
      await this.add_history({ ...request, id: new_id(), result, at: Date.now() });
    } catch (error) {
      if (!current()) return;
      this.running = null;
      if (is_abort(error)) return;
      this.set({ error: error_message(error), phase: 'error' });
    }
  }

  private load_key_words(request: TranslationRequest, result: Translation): void {
    if (request.dir !== 'toTarget') return;
    const best = result.options[0].text;
    const key = `${request.lang}\0${best}`;
    this.set({ keyWords: { key, words: [], loading: true } });
    const settle = (words: StudyWord[]) => {
      if (this.get().keyWords?.key === key) this.set({ keyWords: { key, words, loading: false } });
    };
    translator_words(best, request.lang).then(settle, () => settle([]));
  }

  /** Shows a stored translation again, without asking the model. */
  restore(entry: HistoryEntry): void {
    this.abort();
    if (entry.dir === 'toNative' || entry.dir === 'toTarget') this.set_direction(entry.dir);
    const { id: _id, result, at: _at, ...request } = entry;
    this.set({ input: entry.text, request, result, phase: 'done', error: null, keyWords: null });
    this.load_key_words(request, result);
  }

  /** Switches direction; a finished translation of the unchanged input goes back the other way at once. */
  swap(): void {
    const { dir, phase, result, request, input } = this.get();
    const next: TranslatorDirection = dir === 'toNative' ? 'toTarget' : 'toNative';
    this.set_direction(next);
    const best = result?.options[0]?.text;
    if (phase === 'done' && best && request && input === request.text) {
      this.set({ input: best });
      void this.translate(best);
    }
  }

  clear(): void {
    this.abort();
    this.set({ input: '', request: null, result: null, error: null, phase: 'idle', keyWords: null });
  }

  abort(): void {
    this.running?.abort();
    this.running = null;
  }

  /** The page is shown (again, when a development remount closed it). */
  open(): void {
    this.closed = false;
  }

  /** The page went away: stop the running translation and ignore whatever still arrives. */
  close(): void {
    this.closed = true;
    this.abort();
  }

  private async write_history(history: HistoryEntry[]): Promise<void> {
    this.set({ history });
    await kv_set(HISTORY_KEY, history).catch(() => undefined);
  }

  private async add_history(entry: HistoryEntry): Promise<void> {
    await this.loaded;
    await this.write_history(add_to_history(this.get().history, entry));
  }

  async remove_history(id: string): Promise<void> {
    await this.loaded;
    await this.write_history(this.get().history.filter((e) => e.id !== id));
  }

  /** Clears the rows of a target language; answers the list as it was, for an undo. */
  async clear_history(lang: string): Promise<HistoryEntry[]> {
    await this.loaded;
    const before = this.get().history;
    await this.write_history(clear_language(before, lang));
    return before;
  }

  async put_history(list: HistoryEntry[]): Promise<void> {
    await this.write_history(list);
  }
}
