// The journal: recaps written from the screens the learner explored, as a timeline, with today's
// material, the recap being written and a picker of earlier moments.
import { BookOpen, Check, Eye, Feather, Loader2, NotebookPen, Sparkles } from 'lucide-react';
import { useEffect, useMemo, useRef, useState } from 'react';
import { error_message } from '../../../bridge/errors';
import { file_url } from '../../../bridge/shell';
import { day_key, start_of_day, useLiveQuery } from '../../../db';
import { list_items } from '../../../engine/items';
import { captures_since, list_captures, type Moment } from '../../../engine/moments';
import { useSettings } from '../../../stores/settings';
import { UiState } from '../ui_state';
import { Badge, Button, Card, Dialog, Skeleton, cn } from '../../../ui/kit';
import { HotkeyDisplay } from '../../../ui/learning';
import { Page, PageHeader } from '../../../ui/page';
import { plural } from '../../../ui/utils';
import { day_label, long_date } from './day_label';
import { EntryCard } from './Entry';
import {
  RECAP_ITEMS_READ,
  RecapRunner,
  cancel_recap,
  dismiss_recap,
  is_busy,
  is_study_word,
  recap_source,
  retry_recap,
  write_recap_from_moments,
  write_todays_recap,
  type RecapState,
} from './recaps';
import {
  list_journal_entries,
  read_quiz_records,
  type JournalEntry,
  type JournalQuizRecord,
} from '../../../engine/journal';

export const PAGE_SIZE = 20;
export const PICKER_MOMENTS = 30;
const SCROLL_DELAY_MS = 300;

type PickerReason = 'choose' | 'empty';

interface EntryWithQuiz {
  entry: JournalEntry;
  record: JournalQuizRecord | null;
}

async function read_entries(lang: string): Promise<EntryWithQuiz[]> {
  const entries = await list_journal_entries(lang);
  const records = await read_quiz_records().catch(() => new Map<string, JournalQuizRecord>());
  return entries
    .map((entry) => ({ entry, record: records.get(entry.id) ?? null }))
    .sort((a, b) =>
      a.entry.day === b.entry.day ? b.entry.createdAt - a.entry.createdAt : a.entry.day < b.entry.day ? 1 : -1,
    );
}

async function read_today(lang: string): Promise<{ moments: Moment[]; words: number }> {
  const midnight = start_of_day().getTime();
  const [moments, items] = await Promise.all([
    captures_since(midnight, lang),
    list_items({ lang }, 'newest', RECAP_ITEMS_READ),
  ]);
  return { moments, words: items.filter((i) => is_study_word(i) && i.createdAt >= midnight).length };
}

const reduced_motion = () => window.matchMedia?.('(prefers-reduced-motion: reduce)').matches ?? false;

