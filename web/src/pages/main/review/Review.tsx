// The review session page: start screen with the numbers, one card at a time, and the summary.
import { motion } from 'motion/react';
import {
  ArrowLeft,
  BookOpen,
  Brain,
  CalendarClock,
  Check,
  Dumbbell,
  Eye,
  Pencil,
  Shuffle,
  Sparkles,
  Target,
  Timer,
  X,
} from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useNavigate, useSearchParams } from 'react-router';
import { speak } from '../../../ai/speech';
import { error_message, file_url } from '../../../bridge';
import { useLiveQuery } from '../../../db';
import { DECK_GRADIENTS, DEFAULT_DECK_ICON, get_deck } from '../../../engine/decks';
import { today_activity } from '../../../engine/progress';
import {
  type Grade1to4,
  type QueueEntry,
  State,
  build_review_queue,
  check_typed_answer,
  preview_due_times,
  recall_rate,
  review_card,
  review_counts,
  review_forecast,
} from '../../../engine/srs';
import { track_event } from '../../../engine/usage';
import { settings_now, useSettings } from '../../../stores/settings';
import { UiState } from '../ui_state';
import { usePageKeys } from '../page_keys';
import { useConfettiLayer } from '../../../ui/confetti';
import { Button, Card, Kbd, ProgressBar, ProgressCircle, Spinner, cn, toast } from '../../../ui/kit';
import { ListenButton, ReadingText } from '../../../ui/learning';
import { Page, PageHeader } from '../../../ui/page';
import { time_until } from '../../../ui/utils';
import { type SessionResult, after_grade, split_context, summarize } from './session';
import { DragStrip } from '../../../ui/drag_strip';

type Phase =
  | { name: 'start' }
  | { name: 'loading' }
  | { name: 'session'; queue: QueueEntry[]; started: number }
  | { name: 'done'; results: SessionResult[]; elapsed: number };

export default function Review() {
  const [params] = useSearchParams();
  const deck_id = params.get('deck');
  const [phase, set_phase] = useState<Phase>({ name: 'start' });
  const lang = useSettings((m) => m.s.targetLang);

  const start = async (cram: boolean) => {
    set_phase({ name: 'loading' });
    try {
      const queue = await build_review_queue({ lang, deckId: deck_id, cram, limit: cram ? 40 : 200 });
      set_phase(queue.length ? { name: 'session', queue, started: Date.now() } : { name: 'start' });
    } catch (error) {
      toast.error('Could not start the session', { description: error_message(error) });
      set_phase({ name: 'start' });
    }
  };

  const finish = useCallback((results: SessionResult[], started: number) => {
    const elapsed = Date.now() - started;
    track_event('review_done', { cards: results.length, minutes: Math.round(elapsed / 60_000) });
    set_phase({ name: 'done', results, elapsed });
  }, []);

  if (phase.name === 'session') return <Session queue={phase.queue} onEnd={(r) => finish(r, phase.started)} />;
  if (phase.name === 'done')
    return <Done results={phase.results} elapsed={phase.elapsed} onMore={() => set_phase({ name: 'start' })} />;
  if (phase.name === 'loading')
    return (
      <Page>
        <div className="grid h-[60vh] place-items-center">
          <div className="flex items-center gap-3 text-fg-muted">
            <Spinner className="size-5" /> Shuffling your cards…
          </div>
        </div>
      </Page>
    );
  return <StartScreen lang={lang} deckId={deck_id} onStart={start} />;
}

async function read_start(lang: string, deck_id: string | null) {
  const [counts, forecast, recall, today, deck] = await Promise.all([
    review_counts(lang, deck_id),
    review_forecast(lang, 14),
    recall_rate(lang),
    today_activity(),
    deck_id ? get_deck(deck_id) : Promise.resolve(undefined),
  ]);
  return { counts, forecast, recall, today, deck };
}

