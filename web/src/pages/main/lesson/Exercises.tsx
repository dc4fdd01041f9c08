// The screens of the lesson's exercises. Each lives for one exercise id and only reports what the learner
// did; the player counts it.
import { Check, Loader2, Play, RotateCcw, Snail, Sparkles, Volume2, X } from 'lucide-react';
import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { language_of } from '../../../lib/languages';
import { speak } from '../../../ai/speech';
import { type LessonChoice, type LessonExercise, type SentenceState, locate_term } from '../../../engine/exercises';
import type { Item } from '../../../engine/items';
import { meaning_text, own_example } from '../../../engine/lessons';
import { use_settings } from '../../../stores/settings';
import { Badge, Button, Kbd, Skeleton, Spinner, cn } from '../../../ui/kit';
import { ListenButton, ReadingText } from '../../../ui/learning';
import { shuffle } from '../../../lib/lists';
import type { LessonAnswer } from './feedback';
import { use_lesson_keys } from './keys';
import { built_matches, display_size, listen_busy_ms, match_keys, next_speed_card, two_columns, type SpeedCard } from './rules';
import { play_sound } from './sounds';
import { LESSON_TIMES } from './timing';
import { grade_locally, grade_with_ai } from './typed';

export type ViewReport =
  | { type: 'intro_done' }
  | { type: 'answer'; answer: LessonAnswer }
  | { type: 'pair'; item: string; right: boolean }
  | { type: 'match_end'; mistakes: number }
  | { type: 'card'; right: boolean }
  | { type: 'speed_end'; correct: number; total: number }
  | { type: 'skip' };

export interface ViewProps<E extends LessonExercise = LessonExercise> {
  exercise: E;
  locked: boolean;
  paused: boolean;
  theme: { from: string; to: string };
  sentences: SentenceState;
  report: (r: ViewReport) => void;
}

type Of<K extends LessonExercise['kind']> = Extract<LessonExercise, { kind: K }>;

const SLOW_RATE = 0.55;
const curly = (text: string) => `“${text}”`;

/** Runs `fn` once after `ms`, cancelled when the view goes away. */
function use_delay(fn: () => void, ms: number) {
  const latest = useRef(fn);
  latest.current = fn;
  useEffect(() => {
    const timer = setTimeout(() => latest.current(), ms);
    return () => clearTimeout(timer);
  }, [ms]);
}

/** A report of a single answer, at most once per view. */
function use_answer(report: ViewProps['report']) {
  const sent = useRef(false);
  return (answer: LessonAnswer) => {
    if (sent.current) return false;
    sent.current = true;
    report({ type: 'answer', answer });
    return true;
  };
}

function Chips({ label, retry, right }: { label: string; retry?: boolean; right?: ReactNode }) {
  return (
    <div className="mb-6 flex items-center gap-2">
      <Badge tone="accent" className="uppercase tracking-wide">
        {label}
      </Badge>
      {retry && (
        <Badge tone="learning">
          <RotateCcw className="size-3" /> Mistake review
        </Badge>
      )}
      {right && <span className="ml-auto text-sm font-semibold tabular-nums text-fg-muted">{right}</span>}
    </div>
  );
}

function Term({ item, ruby = true, className }: { item: Item; ruby?: boolean; className?: string }) {
  return (
    <ReadingText
      text={item.term}
      reading={ruby ? item.reading : null}
      lang={item.lang}
      className={cn('font-display font-bold leading-tight', className)}
    />
  );
}

function term_style(term: string, intro = false) {
  return { fontSize: `${display_size(term, intro)}px` };
}

function Highlighted({ text, item }: { text: string; item: Item }) {
  const at = locate_term(text, item);
  if (!at) return <>{text}</>;
  return (
    <>
      {text.slice(0, at.start)}
      <mark className="rounded bg-accent-soft px-0.5 text-accent">{text.slice(at.start, at.end)}</mark>
      {text.slice(at.end)}
    </>
  );
}

function KeyHint({ children }: { children: ReactNode }) {
  return <Kbd className="ml-1 bg-black/15 text-current">{children}</Kbd>;
}

// ---- Intro card ----