export default function Journal() {
  const lang = useSettings((m) => m.s.targetLang);
  const lens_hotkey = useSettings((m) => m.s.hotkeys.lens);
  const [today_key, set_today_key] = useState(day_key());
  const entries = useLiveQuery(() => read_entries(lang), [lang], ['journal']);
  const today = useLiveQuery(() => read_today(lang), [lang, today_key], ['captures', 'items']);
  const runner = RecapRunner();
  const [open, set_open] = useState<ReadonlySet<string>>(() => new Set());
  const [shown, set_shown] = useState(PAGE_SIZE);
  const [picker, set_picker] = useState<PickerReason | null>(null);
  const top = useRef<HTMLDivElement>(null);
  const busy = is_busy(runner.phase);
  const running_here = runner.phase !== 'idle' && runner.lang === lang;

  // The day changes under an open page at midnight.
  useEffect(() => {
    const timer = setInterval(() => set_today_key(day_key()), 60_000);
    return () => clearInterval(timer);
  }, []);

  // A recap just saved for this language: open it, show it and bring it into view.
  useEffect(() => {
    if (runner.phase !== 'saved') return;
    if (runner.lang !== lang) {
      dismiss_recap();
      return;
    }
    const list = entries.data ?? [];
    const at = list.findIndex((e) => e.entry.id === runner.savedId);
    if (at < 0) return;
    const id = runner.savedId!;
    set_open((s) => new Set(s).add(id));
    set_shown((n) => Math.max(n, at + 1));
    dismiss_recap();
    setTimeout(() => {
      document
        .querySelector(`[data-entry="${id}"]`)
        ?.scrollIntoView({ behavior: reduced_motion() ? 'auto' : 'smooth', block: 'start' });
    }, SCROLL_DELAY_MS);
  }, [runner.phase, runner.savedId, runner.lang, lang, entries.data]);

  const write_today = async () => {
    if ((await write_todays_recap(lang)) === 'empty') set_picker('empty');
  };

  const list = entries.data ?? [];
  const loading = entries.data === undefined || today.data === undefined;
  const welcome = !loading && list.length === 0 && !running_here && today.data!.moments.length === 0;

  return (
    <Page>
      <div ref={top} />
      <PageHeader
        title="Journal"
        subtitle="Your adventure log — little stories written from the screens you explore."
        actions={
          <>
            <Button disabled={busy} onClick={() => set_picker('choose')}>
              Choose moments
            </Button>
            <Button
              variant="primary"
              disabled={busy}
              icon={busy ? <Loader2 className="size-4 animate-spin" /> : <Feather className="size-4" />}
              onClick={() => void write_today()}
            >
              {busy ? 'Writing…' : "Write today's recap"}
            </Button>
          </>
        }
      />
      {entries.data === undefined && entries.error !== undefined ? (
        <Card className="flex items-center gap-3 p-5">
          <p className="flex-1 text-sm text-danger">Couldn't open your journal: {error_message(entries.error)}</p>
          <Button size="sm" onClick={entries.reload}>
            Retry
          </Button>
        </Card>
      ) : loading ? (
        <div className="space-y-3">
          <Card className="space-y-3 p-5">
            <Skeleton className="h-5 w-1/3" />
            <Skeleton className="w-2/3" />
          </Card>
          {[0, 1].map((i) => (
            <Card key={i} className="flex gap-3 p-4">
              <Skeleton className="h-16 w-24" />
              <div className="flex-1 space-y-2">
                <Skeleton className="h-4 w-1/2" />
                <Skeleton className="w-3/4" />
              </div>
            </Card>
          ))}
        </div>
      ) : welcome ? (
        <Welcome hotkey={lens_hotkey} onPick={() => set_picker('choose')} />
      ) : (
        <>
          {running_here ? (
            <RecapInProgress state={runner} />
          ) : (
            <TodayCard moments={today.data!.moments} words={today.data!.words} entries={list.map((e) => e.entry)} />
          )}
          {list.length === 0 ? (
            !running_here && (
              <p className="mt-8 text-center text-sm text-fg-muted">
                Your recaps will collect here as a timeline — one little story per session. Hit “Write today's recap”
                when you're ready.
              </p>
            )
          ) : (
            <Timeline
              items={list.slice(0, shown)}
              open={open}
              onToggle={(id) =>
                set_open((s) => {
                  const next = new Set(s);
                  if (!next.delete(id)) next.add(id);
                  return next;
                })
              }
              onRecorded={entries.reload}
            />
          )}
          {list.length > shown && (
            <div className="mt-4 text-center">
              <Button onClick={() => set_shown((n) => n + PAGE_SIZE)}>Show older entries</Button>
            </div>
          )}
        </>
      )}
      <MomentPicker
        reason={picker}
        lang={lang}
        onClose={() => set_picker(null)}
        onWrite={(moments) => {
          set_picker(null);
          write_recap_from_moments(lang, moments);
          top.current?.scrollIntoView({ block: 'start' });
        }}
      />
    </Page>
  );
}

// ---- Welcome ----

