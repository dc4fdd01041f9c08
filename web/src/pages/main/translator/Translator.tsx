// The translator page: a pasted or spoken game line in, ranked translations with their nuance, the key
// words worth saving, a short explanation and the recent translations out.
import {
  ArrowLeftRight,
  ArrowRight,
  BookmarkCheck,
  BookmarkPlus,
  ChevronDown,
  Gamepad2,
  Lightbulb,
  Mic,
  RotateCcw,
  Sparkles,
  Star,
  X,
} from 'lucide-react';
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { useNavigate } from 'react-router';
import { useStore } from 'zustand';
import { language_of } from '../../../lib/languages';
import type { StudyWord, TranslationOption } from '../../../ai/study_tasks';
import { error_message } from '../../../bridge/errors';
import { add_word } from '../../../engine/words';
import { queue_tutor_prompt } from '../tutor/chats';
import { useSettings } from '../../../stores/settings';
import { CopyButton } from '../../../ui/copy_button';
import { Badge, Button, Card, Kbd, Skeleton, cn, toast, type Tone } from '../../../ui/kit';
import { ListenButton, ThinkingIndicator } from '../../../ui/learning';
import { Page, PageHeader } from '../../../ui/page';
import { MicButton, VoiceStrip } from '../tutor/Thread';
import { useVoiceInput } from '../tutor/voice_input';
import {
  CONTEXT_LIMIT,
  INPUT_LIMIT,
  INPUT_WARNING,
  TOAST_TERM_LIMIT,
  append_spoken,
  counter_text,
  cut_text,
  game_lines,
  guess_item_kind,
  history_of_language,
  input_language,
  option_entry,
  reading_as_ruby,
  ruby_spans,
  register_tone,
  resolve_language_code,
  same_translation,
  saved_key,
  translation_age,
  tutor_prompt,
  wrong_direction,
  type HistoryEntry,
  type RegisterTone,
  type TranslationRequest,
} from './rules';
import { TranslatorSession, type TranslatorState } from './session';
import { command_key_held, command_key_label } from '../../../ui/keys';

const REGISTER_TONES: Record<RegisterTone, Tone> = {
  casual: 'learning',
  formal: 'new',
  literary: 'accent',
  neutral: 'neutral',
  plain: 'outline',
};

const MIN_INPUT_PX = 220;
const MAX_INPUT_PX = 440;

export default function Translator() {
  const lang = useSettings((m) => m.s.targetLang);
  const native = useSettings((m) => m.s.nativeLang);
  const languages = useRef({ lang, native });
  languages.current = { lang, native };
  const [session] = useState(() => new TranslatorSession(() => languages.current));
  const state = useStore(session.store);
  const [saved, set_saved] = useState<ReadonlySet<string>>(() => new Set());
  const [history_open, set_history_open] = useState(true);
  const input = useRef<HTMLTextAreaElement>(null);
  const top = useRef<HTMLDivElement>(null);
  const navigate = useNavigate();

  useEffect(() => {
    session.open();
    return () => session.close();
  }, [session]);

  const writing_in = input_language(state.dir, lang, native);
  const voice = useVoiceInput(writing_in, (heard) => {
    const next = append_spoken(session.get().input, heard);
    session.set_input(next);
    void session.translate(next);
  });

  const focus_input = () => requestAnimationFrame(() => input.current?.focus());
  useEffect(() => input.current?.focus(), []);

  const mark_saved = (key: string) => set_saved((s) => new Set(s).add(key));

  const clear_history = async () => {
    const before = await session.clear_history(lang);
    toast('Recent translations cleared', {
      action: { label: 'Undo', onClick: () => void session.put_history(before) },
    });
  };

  const restore = (entry: HistoryEntry) => {
    session.restore(entry);
    top.current?.scrollIntoView({ block: 'start' });
    focus_input();
  };

  const native_name = language_of(native).name;

  return (
    <Page>
      <div ref={top} />
      <PageHeader
        title="Translator"
        subtitle="Paste a line from your game — get the best translation, alternatives with nuance, and the words worth keeping."
      />
      <InputCard
        session={session}
        state={state}
        lang={lang}
        native={native}
        writingIn={writing_in}
        inputRef={input}
        voice={voice}
        onFocus={focus_input}
      />
      <div className="mt-6">
        {state.request ? (
          <Results
            session={session}
            state={state}
            request={state.request}
            saved={saved}
            onSaved={mark_saved}
            onAsk={(prompt) => {
              queue_tutor_prompt(prompt);
              navigate('/tutor');
            }}
          />
        ) : (
          <EmptyResults
            state={state}
            writingIn={writing_in}
            nativeName={native_name}
            onLine={(line) => {
              session.set_input(line);
              void session.translate(line);
            }}
          />
        )}
      </div>
      <History
        entries={history_of_language(state.history, lang)}
        shown={state.request && state.phase === 'done' ? state.request : null}
        open={history_open}
        onToggle={() => set_history_open((o) => !o)}
        onRestore={restore}
        onRemove={(id) => void session.remove_history(id)}
        onClear={() => void clear_history()}
      />
    </Page>
  );
}

