// A sentence, a dragged selection or a whole passage: its words with their glosses, its translation and
// literal translation, the grammar and idioms it uses, and ways to hear it, practise it, ask about it
// or save it.
import { ChevronDown, Languages, MessageCircleQuestion, Mic, Quote, BookmarkPlus, X } from 'lucide-react';
import { motion } from 'motion/react';
import { useEffect, useState } from 'react';
import { normalize_tokens, type WordToken } from '../../ai/client';
import { uses_ideographs } from '../../lib/languages';
import type { GlossResult, SentenceAnalysis } from '../../ai/lens_tasks';
import { error_message } from '../../bridge/errors';
import { add_word } from '../../engine/words';
import { Badge, Button, Skeleton, cn, toast } from '../../ui/kit';
import { ListenButton, ReadingText, ThinkingIndicator } from '../../ui/learning';
import { range_text, sentence_key, sentence_text, type LensBlock, type LensLayout } from './layout';
import { analyze_sentence, gloss_block } from './lookups';
import { PronunciationPractice } from './PronunciationPractice';
import { SignInNote } from './LensChrome';
import { ask_lens } from './scene_chat';
import { lens_store, useLens, type LookupEntry, type ParentSelection } from './state';

/** How long a dragged range rests before it is analysed. */
export const RANGE_REST_MS = 400;

const CAPTIONS = { sentence: 'Sentence', range: 'Selection', block: 'Passage' } as const;

/** The selected text of a sentence, range or block selection. */
export function panel_text(block: LensBlock, selection: ParentSelection): string {
  if (selection.kind === 'sentence') return sentence_text(block, selection.sentence);
  if (selection.kind === 'range') return range_text(block, selection.start, selection.end);
  return block.text;
}

/** The translation the panel shows, or empty text while there is none. */
export function panel_translation(
  kind: ParentSelection['kind'],
  text: string,
  analysis: Partial<SentenceAnalysis> | undefined,
  gloss: Partial<GlossResult> | undefined,
): string {
  if (kind === 'block') return gloss?.translation ?? '';
  if (analysis?.translation) return analysis.translation;
  if (kind === 'range') return '';
  const trimmed = text.trim();
  const match = Array.isArray(gloss?.sentences) ? gloss.sentences.find((s) => s?.text?.trim() === trimmed) : undefined;
  return match?.translation ?? '';
}

/** Selects the first word-like piece of the block whose text, or whose token's, is the token's text. */
function pick_token(layout: LensLayout, block: number, token: WordToken, parent: ParentSelection): void {
  const word = layout.words.find(
    (w) => w.block === block && w.isWord && (w.text === token.t || w.token?.t === token.t),
  );
  if (word) lens_store.setState({ selection: { kind: 'word', line: word.line, index: word.start }, parent });
}

function list<T>(value: unknown): T[] {
  return Array.isArray(value) ? (value as T[]) : [];
}

/** Starts the lookups a selection needs: a block's gloss, a sentence's breakdown, a range's once it rests. */
function usePanelFetch(
  layout: LensLayout,
  selection: ParentSelection,
  block: LensBlock | undefined,
  text: string,
  signed_out: boolean,
): void {
  const key_text = block && text ? text : '';
  useEffect(() => {
    if (!block || !key_text || signed_out) return;
    if (selection.kind === 'block') {
      void gloss_block(layout, block.index);
      return;
    }
    const fragment = selection.kind === 'range';
    const run = () => void analyze_sentence(key_text, block.text, false, fragment);
    if (!fragment) {
      run();
      return;
    }
    const timer = setTimeout(run, RANGE_REST_MS);
    return () => clearTimeout(timer);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- asked once per text and kind of selection; a new layout of the same text asks nothing again
  }, [key_text, selection.kind, signed_out]);
}

export function SentencePanel({ layout }: { layout: LensLayout }) {
  const selection = useLens((s) => s.selection);
  if (!selection || selection.kind === 'word') return null;
  const block = layout.blocks[selection.block];
  if (!block) return null;
  const panel_key = `${selection.kind}:${selection.block}:${selection.kind === 'sentence' ? selection.sentence : ''}`;
  return <SentenceCard key={panel_key} layout={layout} selection={selection} block={block} />;
}

