// Home: progress, what is waiting for review, daily quests, recent moments, a word of the day and the
// activity of the last months.
import { ArrowRight, BookMarked, Camera, Check, Flame, Gamepad2, ScanText, Sparkles, Trophy } from 'lucide-react';
import type { ReactNode } from 'react';
import { Link } from 'react-router';
import { language_of } from '../../../lib/languages';
import { file_url } from '../../../bridge';
import { useLiveQuery } from '../../../db';
import { type Item, list_items, status_counts } from '../../../engine/items';
import { list_captures, type Moment } from '../../../engine/moments';
import {
  type ActivityDay,
  activity_since,
  daily_goal_progress,
  level_for_xp,
  level_title,
  streaks,
  today_activity,
  total_xp,
} from '../../../engine/progress';
import { review_counts } from '../../../engine/srs';
import { useSettings } from '../../../stores/settings';
import { save_setting } from '../save_setting';
import { UiState } from '../ui_state';
import { Button, Card, ProgressBar, ProgressCircle, SectionTitle, Skeleton, cn } from '../../../ui/kit';
import { HotkeyDisplay, ListenButton, ReadingText } from '../../../ui/learning';
import { Page } from '../../../ui/page';
import { greeting, plural, time_ago } from '../../../ui/utils';
import { open_sample_scene } from '../sample_scene';
import { heatmap_columns } from './heatmap';

async function read_home(lang: string) {
  const [today, streak, xp, counts, statuses, moments, words, days] = await Promise.all([
    today_activity(),
    streaks(),
    total_xp(),
    review_counts(lang),
    status_counts(lang),
    list_captures({ lang, limit: 6 }),
    list_items({ lang, status: 'learning', kind: ['word', 'phrase'] }, 'newest', 60),
    activity_since(150),
  ]);
  return { today, streak, xp, counts, statuses, moments, words, days };
}

type HomeData = Awaited<ReturnType<typeof read_home>>;

const QUESTS = [
  { title: 'Review 20 cards', counter: 'reviews', goal: 20, xp: 40 },
  { title: 'Look up 10 words', counter: 'lookups', goal: 10, xp: 10 },
  { title: 'Save 5 new words', counter: 'new_items', goal: 5, xp: 25 },
  { title: 'Win 3 encounters', counter: 'encounters', goal: 3, xp: 15 },
] as const satisfies readonly { counter: keyof ActivityDay; [k: string]: unknown }[];

const HEAT_SHADES = [
  'bg-surface-3/70',
  'bg-accent/25',
  'bg-accent/45',
  'bg-accent/70',
  'bg-accent shadow-[0_0_8px_var(--ring)]',
];

export function Home() {
  const lang = useSettings((m) => m.s.targetLang);
  const view = useLiveQuery(() => read_home(lang), [lang], 'all');
  const data = view.data;
  return (
    <Page>
      <Header data={data} lang={lang} />
      <PlayingCard lang={lang} />
      {data ? <Tiles data={data} /> : <TilesSkeleton />}
      <div className="mt-6 grid grid-cols-1 gap-5 lg:grid-cols-[1.25fr_1fr]">
        <Quests today={data?.today} />
        <WordOfTheDay words={data?.words} />
      </div>
      <div className="mt-5 grid grid-cols-1 gap-5 lg:grid-cols-[1.25fr_1fr]">
        <RecentMoments moments={data?.moments} lang={lang} />
        <Activity days={data?.days} best={data?.streak.best ?? 0} />
      </div>
    </Page>
  );
}