// ---- Input ----

function InputCard({
  session,
  state,
  lang,
  native,
  writingIn,
  inputRef,
  voice,
  onFocus,
}: {
  session: TranslatorSession;
  state: TranslatorState;
  lang: string;
  native: string;
  writingIn: string;
  inputRef: React.RefObject<HTMLTextAreaElement | null>;
  voice: ReturnType<typeof useVoiceInput>;
  onFocus(): void;
}) {
  const native_info = language_of(native);
  const target_info = language_of(lang);
  const to_native = state.dir === 'toNative';
  const swap_hint = to_native
    ? `Write in ${native_info.name}, get ${target_info.name}`
    : `Translate anything into ${native_info.name}`;
  const length = [...state.input].length;

  useLayoutEffect(() => {
    const el = inputRef.current;
    if (!el) return;
    el.style.height = `${MIN_INPUT_PX}px`;
    el.style.height = `${Math.min(MAX_INPUT_PX, Math.max(MIN_INPUT_PX, el.scrollHeight))}px`;
  }, [state.input, inputRef]);

  return (
    <Card className="p-4">
      <div className="mb-3 flex flex-wrap items-center gap-2">
        <div
          className="inline-flex h-9 items-center gap-2 rounded-full border border-line bg-surface-2 px-3.5 text-sm font-medium"
          aria-label="Direction"
        >
          {to_native ? (
            <span className="inline-flex items-center gap-1.5 text-fg-muted">
              <Sparkles className="size-3.5" /> Auto
            </span>
          ) : (
            <span className="inline-flex items-center gap-1.5">
              <span>{native_info.flag}</span>
              {native_info.name}
            </span>
          )}
          <ArrowRight className="size-3.5 text-fg-subtle" />
          {to_native ? (
            <span className="inline-flex items-center gap-1.5">
              <span>{native_info.flag}</span>
              {native_info.name}
            </span>
          ) : (
            <span className="inline-flex items-center gap-1.5">
              <span>{target_info.flag}</span>
              {target_info.name}
            </span>
          )}
        </div>
        <Button
          variant="ghost"
          size="sm"
          title={swap_hint}
          aria-label={`Swap direction: ${swap_hint}`}
          onClick={() => {
            session.swap();
            onFocus();
          }}
        >
          <ArrowLeftRight className="size-4" />
          <span className="text-xs text-fg-subtle">{swap_hint}</span>
        </Button>
      </div>
      <textarea
        ref={inputRef}
        value={state.input}
        lang={writingIn}
        spellCheck={false}
        maxLength={INPUT_LIMIT}
        aria-label="Text to translate"
        placeholder="Paste dialogue, a menu, a sentence…"
        className="selectable w-full resize-none overflow-y-auto rounded-ctl border border-line bg-surface-2 px-4 py-3 text-[17px] leading-relaxed text-fg outline-none transition placeholder:text-fg-subtle focus:border-accent focus:ring-2 focus:ring-ring"
        style={{ minHeight: MIN_INPUT_PX, maxHeight: MAX_INPUT_PX }}
        onChange={(e) => session.set_input(e.target.value)}
        onKeyDown={(e) => {
          const mod = command_key_held(e);
          if (e.key === 'Enter' && mod) {
            e.preventDefault();
            void session.translate();
          }
        }}
      />
      <div className="mt-3 flex items-center gap-2">
        {state.input !== '' && voice.state === 'idle' && (
          <span
            className={cn(
              'text-xs tabular-nums',
              length > INPUT_WARNING ? 'font-semibold text-learning' : 'text-fg-subtle',
            )}
            data-warning={length > INPUT_WARNING || undefined}
          >
            {counter_text(length)}
          </span>
        )}
        {voice.state !== 'idle' && (
          <div className="min-w-0 flex-1">
            <VoiceStrip voice={voice} />
          </div>
        )}
        <div className="ml-auto flex items-center gap-2">
          {state.input !== '' && (
            <Button
              variant="ghost"
              size="sm"
              onClick={() => {
                session.clear();
                onFocus();
              }}
            >
              Clear
            </Button>
          )}
          <MicButton voice={voice} title={`Speak ${language_of(writingIn).name}`} />
          <Button
            variant="primary"
            disabled={!state.input.trim() || voice.state !== 'idle'}
            onClick={() => void session.translate()}
          >
            Translate
          </Button>
        </div>
      </div>
    </Card>
  );
}