function StartScreen({
  lang,
  deckId,
  onStart,
}: {
  lang: string;
  deckId: string | null;
  onStart: (cram: boolean) => void;
}) {
  const retention = useSettings((m) => m.s.srs.retention);
  const navigate = useNavigate();
  const view = useLiveQuery(() => read_start(lang, deckId), [lang, deckId], ['cards', 'reviews', 'items', 'activity']);
  const data = view.data;
  const waiting = data ? data.counts.due + data.counts.fresh : 0;
  const next_day = data?.forecast.find((d) => d.day > 0 && d.count > 0)?.day;
  const largest = Math.max(1, ...(data?.forecast.map((d) => d.count) ?? [1]));
  const deck = data?.deck;
  const gradient = deck ? DECK_GRADIENTS[deck.color] : undefined;

  return (
    <Page>
      <PageHeader
        title="Review"
        subtitle="Spaced repetition tuned by FSRS — short daily sessions, long-term memory."
        actions={
          deck && gradient ? (
            <button
              type="button"
              onClick={() => navigate('/review')}
              className="inline-flex items-center gap-2 rounded-full px-3.5 py-1.5 text-sm font-semibold text-white"
              style={{
                backgroundImage: `linear-gradient(135deg, ${gradient.from}, ${gradient.to})`,
                boxShadow: `0 8px 24px -8px ${gradient.glow}`,
              }}
            >
              <span>{deck.icon || DEFAULT_DECK_ICON}</span>
              {deck.name}
              <X className="size-3.5 opacity-80" />
            </button>
          ) : undefined
        }
      />
      <div className="grid grid-cols-1 gap-5 lg:grid-cols-[1.5fr_1fr]">
        <Card className="relative overflow-hidden p-8">
          <div className="pointer-events-none absolute -right-20 -top-20 size-96 bg-[radial-gradient(closest-side,var(--accent-soft),transparent)]" />
          {!data ? (
            <div className="h-56" />
          ) : waiting > 0 ? (
            <div className="relative">
              <div className="text-sm font-semibold text-accent">Ready when you are</div>
              <div className="mt-3 flex items-baseline gap-3">
                <span
                  className="font-display text-[84px] font-bold leading-none tracking-tight tabular-nums"
                  data-testid="review-waiting"
                >
                  {waiting}
                </span>
                <span className="text-xl text-fg-muted">cards</span>
              </div>
              <div className="mt-4 flex flex-wrap gap-2 text-sm">
                <Chip icon={<CalendarClock className="size-3.5" />}>{data.counts.due} reviews</Chip>
                <Chip icon={<Sparkles className="size-3.5" />}>{data.counts.fresh} new</Chip>
                <Chip icon={<Timer className="size-3.5" />}>≈ {Math.max(1, Math.round(0.15 * waiting))} min</Chip>
              </div>
              <div className="mt-8 flex gap-3">
                <Button variant="primary" size="lg" icon={<Brain className="size-5" />} onClick={() => onStart(false)}>
                  Start review
                </Button>
                <Button
                  variant="secondary"
                  size="lg"
                  icon={<Shuffle className="size-4" />}
                  onClick={() => onStart(true)}
                >
                  Cram
                </Button>
              </div>
            </div>
          ) : (
            <div className="relative">
              <div className="grid size-14 place-items-center rounded-2xl bg-known/15 text-known">
                <Check className="size-7" strokeWidth={2.5} />
              </div>
              <div className="mt-4 font-display text-3xl font-bold">All caught up.</div>
              <p className="mt-2 max-w-md text-[15px] text-fg-muted">
                {next_day !== undefined
                  ? `Next reviews arrive in ${next_day} ${next_day === 1 ? 'day' : 'days'}.`
                  : 'Save words from your games to fill your queue.'}{' '}
                Want more practice now?
              </p>
              <div className="mt-6 flex gap-3">
                <Button variant="primary" icon={<Dumbbell className="size-4" />} onClick={() => onStart(true)}>
                  Cram anyway
                </Button>
                <Button variant="secondary" icon={<BookOpen className="size-4" />} onClick={() => navigate('/paths')}>
                  Do a lesson
                </Button>
              </div>
            </div>
          )}
        </Card>
        <div className="flex flex-col gap-5">
          <Card className="flex items-center gap-5 p-5">
            <ProgressCircle value={data?.recall.rate ?? 0} size={76} stroke={7}>
              <span className="text-[15px] font-bold tabular-nums">{Math.round((data?.recall.rate ?? 0) * 100)}%</span>
            </ProgressCircle>
            <div>
              <div className="font-semibold">Recall rate · 30 days</div>
              <div className="mt-0.5 text-sm text-fg-muted">
                {data?.recall.total ?? 0} reviews · target {Math.round(retention * 100)}%
              </div>
            </div>
          </Card>
          <Card className="p-5">
            <div className="mb-3 flex items-center justify-between">
              <div className="font-semibold">Next 14 days</div>
              <div className="text-xs text-fg-muted">
                <Target className="mr-1 inline size-3.5" />
                {data?.today.reviews ?? 0} reviews today
              </div>
            </div>
            <div className="flex h-24 items-end gap-1">
              {(data?.forecast ?? []).map((d) => (
                <div
                  key={d.day}
                  title={`${d.count} cards`}
                  className={cn('flex-1 rounded-t-[4px]', d.day === 0 ? 'accent-gradient' : 'bg-surface-3')}
                  style={{ height: `${Math.max(4, (d.count / largest) * 100)}%` }}
                />
              ))}
            </div>
            <div className="mt-2 flex justify-between text-[11px] text-fg-subtle">
              <span>Today</span>
              <span>+7d</span>
              <span>+14d</span>
            </div>
          </Card>
        </div>
      </div>
    </Page>
  );
}