function Header({ data, lang }: { data?: HomeData; lang: string }) {
  const level = useSettings((m) => m.s.level);
  const name = useSettings((m) => m.s.userName);
  const info = language_of(lang);
  const waiting = data ? data.counts.due + data.counts.fresh : 0;
  const streak = data?.streak.current ?? 0;
  return (
    <header className="mb-6">
      <div className="mb-4 inline-flex items-center gap-2 rounded-full border border-line bg-surface/70 px-3 py-1 text-[12.5px] font-medium text-fg-muted">
        <span className="text-base leading-none">{info.flag}</span>
        <span>
          Learning {info.name} · {level}
        </span>
        {streak > 0 && (
          <span className="inline-flex items-center gap-1 text-learning" data-testid="home-streak">
            · <Flame className="size-3.5 fill-current" /> {streak} day streak
          </span>
        )}
      </div>
      <h1 className="font-display text-[40px] font-bold leading-[1.1] tracking-tight">
        {greeting()}
        {name ? `, ${name}` : ''}.
      </h1>
      <p className="mt-2 max-w-2xl text-[15.5px] text-fg-muted" data-testid="home-waiting">
        {!data ? (
          '\u00a0'
        ) : waiting > 0 ? (
          <>
            You have {waiting} card{waiting === 1 ? '' : 's'} waiting. A quick review keeps those words alive for your
            next session.
          </>
        ) : (
          "You're all caught up. Jump into a game and let the words find you."
        )}
      </p>
    </header>
  );
}

function PlayingCard({ lang }: { lang: string }) {
  const hotkey = useSettings((m) => m.s.hotkeys.lens);
  const lens_over_screen = UiState((s) => s.lensOverScreen);
  return (
    <Card className="relative mb-5 overflow-hidden p-5">
      <div className="pointer-events-none absolute -right-16 -top-24 size-96 bg-[radial-gradient(closest-side,var(--accent-soft),transparent)]" />
      <div className="relative flex flex-wrap items-center gap-5">
        <div className="grid size-12 place-items-center rounded-2xl bg-accent-soft text-accent">
          <Gamepad2 className="size-6" />
        </div>
        <div className="min-w-0 flex-1">
          <div className="font-display text-lg font-semibold">Playing something?</div>
          <div className="mt-0.5 flex flex-wrap items-center gap-1.5 text-sm text-fg-muted">
            Press <HotkeyDisplay combo={hotkey} /> in any game to read it with Talvenix.
          </div>
        </div>
        <div className="flex gap-2">
          <Button variant="primary" icon={<ScanText className="size-4" />} onClick={() => void lens_over_screen()}>
            Open Lens
          </Button>
          <Button
            variant="secondary"
            icon={<Sparkles className="size-4" />}
            onClick={() => void open_sample_scene(lang)}
          >
            Try a sample scene
          </Button>
        </div>
      </div>
    </Card>
  );
}

function Tile({ children, to, className }: { children: ReactNode; to?: string; className?: string }) {
  const body = (
    <Card className={cn('h-full p-5 transition hover:-translate-y-0.5 hover:border-line-strong', className)}>
      {children}
    </Card>
  );
  return to ? (
    <Link to={to} className="block">
      {body}
    </Link>
  ) : (
    body
  );
}

function TileLabel({ children }: { children: ReactNode }) {
  return <div className="text-[11px] font-bold uppercase tracking-[0.12em] text-fg-subtle">{children}</div>;
}

function Tiles({ data }: { data: HomeData }) {
  const goal = useSettings((m) => m.s.dailyGoal);
  const progress = daily_goal_progress(data.today.xp, goal);
  const waiting = data.counts.due + data.counts.fresh;
  const level = level_for_xp(data.xp);
  const words = data.statuses.learning + data.statuses.known;
  return (
    <div className="grid grid-cols-2 gap-4 xl:grid-cols-4">
      <Tile>
        <TileLabel>Daily goal</TileLabel>
        <div className="mt-3 flex items-center gap-4">
          <ProgressCircle value={progress} size={64} stroke={7}>
            <span className="text-[13px] font-bold tabular-nums">{Math.round(progress * 100)}%</span>
          </ProgressCircle>
          <div className="text-sm text-fg-muted">
            <span className="font-display text-xl font-bold text-fg tabular-nums">{data.today.xp}</span> / {goal} XP
          </div>
        </div>
      </Tile>
      <Tile to="/review">
        <TileLabel>Due for review</TileLabel>
        <div className="mt-2 font-display text-[40px] font-bold leading-none tabular-nums" data-testid="home-due">
          {waiting}
        </div>
        <div className="mt-3 inline-flex items-center gap-1 text-sm font-semibold text-accent">
          {waiting > 0 ? (
            <>
              Start session <ArrowRight className="size-4" />
            </>
          ) : (
            <span className="text-fg-muted">Nothing due</span>
          )}
        </div>
      </Tile>
      <Tile>
        <TileLabel>
          Level {level.level} · {level_title(level.level)}
        </TileLabel>
        <div className="mt-2 flex items-baseline gap-1.5">
          <span className="font-display text-[32px] font-bold leading-none tabular-nums">{data.xp}</span>
          <span className="text-sm text-fg-muted">XP</span>
        </div>
        <ProgressBar value={level.progress} className="mt-4" />
        <div className="mt-1.5 text-xs text-fg-subtle tabular-nums">
          {level.into} / {level.need} to level {level.level + 1}
        </div>
      </Tile>
      <Tile to="/library">
        <TileLabel>Your words</TileLabel>
        <div className="mt-2 font-display text-[40px] font-bold leading-none tabular-nums">{words}</div>
        <div className="mt-3 text-sm text-fg-muted">
          <span className="text-learning">{data.statuses.learning} learning</span> ·{' '}
          <span className="text-known">{data.statuses.known} known</span>
        </div>
      </Tile>
    </div>
  );
}