export function IntroCard({ exercise, locked, paused, sentences, report }: ViewProps<Of<'intro'>>) {
  const { item } = exercise;
  const sent = useRef(false);
  const say = () => void speak(item.term, item.lang);
  use_delay(say, LESSON_TIMES.introSpeak);
  const done = () => {
    if (sent.current || locked || paused) return;
    sent.current = true;
    report({ type: 'intro_done' });
  };
  use_lesson_keys((e) => {
    if (e.key === 'Enter' && !e.repeat) {
      done();
      return true;
    }
    if (e.key === ' ') {
      say();
      return true;
    }
    return false;
  }, !locked && !paused);

  const own = own_example(item);
  const ai = sentences.status === 'ready' ? sentences.sentences.get(item.id) : undefined;
  const example = own ?? (ai ? { text: ai.sentence, translation: ai.translation || null } : null);
  const waiting = !own && sentences.status === 'loading';
  const meaning = meaning_text(item);
  const tip = typeof item.data?.tip === 'string' ? item.data.tip.trim() : '';

  return (
    <div data-testid="exercise-intro">
      <Chips label="New word" retry={exercise.retry} right={`${exercise.n} / ${exercise.of}`} />
      <div className="flex items-end gap-3">
        <span style={term_style(item.term, true)}>
          <Term item={item} />
        </span>
        <ListenButton text={item.term} lang={item.lang} className="mb-2" />
      </div>
      <div className="mt-3 flex flex-wrap items-center gap-2">
        {item.pos && <Badge>{item.pos}</Badge>}
        <span className={cn('text-xl', meaning ? 'text-fg' : 'text-fg-subtle')}>{meaning || 'No meaning saved yet'}</span>
      </div>
      {(example || waiting) && (
        <div className="mt-6 rounded-card border border-line bg-surface-2 p-4">
          <div className="mb-2 text-xs font-semibold uppercase tracking-wide text-fg-muted">Example</div>
          {example ? (
            <>
              <div className="flex items-start gap-2">
                <p lang={item.lang} className="flex-1 text-lg">
                  <Highlighted text={example.text} item={item} />
                </p>
                <ListenButton text={example.text} lang={item.lang} size="sm" />
              </div>
              {example.translation && <p className="mt-1 text-sm italic text-fg-muted">{example.translation}</p>}
            </>
          ) : (
            <div className="space-y-2" aria-label="Loading an example">
              <Skeleton className="h-4 w-4/5" />
              <Skeleton className="h-3 w-3/5" />
            </div>
          )}
        </div>
      )}
      {tip && (
        <p className="mt-4 flex gap-2 text-sm text-fg-muted">
          <Sparkles className="mt-0.5 size-4 shrink-0 text-gold" />
          {tip}
        </p>
      )}
      <div className="mt-8 flex items-center justify-between gap-4">
        <span className="text-sm text-fg-muted">
          <Kbd>Space</Kbd> to listen again
        </span>
        <Button variant="primary" size="lg" onClick={done} disabled={locked}>
          Got it <KeyHint>↵</KeyHint>
        </Button>
      </div>
    </div>
  );
}

// ---- Multiple choice ----

function Choices({
  choices,
  picked,
  locked,
  terms,
  readings,
  lang,
  onPick,
}: {
  choices: readonly LessonChoice[];
  picked: LessonChoice | null;
  locked: boolean;
  terms: boolean;
  readings: boolean;
  lang: string | undefined;
  onPick: (choice: LessonChoice) => void;
}) {
  const wide = two_columns(
    choices.map((c) => c.text),
    terms,
  );
  return (
    <div className={cn('mt-8 grid gap-3', wide ? 'grid-cols-2' : 'grid-cols-1')} role="group" aria-label="Choices">
      {choices.map((choice, i) => {
        const state = !picked
          ? 'open'
          : choice.correct
            ? 'right'
            : choice.id === picked.id
              ? 'wrong'
              : 'dim';
        return (
          <button
            key={choice.id}
            type="button"
            disabled={!!picked || locked}
            data-state={state}
            onClick={() => onPick(choice)}
            className={cn(
              'flex min-h-14 items-center gap-3 rounded-card border-2 px-4 py-3 text-left text-[17px] transition',
              state === 'open' && 'border-line bg-surface hover:border-accent/60 hover:bg-surface-2',
              state === 'right' && 'border-known bg-known/15',
              state === 'wrong' && 'border-danger bg-danger/15',
              state === 'dim' && 'border-line bg-surface opacity-45',
            )}
          >
            <Kbd>{i + 1}</Kbd>
            <span className="min-w-0 flex-1" lang={terms ? lang : undefined}>
              {terms && readings ? <ReadingText text={choice.text} reading={choice.reading} lang={lang ?? ''} /> : choice.text}
            </span>
            {state === 'right' && <Check className="size-5 text-known" />}
            {state === 'wrong' && <X className="size-5 text-danger" />}
          </button>
        );
      })}
    </div>
  );
}