function Welcome({ hotkey, onPick }: { hotkey: string; onPick(): void }) {
  const lens_over_screen = UiState((s) => s.lensOverScreen);
  const steps = [
    ['Explore a scene', 'Read dialogue, quests and menus with the Lens — every screen is kept as a moment.'],
    ['Write the recap', "Talvenix retells your session as a little story at your level, reusing today's words."],
    ['Quiz yourself', 'Save key words, review the grammar and answer three quick questions.'],
  ];
  return (
    <Card className="px-8 py-10">
      <div className="mx-auto max-w-xl text-center">
        <div className="mx-auto mb-3 grid size-12 place-items-center rounded-2xl bg-accent-soft text-accent">
          <NotebookPen className="size-5" />
        </div>
        <h2 className="font-display text-2xl font-bold">
          Your adventure log is <span className="text-accent">waiting</span>
        </h2>
        <p className="mt-2 text-sm text-fg-muted">
          Recaps are written from the screens you explore in the Lens. Press <HotkeyDisplay combo={hotkey} /> in a game,
          read a scene or two, then come back and turn your session into a short story.
        </p>
      </div>
      <ol className="mx-auto mt-7 grid max-w-3xl gap-3 sm:grid-cols-3">
        {steps.map(([title, body], i) => (
          <li key={title} className="rounded-ctl border border-line bg-surface-2 p-4">
            <div className="mb-1 flex items-center gap-2 text-sm font-semibold">
              <span className="grid size-6 place-items-center rounded-full bg-accent-soft text-xs text-accent">
                {i + 1}
              </span>
              {title}
            </div>
            <p className="text-xs text-fg-muted">{body}</p>
          </li>
        ))}
      </ol>
      <div className="mt-7 flex justify-center gap-2">
        <Button variant="primary" icon={<Eye className="size-4" />} onClick={() => void lens_over_screen()}>
          Open Lens
        </Button>
        <Button onClick={onPick}>Use earlier moments</Button>
      </div>
    </Card>
  );
}

// ---- Today ----

function TodayCard({ moments, words, entries }: { moments: Moment[]; words: number; entries: JournalEntry[] }) {
  const lens_over_screen = UiState((s) => s.lensOverScreen);
  const n = moments.length;
  const used = new Set(entries.flatMap((e) => e.captureIds));
  const fresh = moments.filter((m) => !used.has(m.id)).length;
  const game = useMemo(() => recap_source(moments), [moments]);
  const entry_today = entries.some((e) => e.day === day_key());
  let title: string;
  let body: string;
  if (n === 0) {
    title = 'A blank page — for now.';
    body = "Explore a scene in the Lens and it becomes material for today's story.";
  } else if (fresh === 0) {
    title = "Today's story is written";
    body = 'Explore more in the Lens and you can add another chapter later.';
  } else if (entry_today) {
    title = `${plural(fresh, 'new moment')} since your last recap`;
    body = game ? `More from ${game} — ready for another chapter.` : 'Ready for another chapter.';
  } else {
    title = plural(n, 'moment') + (words > 0 ? ` · ${plural(words, 'new word')}` : '');
    body = game ? `From ${game} — ready to become today's story.` : "Ready to become today's story.";
  }
  const newest = [...moments].reverse().slice(0, 3);
  return (
    <Card className="flex items-center gap-5 p-5">
      <div className="min-w-0 flex-1">
        <div className="text-xs font-semibold uppercase tracking-wide text-fg-subtle">Today · {long_date()}</div>
        <div className="mt-1 font-display text-xl font-semibold">{title}</div>
        <p className="mt-0.5 text-sm text-fg-muted">{body}</p>
        {n === 0 && (
          <Button size="sm" className="mt-3" icon={<Eye className="size-4" />} onClick={() => void lens_over_screen()}>
            Open Lens
          </Button>
        )}
      </div>
      {newest.length > 0 && (
        <div className="flex shrink-0 -space-x-6">
          {newest.map((m, i) => (
            <MomentThumb
              key={m.id}
              moment={m}
              className="h-16 w-24 border-2 border-surface shadow"
              style={{ zIndex: 3 - i }}
            />
          ))}
        </div>
      )}
    </Card>
  );
}