function SentenceCard({
  layout,
  selection,
  block,
}: {
  layout: LensLayout;
  selection: ParentSelection;
  block: LensBlock;
}) {
  const lang = useLens((s) => s.lang);
  const text = panel_text(block, selection);
  const entry: LookupEntry<SentenceAnalysis> | undefined = useLens((s) => s.sentences[sentence_key(s.lang, text)]);
  const gloss = useLens((s) => s.glosses[block.index]?.data);
  const overlay = useLens((s) => s.mode === 'overlay');
  const safe_top = useLens((s) => s.session?.safeTop ?? 0);
  // Signed out, nothing is asked: the panel says why instead of waiting or offering a retry.
  const signed_out = useLens((s) => s.signedOut);
  const [literal, set_literal] = useState(false);
  const [open_point, set_open_point] = useState<number | null>(0);
  const [shadowing, set_shadowing] = useState(false);

  useEffect(() => set_shadowing(false), [text, selection.kind]);
  usePanelFetch(layout, selection, block, text, signed_out);

  const kind = selection.kind;
  const analysis = entry?.data;
  const tokens = normalize_tokens(kind === 'block' ? gloss?.tokens : analysis?.tokens, lang);
  const translation = panel_translation(kind, text, analysis, gloss);
  const grammar = list<SentenceAnalysis['grammar'][number]>(analysis?.grammar);
  const idioms = list<SentenceAnalysis['idioms'][number]>(analysis?.idioms);
  const readings = uses_ideographs(lang);
  const at_top = block.bbox[1] + block.bbox[3] / 2 > 0.5;
  const y = at_top ? -16 : 16;

  const save = async () => {
    const { session } = lens_store.getState();
    try {
      await add_word({
        lang,
        kind: kind === 'range' ? 'phrase' : 'sentence',
        term: text,
        meaning: translation,
        notes: analysis?.notes || null,
        context: block.text,
        source: session?.capture.app?.name ?? null,
        captureId: session?.capture.id ?? null,
      });
      toast.success(kind === 'range' ? 'Phrase saved to your library' : 'Sentence saved to your library');
    } catch (error) {
      toast.error(error_message(error));
    }
  };

  const word_size = readings ? 'text-[20px]' : 'text-[17px]';
  return (
    <motion.section
      data-testid="sentence-panel"
      data-place={at_top ? 'top' : 'bottom'}
      initial={{ opacity: 0, y }}
      animate={{ opacity: 1, y: 0 }}
      transition={{ type: 'spring', stiffness: 420, damping: 36 }}
      className="raised fixed left-1/2 z-30 flex max-h-[46vh] -translate-x-1/2 flex-col overflow-hidden rounded-card border border-line bg-surface shadow-2xl"
      style={{
        width: 'min(880px, calc(100vw - 48px))',
        ...(at_top ? { top: `calc(5rem + ${overlay ? safe_top : 0}px)` } : { bottom: '1.5rem' }),
      }}
      onMouseDown={(e) => e.stopPropagation()}
    >
      <header className="flex items-center gap-2 border-b border-line px-4 py-2">
        <Quote className="size-4 text-accent" />
        <span className="text-[11px] font-semibold uppercase tracking-wider text-fg-muted">{CAPTIONS[kind]}</span>
        <span className="flex-1" />
        <ListenButton text={text} lang={lang} />
        <Button
          variant={shadowing ? 'soft' : 'ghost'}
          size="icon-sm"
          title="Shadowing practice"
          aria-pressed={shadowing}
          onClick={() => set_shadowing((on) => !on)}
        >
          <Mic className="size-4" />
        </Button>
        <Button variant="ghost" size="icon-sm" title="Ask about it" onClick={() => ask_lens(`Explain this: «${text}»`)}>
          <MessageCircleQuestion className="size-4" />
        </Button>
        <Button
          variant="ghost"
          size="icon-sm"
          title={kind === 'range' ? 'Save phrase' : 'Save sentence'}
          onClick={() => void save()}
        >
          <BookmarkPlus className="size-4" />
        </Button>
        <Button
          variant="ghost"
          size="icon-sm"
          title="Close (Esc)"
          onClick={() => lens_store.setState({ selection: null })}
        >
          <X className="size-4" />
        </Button>
      </header>
      <div className="min-h-0 flex-1 space-y-3 overflow-y-auto px-4 py-3">
        <div data-testid="word-strip" className="flex flex-wrap items-end gap-x-1 gap-y-2" lang={lang}>
          {tokens.length === 0 ? (
            <p className={word_size}>{text}</p>
          ) : (
            tokens.map((token, i) => (
              <button
                key={i}
                type="button"
                className="flex flex-col items-center rounded-ctl px-1 py-0.5 hover:bg-surface-2"
                onClick={() => pick_token(layout, block.index, token, selection)}
              >
                <ReadingText
                  text={token.t}
                  reading={readings ? token.r : undefined}
                  lang={lang}
                  className={word_size}
                />
                <span className="max-w-[150px] truncate text-[11px] text-fg-muted">{token.g}</span>
              </button>
            ))
          )}
        </div>
        {signed_out && !translation ? (
          <SignInNote />
        ) : (
          <div className="flex gap-2 rounded-ctl bg-surface-2 px-3 py-2">
            <Languages className="mt-0.5 size-4 shrink-0 text-accent" />
            <div className="min-w-0 flex-1 text-sm">
              {translation ? <p data-testid="translation">{translation}</p> : <Skeleton className="h-4 w-2/3" />}
              {analysis?.literal && (
                <>
                  <button
                    type="button"
                    className="mt-1 text-xs text-accent hover:underline"
                    onClick={() => set_literal((on) => !on)}
                  >
                    {literal ? 'Hide' : 'Show'} literal translation
                  </button>
                  {literal && <p className="mt-1 italic text-fg-muted">{analysis.literal}</p>}
                </>
              )}
            </div>
          </div>
        )}
        {shadowing && <PronunciationPractice text={text} lang={lang} />}
        {kind !== 'block' && (
          <>
            {grammar.length > 0 && (
              <div className="divide-y divide-line rounded-ctl border border-line">
                {grammar.map((point, i) => (
                  <div key={i} data-testid="grammar-row">
                    <button
                      type="button"
                      className="flex w-full items-center gap-2 px-3 py-2 text-left text-sm"
                      aria-expanded={open_point === i}
                      onClick={() => set_open_point((open) => (open === i ? null : i))}
                    >
                      <span lang={lang} className="shrink-0 font-semibold text-accent">
                        {point.pattern}
                      </span>
                      <span className="min-w-0 flex-1 truncate text-fg-muted">{point.name}</span>
                      {point.level && <Badge>{point.level}</Badge>}
                      <ChevronDown className={cn('size-4 shrink-0 transition', open_point === i && 'rotate-180')} />
                    </button>
                    {open_point === i && <p className="px-3 pb-2 text-sm">{point.explain}</p>}
                  </div>
                ))}
              </div>
            )}
            {!signed_out && entry?.status === 'loading' && grammar.length === 0 && (
              <ThinkingIndicator label="Breaking it down" />
            )}
            {idioms.length > 0 && (
              <div className="flex flex-wrap gap-2">
                {idioms.map((idiom, i) => (
                  <span key={i} className="rounded-full bg-surface-2 px-3 py-1 text-sm">
                    <b lang={lang}>{idiom.t}</b> · {idiom.g}
                  </span>
                ))}
              </div>
            )}
            {analysis?.notes && <p className="text-sm text-fg-muted">{analysis.notes}</p>}
            {!signed_out && entry?.status === 'error' && (
              <p className="text-sm text-danger">
                {entry.error}{' '}
                <button
                  type="button"
                  className="underline"
                  onClick={() => void analyze_sentence(text, block.text, true, kind === 'range')}
                >
                  Retry
                </button>
              </p>
            )}
          </>
        )}
        {kind === 'block' && block.sentences.length > 1 && (
          <div className="flex flex-wrap gap-2">
            {block.sentences.map((sentence) => (
              <button
                key={sentence.index}
                type="button"
                data-testid="sentence-chip"
                className="max-w-[260px] truncate rounded-full border border-line px-3 py-1 text-sm hover:bg-surface-2"
                lang={lang}
                onClick={() =>
                  lens_store.setState({ selection: { kind: 'sentence', block: block.index, sentence: sentence.index } })
                }
              >
                {sentence.text}
              </button>
            ))}
          </div>
        )}
      </div>
    </motion.section>
  );
}