function ListenPrompt({ item, active }: { item: Item; active: boolean }) {
  const [playing, set_playing] = useState<'normal' | 'slow' | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const play = (slow: boolean) => {
    const mode = slow ? 'slow' : 'normal';
    set_playing(mode);
    clearTimeout(timer.current);
    const stop = () => {
      clearTimeout(timer.current);
      set_playing((p) => (p === mode ? null : p));
    };
    timer.current = setTimeout(stop, listen_busy_ms(item.term, slow));
    void speak(item.term, item.lang, { rate: slow ? SLOW_RATE : undefined, onEnd: stop });
  };
  use_delay(() => play(false), LESSON_TIMES.listenSpeak);
  use_lesson_keys((e) => {
    if (e.key !== ' ') return false;
    play(e.shiftKey);
    return true;
  }, active);
  return (
    <div className="flex items-center justify-center gap-4">
      <button
        type="button"
        title="Play (Space)"
        aria-label="Play"
        onClick={() => play(false)}
        className={cn(
          'accent-gradient grid size-24 place-items-center rounded-full shadow-[0_10px_30px_-10px_var(--ring)] transition active:scale-95',
          playing === 'normal' && 'animate-pulse',
        )}
      >
        <Volume2 className="size-10" />
      </button>
      <button
        type="button"
        title="Slower (Shift+Space)"
        aria-label="Slower"
        onClick={() => play(true)}
        className={cn(
          'grid size-14 place-items-center rounded-full border border-line bg-surface-2 text-fg-muted transition hover:text-fg active:scale-95',
          playing === 'slow' && 'animate-pulse text-accent',
        )}
      >
        <Snail className="size-6" />
      </button>
    </div>
  );
}