// ---- Empty page ----

function EmptyResults({
  state,
  writingIn,
  nativeName,
  onLine,
}: {
  state: TranslatorState;
  writingIn: string;
  nativeName: string;
  onLine(line: string): void;
}) {
  const lines = game_lines(writingIn);
  return (
    <Card className="px-8 py-9">
      <div className="mx-auto max-w-xl text-center">
        <div className="mx-auto mb-3 flex size-11 items-center justify-center rounded-full bg-accent-soft text-accent">
          <Sparkles className="size-5" />
        </div>
        <h2 className="font-display text-xl font-semibold">Translations appear here</h2>
        <p className="mt-1.5 text-sm text-fg-muted">
          Ranked options with notes on nuance and register, the key words worth saving, and a quick explanation of
          anything tricky.
        </p>
      </div>
      {lines.length > 0 && (
        <div className="mx-auto mt-7 max-w-2xl">
          <div className="mb-2 flex items-center gap-1.5 text-xs font-semibold uppercase tracking-wide text-fg-subtle">
            <Gamepad2 className="size-3.5" /> Try a line from a game
          </div>
          <div className="grid gap-2 sm:grid-cols-2">
            {lines.map((l) => (
              <button
                key={l.line}
                type="button"
                className="group flex items-start gap-2.5 rounded-ctl border border-line bg-surface-2 px-3.5 py-2.5 text-left transition hover:border-accent hover:bg-surface-3"
                onClick={() => onLine(l.line)}
              >
                <Badge tone="outline" className="mt-0.5 shrink-0">
                  {l.tag}
                </Badge>
                <span lang={writingIn} className="text-[15px]">
                  {l.line}
                </span>
              </button>
            ))}
          </div>
        </div>
      )}
      <div className="mt-7 flex flex-wrap justify-center gap-x-6 gap-y-2 text-xs text-fg-muted">
        <span className="inline-flex items-center gap-1">
          <Kbd>{command_key_label()}</Kbd>
          <Kbd>↵</Kbd> translate
        </span>
        <span className="inline-flex items-center gap-1">
          <Mic className="size-3.5" /> speak instead of typing
        </span>
        {state.dir === 'toNative' && (
          <span className="inline-flex items-center gap-1">
            <ArrowLeftRight className="size-3.5" /> swap to write in {nativeName}
          </span>
        )}
      </div>
    </Card>
  );
}

// ---- Results ----