function TilesSkeleton() {
  return (
    <div className="grid grid-cols-2 gap-4 xl:grid-cols-4">
      {[0, 1, 2, 3].map((i) => (
        <Card key={i} className="h-[136px] p-5">
          <Skeleton className="w-24" />
          <Skeleton className="mt-5 h-8 w-16" />
        </Card>
      ))}
    </div>
  );
}

function Quests({ today }: { today?: ActivityDay }) {
  const encounters_on = useSettings((m) => m.s.encounters.enabled);
  return (
    <Card className="p-5">
      <SectionTitle>Daily quests</SectionTitle>
      <div className="flex flex-col gap-2.5">
        {QUESTS.map((q) => {
          const count = today?.[q.counter] ?? 0;
          const done = count >= q.goal;
          const off = q.counter === 'encounters' && !encounters_on;
          return (
            <div
              key={q.title}
              className={cn(
                'flex items-center gap-3 rounded-[14px] border px-3.5 py-3 transition',
                done ? 'border-known/30 bg-known/10' : 'border-line bg-surface-2/50',
              )}
            >
              <div
                className={cn(
                  'grid size-8 shrink-0 place-items-center rounded-full',
                  done ? 'bg-known text-white' : 'bg-surface-3 text-fg-subtle',
                )}
              >
                {done ? <Check className="size-4" strokeWidth={3} /> : <Trophy className="size-4" />}
              </div>
              <div className="min-w-0 flex-1">
                <div className={cn('text-[13.5px] font-semibold', done && 'text-known')}>{q.title}</div>
                {!off && <ProgressBar value={count / q.goal} tone={done ? 'known' : 'accent'} className="mt-1.5" />}
              </div>
              {off ? (
                <Button size="xs" variant="soft" onClick={() => void save_setting({ encounters: { enabled: true } })}>
                  Turn on
                </Button>
              ) : (
                <span className="w-10 text-right text-xs font-semibold text-fg-muted tabular-nums">
                  {Math.min(count, q.goal)}/{q.goal}
                </span>
              )}
              <span className="w-10 text-right text-xs font-bold text-gold-ink tabular-nums">+{q.xp}</span>
            </div>
          );
        })}
      </div>
    </Card>
  );
}