function MomentThumb({
  moment,
  className,
  style,
}: {
  moment: Moment;
  className?: string;
  style?: React.CSSProperties;
}) {
  const url = file_url(moment.imagePath);
  return url ? (
    <img src={url} alt="" style={style} className={cn('rounded-md object-cover', className)} />
  ) : (
    <span
      style={style}
      className={cn(
        'line-clamp-3 block overflow-hidden rounded-md bg-surface-3 p-1 text-[11px] text-fg-muted',
        className,
      )}
    >
      {moment.text}
    </span>
  );
}

// ---- The recap being written ----

/** Reveals a text as it grows, a ninth of what is left per frame. */
function useTyped(text: string): string {
  const [shown, set_shown] = useState(0);
  useEffect(() => {
    if (shown >= text.length) {
      if (shown > text.length) set_shown(text.length);
      return;
    }
    const frame = requestAnimationFrame(() =>
      set_shown((n) => Math.min(text.length, n + Math.max(1, Math.round((text.length - n) / 9)))),
    );
    return () => cancelAnimationFrame(frame);
  }, [text, shown]);
  return text.slice(0, shown);
}

const PHASE_TEXT: Record<RecapState['phase'], string> = {
  idle: '',
  gathering: 'Gathering your moments',
  writing: 'Writing your recap',
  saving: 'Saving to your journal',
  saved: 'Saved to your journal',
  error: 'The recap hit a snag',
};

type StepState = 'done' | 'active' | 'pending';

function steps_of(state: RecapState): StepState[] {
  if (state.phase === 'saving' || state.phase === 'saved') return ['done', 'done', 'done', 'done'];
  const d = state.draft ?? {};
  const has = (list: unknown) => Array.isArray(list) && list.length > 0;
  const highlights = has(d.highlights);
  const grammar = has(d.grammar);
  const quiz = has(d.quiz);
  const writing = state.phase === 'writing';
  return [
    highlights ? 'done' : writing ? 'active' : 'pending',
    grammar ? 'done' : writing && highlights ? 'active' : 'pending',
    quiz ? 'done' : writing && grammar ? 'active' : 'pending',
    writing && quiz ? 'active' : 'pending',
  ];
}