function Results({
  session,
  state,
  request,
  saved,
  onSaved,
  onAsk,
}: {
  session: TranslatorSession;
  state: TranslatorState;
  request: TranslationRequest;
  saved: ReadonlySet<string>;
  onSaved(key: string): void;
  onAsk(prompt: string): void;
}) {
  const { result, phase } = state;
  const done = phase === 'done';
  const detected =
    request.dir === 'toNative' && result?.detected ? language_of(resolve_language_code(result.detected)) : null;
  const wrong = done && wrong_direction(request, result?.detected);
  const can_save = !wrong;
  const options = result?.options ?? [];
  const best = options[0]?.text;

  const words: StudyWord[] = request.dir === 'toNative' ? (result?.words ?? []) : (state.keyWords?.words ?? []);
  const words_loading =
    request.dir === 'toNative' ? phase === 'loading' : (state.keyWords?.loading ?? false) || phase === 'loading';
  const target_text = request.dir === 'toNative' ? request.text : (best ?? '');
  const other_text = request.dir === 'toNative' ? (best ?? '') : request.text;

  const save_option = async (option: TranslationOption) => {
    const entry = option_entry(request, option);
    try {
      const { created } = await add_word({
        lang: request.lang,
        kind: guess_item_kind(entry.term, request.lang),
        term: entry.term,
        reading: entry.reading,
        meaning: entry.meaning,
        notes: option.note?.trim() || null,
        source: 'Translator',
        gameDeck: false,
      });
      toast.success(created ? 'Saved to your library' : 'Already in your library — updated', {
        description: cut_text(entry.term, TOAST_TERM_LIMIT),
      });
      onSaved(saved_key(request.lang, entry.term, entry.meaning));
    } catch (error) {
      toast.error("Couldn't save", { description: error_message(error) });
    }
  };

  const save_word = async (word: StudyWord) => {
    try {
      const { created } = await add_word({
        lang: request.lang,
        kind: guess_item_kind(word.t, request.lang) === 'word' ? 'word' : 'phrase',
        term: word.t,
        reading: word.r ?? null,
        meaning: word.g,
        context: cut_text(target_text, CONTEXT_LIMIT),
        contextTr: cut_text(other_text, CONTEXT_LIMIT),
        source: 'Translator',
        gameDeck: false,
      });
      toast.success(created ? `Saved “${word.t}”` : `“${word.t}” is already in your library`, { description: word.g });
      onSaved(saved_key(request.lang, word.t, word.g));
    } catch (error) {
      toast.error("Couldn't save", { description: error_message(error) });
    }
  };

  return (
    <section aria-label="Translations">
      <div className="mb-3 flex items-center gap-2">
        <h2 className="font-display text-lg font-semibold">Translations</h2>
        {detected && (
          <Badge tone="neutral">
            <span>{detected.flag}</span>Detected {detected.name}
          </Badge>
        )}
        {phase === 'loading' && <ThinkingIndicator label="Translating" />}
      </div>

      {phase === 'error' ? (
        <Card className="flex items-start gap-3 border border-danger/30 p-4">
          <div className="min-w-0 flex-1">
            <div className="font-semibold text-danger">Translation failed</div>
            <p className="mt-1 text-sm text-fg-muted">{state.error}</p>
          </div>
          <Button
            size="sm"
            icon={<RotateCcw className="size-4" />}
            onClick={() => void session.translate(request.text, request.dir)}
          >
            Retry
          </Button>
        </Card>
      ) : (
        <>
          {wrong && (
            <Card className="mb-3 flex flex-wrap items-center gap-3 border border-learning/40 p-4">
              <p className="min-w-0 flex-1 text-sm">
                This looks like {language_of(request.native).name}. Want it in {language_of(request.lang).name} instead?
              </p>
              <Button size="sm" variant="soft" onClick={() => void session.translate(request.text, 'toTarget')}>
                Translate to {language_of(request.lang).name}
              </Button>
            </Card>
          )}
          <div className="grid gap-3">
            {options.length === 0 && phase === 'loading' && <OptionSkeleton />}
            {options.map((option, i) => (
              <OptionCard
                key={i}
                index={i}
                option={option}
                request={request}
                done={done}
                canSave={can_save}
                saved={saved.has(
                  saved_key(request.lang, option_entry(request, option).term, option_entry(request, option).meaning),
                )}
                onSave={() => void save_option(option)}
              />
            ))}
          </div>
          {(words.length > 0 || (words_loading && options.length > 0)) && (
            <KeyWordsSection
              words={words}
              loading={words_loading && words.length === 0}
              lang={wrong ? request.native : request.lang}
              canSave={can_save}
              saved={(w) => saved.has(saved_key(request.lang, w.t, w.g))}
              onSave={(w) => void save_word(w)}
            />
          )}
          {result?.explain && (
            <Card className="mt-4 p-4">
              <div className="mb-1.5 flex items-center gap-1.5 text-sm font-semibold">
                <Lightbulb className="size-4 text-accent" /> Explain
              </div>
              <p className="selectable whitespace-pre-wrap text-[15px] leading-relaxed text-fg-muted">
                {result.explain}
              </p>
              {done && best && (
                <Button size="sm" variant="soft" className="mt-3" onClick={() => onAsk(tutor_prompt(request, best))}>
                  Ask the tutor about this
                </Button>
              )}
            </Card>
          )}
        </>
      )}
    </section>
  );
}

