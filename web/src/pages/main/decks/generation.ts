// The deck generator behind the "Generate with AI" dialog: a theme goes to the `deck` task, its words
// stream in, the learner trims the list and names it, and the result becomes a deck of kind
// `generated` whose words join the library. The dialog only draws this state and forwards its events.
import { is_abort } from '../../../ai/client';
import type { DeckReply } from '../../../ai/study_tasks';
import { error_message } from '../../../bridge';
import { random_deck_color, type DeckColor, type NewDeck } from '../../../engine/decks';
import type { Item, ItemKind } from '../../../engine/items';
import type { WordEntry } from '../../../engine/words';
import { normalize_term } from '../../../lib/text';

export const THEME_LIMIT = 300;
export const NAME_LIMIT = 60;
export const WORD_COUNTS = [10, 20, 30, 50] as const;
export type WordCount = (typeof WORD_COUNTS)[number];
export const DEFAULT_EMOJI = '✨';
export const NO_USABLE_WORDS = "The AI didn't return any usable words — try rephrasing the theme.";

export type GenerationPhase = 'form' | 'generating' | 'review' | 'saving';

/** One word kept for review; `key` is its position in the list the model returned. */
export interface GeneratedEntry {
  key: number;
  term: string;
  meaning: string;
  reading: string;
  pos: string;
  example: string;
  exampleTr: string;
}

export interface GenerationState {
  theme: string;
  count: WordCount;
  phase: GenerationPhase;
  /** The latest object the task gave, partial or final. */
  partial: DeckReply;
  list: GeneratedEntry[];
  name: string;
  emoji: string;
  color: DeckColor;
  error: string | null;
  saved: number;
}

export type CreateOutcome =
  { ok: true; deckId: string; name: string; saved: number } | { ok: false; error: string } | { ok: false; error: null }; // nothing to create in the current state

/** What the generator calls outside itself; the dialog passes the real ones, tests fakes. */
export interface GeneratorDeps {
  generate_deck: (
    theme: string,
    count: number,
    options: { signal: AbortSignal; onPartial: (value: DeckReply) => void },
  ) => Promise<DeckReply>;
  create_deck: (deck: NewDeck) => Promise<string>;
  find_item: (lang: string, term: string, kind: ItemKind) => Promise<Item | undefined>;
  add_word: (entry: WordEntry) => Promise<unknown>;
  /** The target language at the moment it is needed. */
  language: () => string;
}

const text_of = (value: unknown): string => (typeof value === 'string' ? value : '');
const blank = (value: unknown): boolean => typeof value !== 'string' || value.trim() === '';

/**
 * The returned entries fit to keep: a non-blank term and meaning, and only the first of several
 * terms that share a library key (case and edge punctuation do not make a new word).
 */
export function accept_generated_items(items: unknown, language: string): GeneratedEntry[] {
  if (!Array.isArray(items)) return [];
  const seen = new Set<string>();
  const kept: GeneratedEntry[] = [];
  items.forEach((item: unknown, key) => {
    if (typeof item !== 'object' || item === null) return;
    const fields = item as Record<string, unknown>;
    if (blank(fields.term) || blank(fields.meaning)) return;
    const term = fields.term as string;
    const norm = normalize_term(term, language);
    if (seen.has(norm)) return;
    seen.add(norm);
    kept.push({
      key,
      term,
      meaning: fields.meaning as string,
      reading: text_of(fields.reading),
      pos: text_of(fields.pos),
      example: text_of(fields.example),
      exampleTr: text_of(fields.exampleTr),
    });
  });
  return kept;
}

/** The entries of a streaming reply that already have a term, as they are shown while writing. */
export function written_entries(partial: DeckReply): Record<string, unknown>[] {
  const items: unknown = partial.items;
  if (!Array.isArray(items)) return [];
  return items.filter(
    (item): item is Record<string, unknown> =>
      typeof item === 'object' && item !== null && !blank((item as Record<string, unknown>).term),
  );
}

export function created_description(saved: number): string {
  return `${saved} ${saved === 1 ? 'word is' : 'words are'} ready to study.`;
}

const cut = (text: string, limit: number) => text.slice(0, limit);
const trimmed_or_null = (text: string): string | null => (text.trim() === '' ? null : text.trim());

export class DeckGenerator {
  private state: GenerationState = {
    theme: '',
    count: 20,
    phase: 'form',
    partial: {},
    list: [],
    name: '',
    emoji: DEFAULT_EMOJI,
    color: 'violet',
    error: null,
    saved: 0,
  };
  private readonly listeners = new Set<() => void>();
  // Outside the drawn state: the running request, the newest object it sent, the result the review
  // came from (its description and theme name the deck) and the deck made for that result.
  private controller: AbortController | null = null;
  private last_partial: DeckReply | null = null;
  private accepted: { reply: DeckReply; theme: string } | null = null;
  private deck_id: string | null = null;

  constructor(private readonly deps: GeneratorDeps) {}

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  readonly snapshot = (): GenerationState => this.state;