export function ChoiceExercise({ exercise, locked, paused, report }: ViewProps<Of<'listen'> | Of<'translate'> | Of<'cloze'>>) {
  const [picked, set_picked] = useState<LessonChoice | null>(null);
  const answer = use_answer(report);
  const item = exercise.item;
  const choices = exercise.kind === 'cloze' ? (exercise.data?.choices ?? []) : exercise.choices;
  const pick = (choice: LessonChoice) => {
    if (picked || locked || paused) return;
    set_picked(choice);
    answer({ correct: choice.correct, given: choice.text });
  };
  use_lesson_keys((e) => {
    if (!/^[1-9]$/.test(e.key)) return false;
    const choice = choices[Number(e.key) - 1];
    if (!choice) return false;
    pick(choice);
    return true;
  }, !locked && !paused && !picked);

  const terms = exercise.kind !== 'translate' || exercise.direction === 'toTarget';
  const language = language_of(item.lang).name;
  let head: ReactNode;
  let label: string;
  if (exercise.kind === 'listen') {
    label = 'Listen';
    head = (
      <>
        <p className="mb-6 text-center text-lg text-fg-muted">Select the word you hear</p>
        <ListenPrompt item={item} active={!locked && !paused} />
      </>
    );
  } else if (exercise.kind === 'translate') {
    label = exercise.quick ? 'Quick check' : exercise.direction === 'toNative' ? 'Translate' : 'Recall';
    head =
      exercise.direction === 'toNative' ? (
        <>
          <p className="mb-3 text-lg text-fg-muted">What does this mean?</p>
          <div className="flex items-end gap-3" style={term_style(item.term)}>
            <Term item={item} />
            <ListenButton text={item.term} lang={item.lang} className="mb-1" />
          </div>
        </>
      ) : (
        <>
          <p className="mb-3 text-lg text-fg-muted">Which {language} word means…</p>
          <p className="font-display text-[30px] font-bold leading-tight">{curly(meaning_text(item))}</p>
        </>
      );
  } else {
    label = 'Fill in the blank';
    const data = exercise.data!;
    const reading = data.sentence.reading && data.sentence.reading !== data.sentence.sentence ? data.sentence.reading : null;
    head = (
      <div>
        <p lang={item.lang} className="text-[26px] leading-relaxed">
          {data.before}
          {picked ? (
            <span className="font-semibold">
              {!picked.correct && <s className="mr-1 text-danger">{picked.text}</s>}
              <span className="rounded bg-known/15 px-1 text-known">{data.answer}</span>
            </span>
          ) : (
            <span className="mx-1 inline-block min-w-16 border-b-2 border-accent text-center text-accent">____</span>
          )}
          {data.after}
        </p>
        {picked && reading && (
          <p lang={item.lang} className="mt-1 text-sm text-fg-muted">
            {reading}
          </p>
        )}
        {data.sentence.translation && (
          <p className="mt-2 flex items-center gap-2 italic text-fg-muted">
            {data.sentence.translation}
            {picked && <ListenButton text={data.sentence.sentence} lang={item.lang} size="sm" />}
          </p>
        )}
      </div>
    );
  }
  return (
    <div data-testid={`exercise-${exercise.kind}`}>
      <Chips label={label} retry={exercise.retry} />
      {head}
      <Choices
        choices={choices}
        picked={picked}
        locked={locked || paused}
        terms={terms}
        readings={exercise.kind === 'translate'}
        lang={item.lang}
        onPick={pick}
      />
    </div>
  );
}

// ---- Typing ----

export function WriteExercise({ exercise, locked, paused, report }: ViewProps<Of<'write'>>) {
  const { item, direction } = exercise;
  const native = use_settings((m) => m.s.nativeLang);
  const [text, set_text] = useState('');
  const [state, set_state] = useState<'idle' | 'checking' | 'done'>('idle');
  const [verdict, set_verdict] = useState<boolean | null>(null);
  const input = useRef<HTMLInputElement>(null);
  const alive = useRef(true);
  useEffect(() => () => void (alive.current = false), []);
  const answer = use_answer(report);
  const language = language_of(item.lang).name;
  const input_lang = direction === 'toNative' ? native : item.lang;

  const finish = (result: LessonAnswer) => {
    if (!alive.current) return;
    set_state('done');
    set_verdict(result.correct);
    // The feedback bar takes the keys from here on.
    input.current?.blur();
    answer(result);
  };
  const check = async () => {
    const typed = text.trim();
    if (!typed || state !== 'idle' || locked || paused) return;
    const local = grade_locally(typed, item, direction);
    if (local) return finish(local);
    set_state('checking');
    finish(await grade_with_ai(typed, item, direction));
  };
  const give_up = () => {
    if (state !== 'idle' || locked || paused) return;
    finish({ correct: false, given: text.trim() });
  };
  const hint =
    direction === 'toTarget' && state !== 'done'
      ? item.lang === 'ja'
        ? 'Kana is fine too.'
        : item.lang.startsWith('zh') || item.lang === 'yue'
          ? 'Pinyin is fine too.'
          : null
      : null;

  return (
    <div data-testid="exercise-write">
      <Chips label={direction === 'toNative' ? 'Type the meaning' : `Write it in ${language}`} retry={exercise.retry} />
      {direction === 'toNative' ? (
        <div className="flex items-end gap-3" style={term_style(item.term)}>
          <Term item={item} />
          <ListenButton text={item.term} lang={item.lang} className="mb-1" />
        </div>
      ) : (
        <>
          <p className="mb-3 text-lg text-fg-muted">How do you write…</p>
          <p className="font-display text-[30px] font-bold leading-tight">{curly(meaning_text(item))}</p>
        </>
      )}
      <div className="relative mt-8">
        <input
          ref={input}
          autoFocus
          lang={input_lang}
          value={text}
          readOnly={state !== 'idle' || locked}
          onChange={(e) => set_text(e.target.value)}
          onKeyDown={(e) => {
            if (e.key !== 'Enter' || e.nativeEvent.isComposing || e.keyCode === 229) return;
            e.preventDefault();
            void check();
          }}
          placeholder={`Type in ${language_of(input_lang).name}…`}
          autoComplete="off"
          autoCorrect="off"
          autoCapitalize="off"
          spellCheck={false}
          aria-invalid={verdict === false}
          className={cn(
            'h-14 w-full rounded-card border-2 bg-surface px-4 pr-12 text-xl outline-none transition focus:border-accent',
            verdict === null && 'border-line',
            verdict === true && 'border-known bg-known/10',
            verdict === false && 'animate-[lesson-shake_0.4s] border-danger bg-danger/10',
          )}
        />
        <span className="absolute right-4 top-1/2 -translate-y-1/2">
          {state === 'checking' && <Loader2 className="size-5 animate-spin text-fg-muted" />}
          {verdict === true && <Check className="size-5 text-known" />}
          {verdict === false && <X className="size-5 text-danger" />}
        </span>
      </div>
      <div className="mt-2 h-5 text-sm text-fg-muted">
        {state === 'checking' ? (
          <span className="inline-flex items-center gap-2">
            <Spinner className="size-3.5" /> Checking
          </span>
        ) : (
          hint
        )}
      </div>
      <div className="mt-6 flex justify-between gap-3">
        <Button variant="ghost" onClick={give_up} disabled={state !== 'idle' || locked}>
          I don't know
        </Button>
        <Button variant="primary" size="lg" onClick={() => void check()} disabled={!text.trim() || state !== 'idle' || locked}>
          Check <KeyHint>↵</KeyHint>
        </Button>
      </div>
    </div>
  );
}