function WordOfTheDay({ words }: { words?: Item[] }) {
  const open_item = UiState((s) => s.openItem);
  const item = words?.length ? words[new Date().getDate() % words.length] : undefined;
  return (
    <Card className="relative flex flex-col overflow-hidden p-5" onClick={item ? () => open_item(item.id) : undefined}>
      <div className="pointer-events-none absolute -bottom-20 -right-10 size-80 bg-[radial-gradient(closest-side,var(--accent-soft),transparent)]" />
      <SectionTitle>Word of the day</SectionTitle>
      {item ? (
        <div className="relative flex flex-1 flex-col justify-center pb-4">
          <div className="flex items-start gap-2">
            <ReadingText
              text={item.term}
              reading={item.reading}
              lang={item.lang}
              className="font-display text-[46px] font-bold leading-tight"
            />
            <ListenButton text={item.term} lang={item.lang} size="sm" />
          </div>
          {item.meaning && <div className="mt-1 text-lg">{item.meaning}</div>}
          {item.context && (
            <p className="mt-3 text-sm italic text-fg-muted" lang={item.lang}>
              “{item.context}”
            </p>
          )}
          {item.source && <div className="mt-2 text-xs text-fg-subtle">from {item.source}</div>}
        </div>
      ) : (
        <div className="flex items-center gap-3 py-4 text-sm text-fg-muted">
          <BookMarked className="size-5 shrink-0 text-fg-subtle" />
          Save words from the Lens and one of them will show up here every day.
        </div>
      )}
    </Card>
  );
}

function RecentMoments({ moments, lang }: { moments?: Moment[]; lang: string }) {
  const open_capture = UiState((s) => s.openCapture);
  return (
    <Card className="p-5">
      <SectionTitle
        action={
          <Link to="/moments" className="text-xs font-semibold text-accent hover:underline">
            All moments
          </Link>
        }
      >
        Recent moments
      </SectionTitle>
      {moments && moments.length > 0 ? (
        <div className="grid grid-cols-3 gap-3">
          {moments.map((m) => (
            <button
              key={m.id}
              type="button"
              onClick={() => open_capture(m)}
              className="group overflow-hidden rounded-[14px] border border-line bg-surface-2 text-left transition hover:border-line-strong"
            >
              <div className="aspect-video overflow-hidden bg-surface-3">
                {file_url(m.imagePath) ? (
                  <img
                    src={file_url(m.imagePath)}
                    alt=""
                    className="size-full object-cover transition duration-300 group-hover:scale-105"
                  />
                ) : (
                  <div className="grid size-full place-items-center text-fg-subtle">
                    <Camera className="size-5" />
                  </div>
                )}
              </div>
              <div className="px-2.5 py-2">
                <div className="truncate text-xs font-semibold">{m.source ?? 'Screen'}</div>
                <div className="text-[11px] text-fg-subtle">{time_ago(m.createdAt)}</div>
              </div>
            </button>
          ))}
        </div>
      ) : (
        <div className="flex flex-col items-start gap-3 py-3">
          <p className="text-sm text-fg-muted">
            Your explored screens will appear here. Drop or paste a screenshot anywhere to read it.
          </p>
          <Button
            size="sm"
            variant="soft"
            icon={<Sparkles className="size-4" />}
            onClick={() => void open_sample_scene(lang)}
          >
            Try one
          </Button>
        </div>
      )}
    </Card>
  );
}

function Activity({ days, best }: { days?: ActivityDay[]; best: number }) {
  const columns = heatmap_columns(new Map((days ?? []).map((d) => [d.day, d.xp])));
  return (
    <Card className="p-5">
      <SectionTitle action={<span className="text-xs text-fg-subtle">Last 5 months</span>}>Activity</SectionTitle>
      <div className="flex gap-[3px]" role="grid" aria-label="Activity heatmap">
        {columns.map((column, i) => (
          <div key={i} className="flex flex-1 flex-col gap-[3px]" role="row">
            {column.map((cell) => (
              <div
                key={cell.day}
                role="gridcell"
                title={`${cell.day}: ${cell.xp} XP`}
                data-day={cell.day}
                className={cn('aspect-square rounded-[3px]', HEAT_SHADES[cell.level], cell.future && 'invisible')}
              />
            ))}
          </div>
        ))}
      </div>
      <div className="mt-4 flex items-center justify-between text-xs text-fg-muted">
        <span className="inline-flex items-center gap-1.5">
          <Flame className="size-3.5 text-learning" /> Best streak {plural(best, 'day')}
        </span>
        <span className="inline-flex items-center gap-1">
          Less
          {HEAT_SHADES.map((s, i) => (
            <span key={i} className={cn('size-2.5 rounded-[2px]', s)} />
          ))}
          More
        </span>
      </div>
    </Card>
  );
}