  private set(patch: Partial<GenerationState>): void {
    this.state = { ...this.state, ...patch };
    for (const listener of this.listeners) listener();
  }

  set_theme(theme: string): void {
    this.set({ theme: cut(theme, THEME_LIMIT) });
  }
  set_count(count: WordCount): void {
    this.set({ count });
  }
  set_name(name: string): void {
    this.set({ name: cut(name, NAME_LIMIT) });
  }
  set_emoji(emoji: string): void {
    this.set({ emoji });
  }
  set_color(color: DeckColor): void {
    this.set({ color });
  }
  remove(key: number): void {
    if (this.state.phase !== 'review') return;
    this.set({ list: this.state.list.filter((entry) => entry.key !== key) });
  }

  /** Every opening starts at the form; theme, count, name, icon and colour are kept. */
  open(): void {
    this.abort();
    this.controller = null;
    this.last_partial = null;
    this.accepted = null;
    this.deck_id = null;
    this.set({ phase: 'form', partial: {}, list: [], error: null, saved: 0 });
  }

  /** Closing the dialog or leaving the page: a running request stops. */
  abort(): void {
    this.controller?.abort();
  }

  /** Stopping keeps the words written so far (they are offered for review when the request ends). */
  stop(): void {
    if (this.state.phase === 'generating') this.abort();
  }

  change_theme(): void {
    if (this.state.phase === 'review') this.set({ phase: 'form' });
  }

  async generate(): Promise<void> {
    const theme = this.state.theme.trim();
    if (theme === '' || this.state.phase === 'generating' || this.state.phase === 'saving') return;
    this.controller?.abort();
    const controller = new AbortController();
    this.controller = controller;
    this.last_partial = null;
    this.accepted = null;
    this.deck_id = null;
    this.set({ partial: {}, list: [], error: null, color: random_deck_color(), phase: 'generating' });

    const current = () => this.controller === controller;
    try {
      const reply = await this.deps.generate_deck(theme, this.state.count, {
        signal: controller.signal,
        onPartial: (value) => {
          if (controller.signal.aborted) return;
          this.last_partial = value;
          this.set({ partial: value });
        },
      });
      if (!current()) return;
      if (controller.signal.aborted) return this.keep_written(theme);
      this.set({ partial: reply });
      if (!this.accept(reply, theme)) this.set({ error: NO_USABLE_WORDS, phase: 'form' });
    } catch (error) {
      if (!current()) return;
      if (is_abort(error) || controller.signal.aborted) return this.keep_written(theme);
      this.set({ error: error_message(error), phase: 'form' });
    }
  }

  // A stopped request: what was written so far goes to review when usable, silently otherwise.
  private keep_written(theme: string): void {
    if (!this.last_partial || !this.accept(this.last_partial, theme)) this.set({ phase: 'form' });
  }

  private accept(reply: DeckReply, theme: string): boolean {
    const list = accept_generated_items(reply.items, this.deps.language());
    if (list.length === 0) return false;
    this.accepted = { reply, theme };
    this.set({
      list,
      name: cut(text_of(reply.name).trim() || theme, NAME_LIMIT),
      emoji: text_of(reply.emoji).trim() || DEFAULT_EMOJI,
      phase: 'review',
    });
    return true;
  }

  /**
   * Saves the reviewed words as a `generated` deck. The deck is made once per result, so a retry after a
   * failure fills the same deck (saving a word again only updates it).
   */
  async create(): Promise<CreateOutcome> {
    const { phase, list, name, emoji, color } = this.state;
    if (phase !== 'review' || list.length === 0 || name.trim() === '' || !this.accepted)
      return { ok: false, error: null };
    this.set({ phase: 'saving', saved: 0 });
    const lang = this.deps.language();
    const { reply, theme } = this.accepted;
    try {
      if (this.deck_id === null) {
        this.deck_id = await this.deps.create_deck({
          name: name.trim(),
          description: text_of(reply.description).trim() || `Generated from “${theme}”`,
          icon: emoji,
          color,
          lang,
          kind: 'generated',
        });
      }
      const deck_id = this.deck_id;
      for (const entry of list) {
        const existing = await this.deps.find_item(lang, entry.term, 'word');
        await this.deps.add_word({
          lang,
          term: entry.term.trim(),
          reading: trimmed_or_null(entry.reading),
          // An empty meaning leaves the one the learner already has.
          meaning: existing?.meaning ? '' : entry.meaning.trim(),
          pos: trimmed_or_null(entry.pos),
          context: trimmed_or_null(entry.example),
          contextTr: trimmed_or_null(entry.exampleTr),
          source: 'Generated',
          status: existing?.status === 'known' ? 'known' : 'learning',
          deckIds: [deck_id],
          gameDeck: false,
        });
        this.set({ saved: this.state.saved + 1 });
      }
      return { ok: true, deckId: deck_id, name: name.trim(), saved: this.state.saved };
    } catch (error) {
      this.set({ phase: 'review' });
      return { ok: false, error: error_message(error) };
    }
  }
}