function Chip({ icon, children }: { icon: React.ReactNode; children: React.ReactNode }) {
  return (
    <span className="inline-flex items-center gap-1.5 rounded-full border border-line bg-surface-2 px-3 py-1 font-medium text-fg-muted">
      {icon}
      {children}
    </span>
  );
}

const GRADES: { grade: Grade1to4; label: string; tone: string }[] = [
  { grade: 1, label: 'Again', tone: 'hover:border-danger/60 hover:bg-danger/10 [&_.g]:text-danger' },
  { grade: 2, label: 'Hard', tone: 'hover:border-learning/60 hover:bg-learning/10 [&_.g]:text-learning' },
  { grade: 3, label: 'Good', tone: 'hover:border-known/60 hover:bg-known/10 [&_.g]:text-known' },
  { grade: 4, label: 'Easy', tone: 'hover:border-new/60 hover:bg-new/10 [&_.g]:text-new' },
];

function Session({ queue: initial, onEnd }: { queue: QueueEntry[]; onEnd: (results: SessionResult[]) => void }) {
  const [queue, set_queue] = useState(initial);
  const [position, set_position] = useState(0);
  const [revealed, set_revealed] = useState(false);
  const [typed, set_typed] = useState('');
  const [verdict, set_verdict] = useState<boolean | null>(null);
  const [grading, set_grading] = useState(false);
  const results = useRef<SessionResult[]>([]);
  // Two quick key presses must not grade the same card twice: the state updates only after a render.
  const in_flight = useRef(false);
  const shown_at = useRef(Date.now());
  const input = useRef<HTMLInputElement>(null);
  const open_item = UiState((s) => s.openItem);

  const entry = queue[position];
  const production = entry.card.template === 'production';
  // Taken again at the reveal, and shown from that moment: times taken when the card came up ran
  // out while the learner thought ("Again 0m" for a one-minute step).
  const previews = useMemo(() => {
    const at = Date.now();
    return { at, due: preview_due_times(entry.card, at) };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [entry, revealed]);

  useEffect(() => {
    shown_at.current = Date.now();
    if (!production) return;
    const timer = setTimeout(() => input.current?.focus(), 80);
    return () => clearTimeout(timer);
  }, [entry, production]);

  const reveal = useCallback(() => {
    if (revealed) return;
    if (production && typed.trim()) set_verdict(check_typed_answer(typed, entry.item));
    set_revealed(true);
    if (settings_now().tts.autoplay || production) speak(entry.item.term, entry.item.lang);
  }, [revealed, production, typed, entry]);

  const grade = useCallback(
    async (rating: Grade1to4) => {
      if (!revealed || in_flight.current) return;
      in_flight.current = true;
      set_grading(true);
      try {
        const next = await review_card(entry.card, rating, { mode: 'srs', durationMs: Date.now() - shown_at.current });
        results.current = [...results.current, { cardId: entry.card.id, term: entry.item.term, grade: rating }];
        const updated = after_grade(queue, position, rating, next, Date.now());
        if (position + 1 >= updated.length) {
          onEnd(results.current);
          return;
        }
        // The next card must never show, even for one frame, with this card's answer state.
        set_revealed(false);
        set_typed('');
        set_verdict(null);
        set_queue(updated);
        set_position(position + 1);
      } catch (error) {
        // The card stays, revealed: the learner can grade it again.
        toast.error('Could not save that answer', { description: error_message(error) });
      } finally {
        in_flight.current = false;
        set_grading(false);
      }
    },
    [revealed, entry, queue, position, onEnd],
  );

  usePageKeys((e) => {
    if (e.ctrlKey || e.metaKey || e.altKey) return false;
    if (e.key === 'e' || e.key === 'E') open_item(entry.item.id);
    else if (!revealed && (e.key === 'Enter' || e.key === ' ')) reveal();
    else if (revealed && e.key === 'Enter') void grade(verdict === false ? 1 : 3);
    else if (revealed && ['1', '2', '3', '4'].includes(e.key)) void grade(Number(e.key) as Grade1to4);
    else return false;
    return true;
  });

  const item = entry.item;
  const crop = file_url(item.cropPath);
  const context = item.context ? split_context(item.context, item) : null;
  const data = item.data ?? {};
  const in_context = typeof data.inContext === 'string' ? data.inContext : undefined;
  const example = Array.isArray(data.examples)
    ? (data.examples[0] as { t?: string; tr?: string } | undefined)
    : undefined;

  return (
    <div className="flex h-full flex-col">
      <DragStrip className="h-10 shrink-0" />
      <div className="mx-auto flex w-full max-w-[760px] items-center gap-4 px-8">
        <Button
          variant="ghost"
          size="icon-sm"
          title="End session"
          aria-label="End session"
          onClick={() => onEnd(results.current)}
        >
          <X className="size-4" />
        </Button>
        <ProgressBar value={position / queue.length} className="h-2" />
        <span className="text-sm font-semibold text-fg-muted tabular-nums" data-testid="review-position">
          {position + 1}/{queue.length}
        </span>
      </div>

      <div className="min-h-0 flex-1 overflow-y-auto">
        <div className="mx-auto w-full max-w-[760px] px-8 py-8">
          <motion.div
            key={`${entry.card.id}:${position}`}
            initial={{ opacity: 0, y: 10, scale: 0.97 }}
            animate={{ opacity: 1, y: 0, scale: 1 }}
            transition={{ type: 'spring', stiffness: 420, damping: 32 }}
          >
            <Card className="overflow-hidden" data-testid="review-card">
              <div className="flex items-center gap-2 border-b border-line px-6 py-3 text-[12.5px]">
                <span className={cn('font-bold', entry.card.state === State.New ? 'text-new' : 'text-accent')}>
                  {entry.card.state === State.New ? 'New' : 'Review'}
                </span>
                <span className="text-fg-subtle">·</span>
                <span className="text-fg-muted">{production ? 'Recall the word' : 'What does it mean?'}</span>
                <span className="ml-auto truncate text-fg-subtle">{item.source}</span>
                <Button
                  variant="ghost"
                  size="icon-sm"
                  title="Edit (E)"
                  aria-label="Edit"
                  onClick={() => open_item(item.id)}
                >
                  <Pencil className="size-3.5" />
                </Button>
              </div>

              <div className="flex min-h-[300px] flex-col items-center justify-center gap-5 px-8 py-10 text-center">
                {crop && (
                  <img
                    src={crop}
                    alt=""
                    className={cn(
                      'max-h-28 rounded-xl border border-line object-contain transition duration-300',
                      production && !revealed && 'blur-md',
                    )}
                  />
                )}

                {production ? (
                  <>
                    <div className="font-display text-[30px] font-bold leading-tight">{item.meaning}</div>
                    {item.contextTr && <div className="text-fg-muted">“{item.contextTr}”</div>}
                    {context && (
                      <p className="max-w-xl text-[17px] text-fg-muted" lang={item.lang}>
                        {context.before}
                        {revealed ? (
                          <mark className="rounded bg-accent-soft px-1 text-accent">{context.word}</mark>
                        ) : (
                          // The blank keeps the word's width, but the word itself stays out of what a screen
                          // reader reads until it is revealed.
                          <span className="inline-block border-b-2 border-accent align-baseline">
                            <span className="invisible" aria-hidden>
                              {context.word}
                            </span>
                            <span className="sr-only">blank</span>
                          </span>
                        )}
                        {context.after}
                      </p>
                    )}
                    {!revealed ? (
                      <input
                        ref={input}
                        value={typed}
                        onChange={(e) => set_typed(e.target.value)}
                        onKeyDown={(e) => {
                          // The answer field owns its Enter: it checks what was typed.
                          if (e.key !== 'Enter' || e.nativeEvent.isComposing) return;
                          e.preventDefault();
                          reveal();
                        }}
                        placeholder="Type it (or press Enter to reveal)"
                        lang={item.lang}
                        className="selectable h-12 w-full max-w-md rounded-ctl border border-line bg-surface-2 px-4 text-center text-lg outline-none transition focus:border-accent focus:ring-2 focus:ring-ring"
                      />
                    ) : (
                      <div className="anim-fade flex flex-col items-center gap-2">
                        <div className="flex items-center gap-2">
                          <ReadingText
                            text={item.term}
                            reading={item.reading}
                            lang={item.lang}
                            className="font-display text-[44px] font-bold leading-tight"
                          />
                          <ListenButton text={item.term} lang={item.lang} />
                        </div>
                        {typed.trim() !== '' &&
                          (verdict ? (
                            <div className="inline-flex items-center gap-1 font-semibold text-known">
                              <Check className="size-4" /> Spot on
                            </div>
                          ) : (
                            <div className="text-danger">You typed “{typed}”</div>
                          ))}
                      </div>
                    )}
                  </>
                ) : (
                  <>
                    <div className="flex items-center gap-2">
                      <ReadingText
                        text={item.term}
                        reading={revealed ? item.reading : null}
                        lang={item.lang}
                        className="font-display text-[52px] font-bold leading-tight tracking-tight"
                      />
                      <ListenButton text={item.term} lang={item.lang} />
                    </div>
                    {context && (
                      <p className="max-w-xl text-[17px] text-fg-muted" lang={item.lang}>
                        {context.before}
                        <mark className="rounded bg-accent-soft px-1 text-accent">{context.word}</mark>
                        {context.after}
                      </p>
                    )}
                    {revealed && (
                      <div className="anim-fade flex flex-col items-center gap-2 border-t border-line pt-5">
                        <div className="text-[22px] font-semibold" data-testid="review-meaning">
                          {item.meaning}
                        </div>
                        {(item.contextTr ?? in_context) && (
                          <div className="text-fg-muted">{item.contextTr ?? in_context}</div>
                        )}
                        {!item.context && example?.t && (
                          <div className="text-sm text-fg-muted" lang={item.lang}>
                            {example.t} — {example.tr}
                          </div>
                        )}
                        {item.notes && <div className="text-sm text-fg-subtle">{item.notes}</div>}
                      </div>
                    )}
                  </>
                )}
              </div>
            </Card>
          </motion.div>

          <div className="mt-6">
            {!revealed ? (
              <Button variant="primary" size="lg" className="w-full" icon={<Eye className="size-5" />} onClick={reveal}>
                Show answer <Kbd className="ml-2 border-black/10 bg-black/10 text-current">Space</Kbd>
              </Button>
            ) : (
              <div className="grid grid-cols-4 gap-3">
                {GRADES.map((g) => (
                  <button
                    key={g.grade}
                    type="button"
                    disabled={grading}
                    onClick={() => void grade(g.grade)}
                    className={cn(
                      'flex flex-col items-center gap-1 rounded-card border border-line bg-surface px-3 py-3 transition disabled:opacity-50',
                      g.tone,
                    )}
                  >
                    <span className="g text-[15px] font-bold">{g.label}</span>
                    <span className="text-xs text-fg-muted tabular-nums">
                      {time_until(previews.due[g.grade], previews.at)}
                    </span>
                    <Kbd>{g.grade}</Kbd>
                  </button>
                ))}
              </div>
            )}
          </div>
        </div>
      </div>
    </div>
  );
}

function Done({ results, elapsed, onMore }: { results: SessionResult[]; elapsed: number; onMore: () => void }) {
  const navigate = useNavigate();
  const summary = summarize(results, elapsed);
  const { layer, shoot } = useConfettiLayer();
  useEffect(() => {
    if (summary.celebrate) shoot({ particleCount: 120, spread: 80, origin: { y: 0.6 } });
  }, [summary.celebrate, shoot]);
  return (
    <Page>
      <div className="isolate mx-auto max-w-[640px] pt-10 text-center">
        {layer}
        <div className="mx-auto grid size-16 place-items-center rounded-3xl bg-accent-soft text-accent">
          <Sparkles className="size-8" />
        </div>
        <h1 className="mt-5 font-display text-[38px] font-bold tracking-tight">
          {summary.count ? 'Session complete' : 'See you soon'}
        </h1>
        <p className="mt-2 text-fg-muted">
          {summary.count
            ? 'Every review pushes these words further into long-term memory.'
            : 'No cards reviewed this time.'}
        </p>
        <div className="mt-8 grid grid-cols-3 gap-4">
          <Stat value={String(summary.count)} label="cards" />
          <Stat value={`${Math.round(summary.share * 100)}%`} label="recalled" />
          <Stat value={`${summary.minutes}m`} label="focused" />
        </div>
        {summary.tricky.length > 0 && (
          <Card className="mt-6 p-5 text-left">
            <div className="mb-3 text-[11px] font-bold uppercase tracking-[0.12em] text-fg-subtle">Tricky ones</div>
            <div className="flex flex-wrap gap-2">
              {summary.tricky.map((t) => (
                <span
                  key={t}
                  className="rounded-full border border-danger/30 bg-danger/10 px-3 py-1 text-sm font-medium"
                >
                  {t}
                </span>
              ))}
            </div>
          </Card>
        )}
        <div className="mt-8 flex justify-center gap-3">
          <Button variant="secondary" size="lg" icon={<ArrowLeft className="size-4" />} onClick={onMore}>
            Review more
          </Button>
          <Button variant="primary" size="lg" onClick={() => navigate('/')}>
            Done
          </Button>
        </div>
      </div>
    </Page>
  );
}

function Stat({ value, label }: { value: string; label: string }) {
  return (
    <Card className="p-5">
      <div className="font-display text-[34px] font-bold tabular-nums">{value}</div>
      <div className="text-sm text-fg-muted">{label}</div>
    </Card>
  );
}