function RecapInProgress({ state }: { state: RecapState }) {
  const draft = state.draft ?? {};
  const title = useTyped(typeof draft.title === 'string' ? draft.title : '');
  const summary = useTyped(typeof draft.summary === 'string' ? draft.summary : '');
  const chips = (Array.isArray(draft.highlights) ? draft.highlights : []).filter(
    (h): h is { t: string; g?: string } => typeof h?.t === 'string' && h.t.trim() !== '',
  );
  const cancellable = state.phase === 'gathering' || state.phase === 'writing';
  const steps = steps_of(state);
  return (
    <Card className="p-5" aria-live="polite">
      <div className="flex items-center gap-2 text-sm">
        {state.phase === 'error' ? null : state.phase === 'saved' ? (
          <Check className="size-4 text-known" />
        ) : (
          <Loader2 className="size-4 animate-spin text-accent" />
        )}
        <span className={cn('font-semibold', state.phase === 'error' && 'text-danger')}>{PHASE_TEXT[state.phase]}</span>
        <span className="text-fg-muted">· {plural(state.captures.length, 'moment')}</span>
        {state.source && <span className="text-fg-muted">· {state.source}</span>}
        {cancellable && (
          <Button variant="ghost" size="xs" className="ml-auto" onClick={cancel_recap}>
            Cancel
          </Button>
        )}
      </div>
      {state.phase !== 'error' && (
        <ol className="mt-3 flex flex-wrap gap-2">
          {['Story', 'Key words', 'Grammar', 'Quiz'].map((label, i) => (
            <li
              key={label}
              data-state={steps[i]}
              className={cn(
                'inline-flex items-center gap-1.5 rounded-full border px-2.5 py-1 text-xs font-medium',
                steps[i] === 'done'
                  ? 'border-known/40 bg-known/10 text-known'
                  : steps[i] === 'active'
                    ? 'border-accent/50 text-accent'
                    : 'border-line text-fg-subtle',
              )}
            >
              {steps[i] === 'done' ? (
                <Check className="size-3" />
              ) : steps[i] === 'active' ? (
                <Loader2 className="size-3 animate-spin" />
              ) : (
                <BookOpen className="size-3" />
              )}
              {label}
            </li>
          ))}
        </ol>
      )}
      {state.phase === 'error' ? (
        <div className="mt-3 flex flex-wrap items-center gap-2">
          <p className="min-w-0 flex-1 text-sm text-fg-muted">{state.error}</p>
          <Button size="sm" onClick={retry_recap}>
            Try again
          </Button>
          <Button size="sm" variant="ghost" onClick={dismiss_recap}>
            Dismiss
          </Button>
        </div>
      ) : (
        <div className="mt-4">
          {title && <h3 className="font-display text-lg font-semibold">{title}</h3>}
          {summary && (
            <p lang={state.lang ?? undefined} className="mt-1 text-[16px] leading-relaxed">
              {summary}
            </p>
          )}
          {chips.length > 0 && (
            <div className="mt-3 flex flex-wrap gap-1.5">
              {chips.map((h, i) => (
                <Badge key={i} tone="accent">
                  <span lang={state.lang ?? undefined}>{h.t}</span>
                </Badge>
              ))}
            </div>
          )}
        </div>
      )}
      <div className="mt-4 flex items-center gap-1.5">
        {state.captures.slice(0, 10).map((m) => (
          <MomentThumb key={m.id} moment={m} className="h-9 w-14" />
        ))}
        {state.captures.length > 10 && <span className="text-xs text-fg-subtle">+{state.captures.length - 10}</span>}
      </div>
    </Card>
  );
}

// ---- Timeline ----

function Timeline({
  items,
  open,
  onToggle,
  onRecorded,
}: {
  items: EntryWithQuiz[];
  open: ReadonlySet<string>;
  onToggle(id: string): void;
  onRecorded(): void;
}) {
  const groups: { day: string; items: EntryWithQuiz[] }[] = [];
  for (const item of items) {
    const last = groups[groups.length - 1];
    if (last && last.day === item.entry.day) last.items.push(item);
    else groups.push({ day: item.entry.day, items: [item] });
  }
  return (
    <div className="mt-8 space-y-7">
      {groups.map((g) => {
        const label = day_label(g.day);
        return (
          <section key={g.day}>
            <div className="mb-2 flex items-baseline gap-2">
              <h2 className="font-display text-base font-semibold">{label.label}</h2>
              {label.sub && <span className="text-xs text-fg-subtle">{label.sub}</span>}
            </div>
            <div className="space-y-3">
              {g.items.map(({ entry, record }) => (
                <EntryCard
                  key={entry.id}
                  entry={entry}
                  record={record}
                  open={open.has(entry.id)}
                  onToggle={() => onToggle(entry.id)}
                  onRecorded={onRecorded}
                />
              ))}
            </div>
          </section>
        );
      })}
    </div>
  );
}

// ---- Moment picker ----