function OptionSkeleton() {
  return (
    <Card className="space-y-3 p-4">
      <Skeleton className="h-3 w-16" />
      <Skeleton className="h-6 w-2/3" />
      <Skeleton className="w-1/2" />
    </Card>
  );
}

function OptionCard({
  index,
  option,
  request,
  done,
  canSave,
  saved,
  onSave,
}: {
  index: number;
  option: TranslationOption;
  request: TranslationRequest;
  done: boolean;
  canSave: boolean;
  saved: boolean;
  onSave(): void;
}) {
  const spans = reading_as_ruby(option.text, option.reading) ? ruby_spans(option.text, option.reading!) : null;
  const reading_line = option.reading && option.reading !== option.text && !spans;
  return (
    <Card data-option={index} className={cn('p-4', index === 0 && 'ring-1 ring-accent/40')}>
      <div className="flex items-start gap-3">
        <div className="min-w-0 flex-1">
          <div className="mb-1.5 flex items-center gap-2 text-xs font-semibold text-fg-muted">
            {index === 0 ? (
              <span className="inline-flex items-center gap-1 text-accent">
                <Star className="size-3.5 fill-current" /> Best
              </span>
            ) : (
              <span>Option {index + 1}</span>
            )}
            {option.register && <Badge tone={REGISTER_TONES[register_tone(option.register)]}>{option.register}</Badge>}
          </div>
          <div lang={request.to} className="selectable text-[20px] font-medium leading-snug">
            {spans
              ? spans.map((span, i) =>
                  span.reading ? (
                    <ruby key={i}>
                      {span.text}
                      <rt className="text-[max(0.5em,11px)] font-medium text-fg-muted">{span.reading}</rt>
                    </ruby>
                  ) : (
                    span.text
                  ),
                )
              : option.text}
          </div>
          {reading_line && <div className="mt-0.5 text-sm text-fg-subtle">{option.reading}</div>}
          {option.note && <p className="mt-2 text-sm text-fg-muted">{option.note}</p>}
        </div>
        <div
          className={cn('flex shrink-0 items-center gap-0.5', !done && 'pointer-events-none opacity-40')}
          aria-disabled={!done}
        >
          <ListenButton text={option.text} lang={request.to} size="sm" />
          <CopyButton text={option.text} />
          {canSave && (
            <Button
              variant={saved ? 'soft' : 'ghost'}
              size="sm"
              disabled={!done}
              title={saved ? 'In your library' : 'Save to your library'}
              onClick={onSave}
            >
              {saved ? <BookmarkCheck className="size-4" /> : <BookmarkPlus className="size-4" />}
              {saved ? 'Saved' : 'Save'}
            </Button>
          )}
        </div>
      </div>
    </Card>
  );
}