// ---- Sentence building ----

export function BuildExercise({ exercise, locked, paused, report }: ViewProps<Of<'build'>>) {
  const data = exercise.data!;
  const { item } = exercise;
  const [placed, set_placed] = useState<string[]>([]);
  const [checked, set_checked] = useState<boolean | null>(null);
  const answer = use_answer(report);
  const off = locked || paused || checked !== null;
  const by_id = useMemo(() => new Map(data.tiles.map((t) => [t.id, t])), [data.tiles]);
  const texts = (ids: readonly string[]) => ids.map((id) => by_id.get(id)!.text);

  const toggle = (id: string) => {
    if (off) return;
    if (placed.includes(id)) set_placed(placed.filter((p) => p !== id));
    else {
      play_sound('tap');
      set_placed([...placed, id]);
    }
  };
  const check = () => {
    if (off || !placed.length) return;
    const right = built_matches(texts(placed), data.answer, data.joiner);
    set_checked(right);
    answer({ correct: right, given: texts(placed).join(data.joiner) });
  };
  const give_up = () => {
    if (off) return;
    set_checked(false);
    answer({ correct: false, given: texts(placed).join(data.joiner) });
  };
  use_lesson_keys((e) => {
    if (e.key === 'Backspace') {
      if (placed.length) set_placed(placed.slice(0, -1));
      return true;
    }
    if (e.key === 'Enter' && !e.repeat) {
      if (!placed.length) return false;
      check();
      return true;
    }
    if (/^[0-9]$/.test(e.key)) {
      const tile = data.tiles[e.key === '0' ? 9 : Number(e.key) - 1];
      if (!tile) return false;
      toggle(tile.id);
      return true;
    }
    return false;
  }, !off);

  return (
    <div data-testid="exercise-build">
      <Chips label="Build the sentence" retry={exercise.retry} />
      <div
        data-testid="build-prompt"
        className="relative inline-block max-w-full rounded-2xl rounded-bl-sm border border-line bg-surface-2 px-4 py-3 text-lg"
      >
        {data.sentence.translation || 'Put the words in the right order'}
      </div>
      <div
        data-testid="build-answer"
        className={cn(
          'mt-6 flex min-h-16 flex-wrap items-center gap-2 border-b-2 pb-3',
          checked === null ? 'border-line' : checked ? 'border-known' : 'border-danger',
        )}
      >
        {placed.map((id) => (
          <button
            key={id}
            type="button"
            lang={item.lang}
            disabled={off}
            onClick={() => toggle(id)}
            className="rounded-ctl border border-line-strong bg-surface px-3 py-2 text-lg shadow-sm"
          >
            {by_id.get(id)!.text}
          </button>
        ))}
      </div>
      <div className="mt-6 flex flex-wrap gap-2" role="group" aria-label="Word tiles">
        {data.tiles.map((tile, i) => {
          const used = placed.includes(tile.id);
          return (
            <button
              key={tile.id}
              type="button"
              lang={item.lang}
              disabled={off || used}
              onClick={() => toggle(tile.id)}
              aria-hidden={used}
              className={cn(
                'relative rounded-ctl border px-3 py-2 text-lg transition',
                used ? 'border-dashed border-line bg-transparent text-transparent' : 'border-line-strong bg-surface-2 hover:bg-surface-3',
              )}
            >
              {i < 10 && !used && (
                <span aria-hidden className="absolute -left-1.5 -top-1.5 text-[10px] font-semibold text-fg-subtle">
                  {(i + 1) % 10}
                </span>
              )}
              {tile.text}
            </button>
          );
        })}
      </div>
      <div className="mt-8 flex justify-between gap-3">
        <Button variant="ghost" onClick={give_up} disabled={off}>
          I don't know
        </Button>
        <div className="flex gap-2">
          <Button variant="secondary" onClick={() => set_placed([])} disabled={off || !placed.length}>
            Clear
          </Button>
          <Button variant="primary" size="lg" onClick={check} disabled={off || !placed.length}>
            Check <KeyHint>↵</KeyHint>
          </Button>
        </div>
      </div>
    </div>
  );
}