function MomentPicker({
  reason,
  lang,
  onClose,
  onWrite,
}: {
  reason: PickerReason | null;
  lang: string;
  onClose(): void;
  onWrite(moments: Moment[]): void;
}) {
  const [selected, set_selected] = useState<ReadonlySet<string>>(() => new Set());
  const moments = useLiveQuery(() => list_captures({ lang, limit: PICKER_MOMENTS }), [lang, reason], ['captures']);
  const lens_over_screen = UiState((s) => s.lensOverScreen);
  useEffect(() => {
    if (reason) set_selected(new Set());
  }, [reason]);

  const list = moments.data ?? [];
  const groups: { day: string; moments: Moment[] }[] = [];
  for (const m of list) {
    const day = day_key(m.createdAt);
    const last = groups[groups.length - 1];
    if (last && last.day === day) last.moments.push(m);
    else groups.push({ day, moments: [m] });
  }
  const toggle = (ids: string[], on: boolean) =>
    set_selected((s) => {
      const next = new Set(s);
      for (const id of ids)
        if (on) next.add(id);
        else next.delete(id);
      return next;
    });

  return (
    <Dialog
      open={reason !== null}
      onOpenChange={(o) => !o && onClose()}
      wide
      title={reason === 'empty' ? 'No moments today — yet' : 'Choose moments'}
      description={
        reason === 'empty'
          ? "You haven't explored any screens today. Pick a few recent moments and Talvenix will write the recap from them."
          : 'Pick the screens your recap should be written from.'
      }
      footer={
        list.length > 0 ? (
          <>
            <span className="mr-auto self-center text-sm text-fg-muted">
              {selected.size > 0 ? `${plural(selected.size, 'moment')} selected` : 'Nothing selected'}
            </span>
            <Button variant="ghost" onClick={onClose}>
              Cancel
            </Button>
            <Button
              variant="primary"
              disabled={selected.size === 0}
              icon={<Sparkles className="size-4" />}
              onClick={() => onWrite(list.filter((m) => selected.has(m.id)))}
            >
              Write recap
            </Button>
          </>
        ) : undefined
      }
    >
      {moments.data !== undefined && list.length === 0 ? (
        <div className="py-8 text-center">
          <div className="font-display text-lg font-semibold">No moments yet</div>
          <p className="mx-auto mt-1 max-w-sm text-sm text-fg-muted">
            Recaps are written from the screens you explore. Open the Lens in a game, read a scene, then come back.
          </p>
          <Button
            className="mt-4"
            icon={<Eye className="size-4" />}
            onClick={() => {
              onClose();
              void lens_over_screen();
            }}
          >
            Open Lens
          </Button>
        </div>
      ) : (
        <div className="space-y-5">
          {groups.map((g) => {
            const label = day_label(g.day);
            const ids = g.moments.map((m) => m.id);
            const all = ids.every((id) => selected.has(id));
            return (
              <section key={g.day}>
                <div className="mb-2 flex items-baseline gap-2">
                  <h3 className="text-sm font-semibold">{label.label}</h3>
                  {label.sub && <span className="text-xs text-fg-subtle">{label.sub}</span>}
                  <Button variant="ghost" size="xs" className="ml-auto" onClick={() => toggle(ids, !all)}>
                    {all ? 'Clear' : `Select all ${ids.length}`}
                  </Button>
                </div>
                <div className="grid grid-cols-3 gap-2 sm:grid-cols-4">
                  {g.moments.map((m) => {
                    const on = selected.has(m.id);
                    return (
                      <button
                        key={m.id}
                        type="button"
                        aria-pressed={on}
                        onClick={() => toggle([m.id], !on)}
                        className={cn(
                          'relative overflow-hidden rounded-ctl border-2 text-left',
                          on ? 'border-accent' : 'border-transparent',
                        )}
                      >
                        <MomentThumb moment={m} className="h-20 w-full" />
                        <span className="block truncate px-1 py-0.5 text-[11px] text-fg-muted">
                          {m.source ?? 'Screen'} ·{' '}
                          {new Date(m.createdAt).toLocaleTimeString('en-US', { hour: 'numeric', minute: '2-digit' })}
                        </span>
                        {on && (
                          <span className="absolute right-1 top-1 grid size-5 place-items-center rounded-full bg-accent text-accent-fg">
                            <Check className="size-3" />
                          </span>
                        )}
                      </button>
                    );
                  })}
                </div>
              </section>
            );
          })}
        </div>
      )}
    </Dialog>
  );
}