function KeyWordsSection({
  words,
  loading,
  lang,
  canSave,
  saved,
  onSave,
}: {
  words: StudyWord[];
  loading: boolean;
  lang: string;
  canSave: boolean;
  saved(word: StudyWord): boolean;
  onSave(word: StudyWord): void;
}) {
  return (
    <div className="mt-5">
      <div className="mb-2 flex items-baseline gap-2">
        <h3 className="text-sm font-semibold">Key words</h3>
        {canSave && <span className="text-xs text-fg-subtle">Click a word to save it</span>}
      </div>
      <div className="flex flex-wrap gap-2">
        {loading
          ? [0, 1, 2, 3].map((i) => <Skeleton key={i} className="h-14 w-28 rounded-ctl" />)
          : words.map((w) => {
              const is_saved = saved(w);
              return (
                <button
                  key={w.t}
                  type="button"
                  disabled={!canSave}
                  className={cn(
                    'flex flex-col items-start rounded-ctl border px-3 py-2 text-left transition',
                    is_saved ? 'border-known/50 bg-known/10' : 'border-line bg-surface-2 hover:border-accent',
                    !canSave && 'cursor-default',
                  )}
                  title={canSave ? (is_saved ? 'In your library' : 'Save to your library') : undefined}
                  onClick={() => onSave(w)}
                >
                  <span lang={lang} className="text-[16px] font-medium">
                    {w.t}
                  </span>
                  {w.r && <span className="text-xs text-fg-subtle">{w.r}</span>}
                  <span className="text-xs text-fg-muted">{w.g}</span>
                </button>
              );
            })}
      </div>
    </div>
  );
}

// ---- History ----

function source_flag(entry: HistoryEntry): string {
  if (entry.dir === 'toTarget') return language_of(entry.native).flag;
  return language_of(entry.result.detected ? resolve_language_code(entry.result.detected) : entry.lang).flag;
}

function History({
  entries,
  shown,
  open,
  onToggle,
  onRestore,
  onRemove,
  onClear,
}: {
  entries: HistoryEntry[];
  shown: TranslationRequest | null;
  open: boolean;
  onToggle(): void;
  onRestore(entry: HistoryEntry): void;
  onRemove(id: string): void;
  onClear(): void;
}) {
  // eslint-disable-next-line react-hooks/exhaustive-deps -- the time is read afresh whenever the history changes
  const now = useMemo(() => Date.now(), [entries]);
  if (entries.length === 0) return null;
  return (
    <section className="mt-8" aria-label="Recent translations">
      <div className="mb-2 flex items-center gap-2">
        <button
          type="button"
          className="inline-flex items-center gap-1.5 text-sm font-semibold"
          aria-expanded={open}
          onClick={onToggle}
        >
          <ChevronDown className={cn('size-4 transition-transform', !open && '-rotate-90')} />
          Recent translations
          <Badge tone="neutral">{entries.length}</Badge>
        </button>
        <Button variant="ghost" size="xs" className="ml-auto" onClick={onClear}>
          Clear
        </Button>
      </div>
      {open && (
        <Card className="divide-y divide-line overflow-hidden">
          {entries.map((entry) => {
            const active = shown !== null && same_translation(shown, entry);
            return (
              <div
                key={entry.id}
                role="button"
                tabIndex={0}
                aria-current={active || undefined}
                className={cn(
                  'group flex cursor-pointer items-center gap-3 px-4 py-2.5 outline-none transition hover:bg-surface-2 focus-visible:bg-surface-2',
                  active && 'bg-accent-soft',
                )}
                onClick={() => onRestore(entry)}
                onKeyDown={(e) => {
                  if (e.target !== e.currentTarget || (e.key !== 'Enter' && e.key !== ' ')) return;
                  e.preventDefault();
                  onRestore(entry);
                }}
              >
                <span className="shrink-0 text-sm" aria-hidden>
                  {source_flag(entry)}
                  <ArrowRight className="mx-0.5 inline size-3 text-fg-subtle" />
                  {language_of(entry.to).flag}
                </span>
                <span className="min-w-0 flex-1 truncate text-sm">
                  <span lang={entry.dir === 'toNative' ? entry.lang : entry.native}>{entry.text}</span>
                  {entry.result.options[0] && <span className="text-fg-muted"> — {entry.result.options[0].text}</span>}
                </span>
                <span className="shrink-0 text-xs tabular-nums text-fg-subtle">{translation_age(entry.at, now)}</span>
                <Button
                  variant="ghost"
                  size="icon-sm"
                  title="Remove from history"
                  aria-label="Remove from history"
                  className="opacity-0 group-hover:opacity-100 focus-visible:opacity-100"
                  onClick={(e) => {
                    e.stopPropagation();
                    onRemove(entry.id);
                  }}
                >
                  <X className="size-4" />
                </Button>
              </div>
            );
          })}
        </Card>
      )}
    </section>
  );
}