// ---- Matching ----

type Side = 'left' | 'right';

export function MatchExercise({ exercise, locked, paused, report }: ViewProps<Of<'match'>>) {
  const { pairs } = exercise;
  const [left] = useState(() => shuffle(pairs));
  const [right] = useState(() => shuffle(pairs));
  const [selection, set_selection] = useState<{ side: Side; id: string } | null>(null);
  const [matched, set_matched] = useState<string[]>([]);
  const [flash, set_flash] = useState<{ left: string; right: string } | null>(null);
  const mistakes = useRef(0);
  const ended = useRef(false);
  const timers = useRef<ReturnType<typeof setTimeout>[]>([]);
  useEffect(() => () => timers.current.forEach(clearTimeout), []);
  const off = locked || paused || ended.current;
  const keys = match_keys(pairs.length);

  const tap = (side: Side, id: string) => {
    if (off || matched.includes(id)) return;
    const pair = pairs.find((p) => p.id === id)!;
    if (side === 'left') void speak(pair.term, pair.item.lang);
    if (!selection || selection.side === side) {
      play_sound('tap');
      set_selection(selection && selection.side === side && selection.id === id ? null : { side, id });
      return;
    }
    const term_id = side === 'left' ? id : selection.id;
    const meaning_id = side === 'right' ? id : selection.id;
    set_selection(null);
    if (term_id === meaning_id) {
      play_sound('correct');
      const now_matched = [...matched, id];
      set_matched(now_matched);
      report({ type: 'pair', item: pair.item.id, right: true });
      if (now_matched.length === pairs.length) {
        ended.current = true;
        timers.current.push(setTimeout(() => report({ type: 'match_end', mistakes: mistakes.current }), LESSON_TIMES.matchFlash));
      }
      return;
    }
    mistakes.current += 1;
    play_sound('wrong');
    const term_item = pairs.find((p) => p.id === term_id)!.item;
    report({ type: 'pair', item: term_item.id, right: false });
    set_flash({ left: term_id, right: meaning_id });
    timers.current.push(setTimeout(() => set_flash(null), LESSON_TIMES.matchFlash));
  };
  use_lesson_keys((e) => {
    const l = keys.left.indexOf(e.key);
    if (l >= 0) {
      tap('left', left[l].id);
      return true;
    }
    const r = keys.right.indexOf(e.key);
    if (r >= 0) {
      tap('right', right[r].id);
      return true;
    }
    return false;
  }, !off);

  const cell = (side: Side, id: string, key: string, content: ReactNode) => {
    const done = matched.includes(id);
    const selected = selection?.side === side && selection.id === id;
    const wrong = flash && flash[side] === id;
    return (
      <button
        key={id}
        type="button"
        disabled={done || off}
        onClick={() => tap(side, id)}
        data-state={done ? 'matched' : wrong ? 'wrong' : selected ? 'selected' : 'open'}
        className={cn(
          'flex min-h-14 w-full items-center gap-3 rounded-card border-2 px-4 py-2.5 text-left text-[17px] transition',
          done && 'border-known/50 bg-known/10 opacity-60',
          !done && wrong && 'border-danger bg-danger/15',
          !done && !wrong && selected && 'border-accent bg-accent-soft',
          !done && !wrong && !selected && 'border-line bg-surface hover:border-accent/50',
        )}
      >
        <Kbd>{key}</Kbd>
        <span className="min-w-0 flex-1">{content}</span>
        {done && <Check className="size-4 text-known" />}
      </button>
    );
  };
  return (
    <div data-testid="exercise-match">
      <Chips label="Match the pairs" retry={exercise.retry} right={`${matched.length} / ${pairs.length}`} />
      <p className="mb-5 text-lg text-fg-muted">Tap a word, then its meaning</p>
      <div className="grid grid-cols-2 gap-4">
        <div className="space-y-3">
          {left.map((p, i) =>
            cell('left', p.id, keys.left[i], <ReadingText text={p.term} reading={p.reading} lang={p.item.lang} className="text-lg font-semibold" />),
          )}
        </div>
        <div className="space-y-3">{right.map((p, i) => cell('right', p.id, keys.right[i], p.meaning))}</div>
      </div>
    </div>
  );
}

// ---- Speed round ----

export function SpeedExercise({ exercise, locked, paused, report }: ViewProps<Of<'speed'>>) {
  const total_ms = exercise.seconds * 1000;
  const [phase, set_phase] = useState<'ready' | 'run' | 'over'>('ready');
  const [count, set_count] = useState(3);
  const [left_ms, set_left_ms] = useState(total_ms);
  const [card, set_card] = useState<SpeedCard>(() => next_speed_card(exercise.items, exercise.decoys));
  const [tally, set_tally] = useState({ correct: 0, total: 0 });
  const [mark, set_mark] = useState<{ right: boolean; n: number } | null>(null);
  const reported = useRef(false);
  const tally_ref = useRef(tally);
  tally_ref.current = tally;

  useEffect(() => {
    const timers: ReturnType<typeof setTimeout>[] = [];
    let poll: ReturnType<typeof setInterval> | undefined;
    const at = (ms: number, fn: () => void) => timers.push(setTimeout(fn, ms));
    const c = LESSON_TIMES.speedCount;
    at(c, () => set_count(2));
    at(2 * c, () => set_count(1));
    at(3 * c, () => set_count(0));
    at(3 * c + LESSON_TIMES.speedGo, () => {
      const start = Date.now();
      set_phase('run');
      poll = setInterval(() => {
        const left = Math.max(0, total_ms - (Date.now() - start));
        set_left_ms(left);
        if (left > 0) return;
        clearInterval(poll);
        set_phase('over');
        at(LESSON_TIMES.speedOver, () => {
          if (reported.current) return;
          reported.current = true;
          report({ type: 'speed_end', ...tally_ref.current });
        });
      }, LESSON_TIMES.speedPoll);
    });
    return () => {
      timers.forEach(clearTimeout);
      clearInterval(poll);
    };
    // The round runs once per view; `report` of the first render stays valid for this exercise id.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const answer = (yes: boolean) => {
    if (phase !== 'run' || locked || paused) return;
    const right = yes === card.truth;
    play_sound(right ? 'tap' : 'wrong');
    set_mark((m) => ({ right, n: (m?.n ?? 0) + 1 }));
    const next = { correct: tally.correct + (right ? 1 : 0), total: tally.total + 1 };
    tally_ref.current = next;
    set_tally(next);
    report({ type: 'card', right });
    set_card(next_speed_card(exercise.items, exercise.decoys, card.item));
  };
  use_lesson_keys((e) => {
    if (e.key === 'ArrowLeft') answer(false);
    else if (e.key === 'ArrowRight') answer(true);
    else return false;
    return true;
  }, !locked && !paused && phase === 'run');

  const seconds = Math.ceil(left_ms / 1000);
  const hurry = phase === 'run' && left_ms <= 5000;
  return (
    <div data-testid="exercise-speed">
      <Chips
        label="Speed round"
        retry={exercise.retry}
        right={
          <span className="inline-flex gap-3">
            <span className={cn(hurry && 'text-orange-500')} data-testid="speed-seconds">
              {seconds}s
            </span>
            <span className="text-known" data-testid="speed-right">
              ✓ {tally.correct}
            </span>
          </span>
        }
      />
      <div className="h-2 w-full overflow-hidden rounded-full bg-surface-3">
        <div
          className={cn('h-full rounded-full', hurry ? 'bg-orange-500' : 'accent-gradient')}
          style={{ width: `${(left_ms / total_ms) * 100}%` }}
        />
      </div>
      {phase === 'ready' && (
        <div className="py-16 text-center">
          <p className="text-lg text-fg-muted">Does the meaning fit the word? Go fast!</p>
          <p className="mt-6 font-display text-[72px] font-bold text-accent" data-testid="speed-count">
            {count > 0 ? count : 'Go!'}
          </p>
        </div>
      )}
      {phase === 'run' && (
        <>
          <div className="relative mt-10 rounded-dialog border border-line bg-surface-2 px-6 py-10 text-center" data-testid="speed-card">
            <div style={term_style(card.item.term)}>
              <Term item={card.item} />
            </div>
            <div className="my-2 text-2xl text-fg-subtle">=</div>
            <div className="text-2xl font-semibold">{card.meaning}</div>
            {mark && (
              <span
                key={mark.n}
                className={cn('anim-pop absolute right-5 top-4 text-xl font-bold', mark.right ? 'text-known' : 'text-danger')}
              >
                {mark.right ? '+1' : '✗'}
              </span>
            )}
          </div>
          <div className="mt-6 grid grid-cols-2 gap-3">
            <Button size="lg" variant="secondary" className="border-danger/50" onClick={() => answer(false)}>
              <X className="size-5 text-danger" /> No <Kbd>←</Kbd>
            </Button>
            <Button size="lg" variant="secondary" className="border-known/50" onClick={() => answer(true)}>
              <Check className="size-5 text-known" /> Yes <Kbd>→</Kbd>
            </Button>
          </div>
        </>
      )}
      {phase === 'over' && (
        <div className="py-14 text-center">
          <p className="font-display text-4xl font-bold">Time's up!</p>
          <p className="mt-4 font-display text-6xl font-bold text-known">{tally.correct}</p>
          <p className="mt-1 text-fg-muted">
            correct out of {tally.total} card{tally.total === 1 ? '' : 's'}
          </p>
        </div>
      )}
    </div>
  );
}

// ---- Waiting for a sentence ----

export function WaitingCard({ exercise, locked, paused, report }: ViewProps) {
  const sent = useRef(false);
  return (
    <div data-testid="exercise-waiting">
      <Chips label={exercise.kind === 'build' ? 'Build the sentence' : 'Fill in the blank'} retry={exercise.retry} />
      <div className="flex items-center gap-2 text-fg-muted">
        <Spinner /> Writing a fresh sentence
      </div>
      <div className="mt-6 space-y-3">
        <Skeleton className="h-6 w-4/5" />
        <Skeleton className="h-4 w-3/5" />
        <Skeleton className="h-12 w-full" />
        <Skeleton className="h-12 w-full" />
      </div>
      <div className="mt-8 flex justify-end">
        <Button
          variant="secondary"
          icon={<Play className="size-4" />}
          disabled={locked || paused}
          onClick={() => {
            if (sent.current) return;
            sent.current = true;
            report({ type: 'skip' });
          }}
        >
          Skip this one
        </Button>
      </div>
    </div>
  );
}
