// The main window's sidebar: language, navigation, Lens and encounters, feedback and progress.
import {
  BookOpen,
  Brain,
  Camera,
  ChevronDown,
  Flame,
  Home as HomeIcon,
  Languages,
  Layers,
  Library,
  MessageCircleHeart,
  NotebookPen,
  Radar,
  Route,
  ScanText,
  Search,
  Settings as SettingsIcon,
  Sparkles,
} from 'lucide-react';
import { useState, type ReactNode } from 'react';
import { Link, NavLink, useLocation } from 'react-router';
import { language_list, language_of } from '../../lib/languages';
import { error_message } from '../../bridge';
import { NativeApi } from '../../bridge/native_api';
import { useLiveQuery } from '../../db';
import { sync_watch_terms } from '../../engine/items';
import { daily_goal_progress, level_for_xp, streaks, today_activity, total_xp } from '../../engine/progress';
import { review_counts } from '../../engine/srs';
import { SettingsMirror, useSettings } from '../../stores/settings';
import { UiState } from './ui_state';
import { scan_failure, useWatchStatus } from './watch_status';
import { DragStrip } from '../../ui/drag_strip';
import { Popover, ProgressBar, ProgressCircle, Switch, cn, toast } from '../../ui/kit';
import { HotkeyDisplay, LogoMark, WordMark } from '../../ui/learning';
import { command_shortcut } from '../../ui/keys';
import { FeedbackDialog } from './account/FeedbackDialog';

function NavItem({
  to,
  icon,
  label,
  end,
  also,
  badge,
}: {
  to: string;
  icon: ReactNode;
  label: string;
  end?: boolean;
  also?: string;
  badge?: number;
}) {
  const { pathname } = useLocation();
  const extra = also !== undefined && (pathname === also || pathname.startsWith(`${also}/`));
  return (
    <NavLink
      to={to}
      end={end}
      className={({ isActive }) =>
        cn(
          'group flex h-9 items-center gap-3 rounded-[12px] px-3 text-[13.5px] font-medium transition short:h-8 shorter:h-[30px]',
          isActive || extra
            ? 'bg-accent-soft text-fg shadow-[inset_0_0_0_1px_var(--border)]'
            : 'text-fg-muted hover:bg-surface-2 hover:text-fg',
        )
      }
    >
      {({ isActive }) => (
        <>
          <span
            className={cn('transition', isActive || extra ? 'text-accent' : 'text-fg-subtle group-hover:text-fg-muted')}
          >
            {icon}
          </span>
          <span className="flex-1">{label}</span>
          {badge !== undefined && badge > 0 && (
            <span
              aria-label={`${badge} due`}
              className="accent-gradient min-w-6 rounded-full px-1.5 py-0.5 text-center text-[11px] font-bold tabular-nums"
            >
              {badge}
            </span>
          )}
        </>
      )}
    </NavLink>
  );
}

function Group({ title, children }: { title: string; children: ReactNode }) {
  return (
    <div className="mt-3 short:mt-2">
      <div className="mb-1 px-3 text-[11px] font-bold uppercase leading-4 tracking-[0.14em] text-fg-subtle short:mb-0.5">
        {title}
      </div>
      <div className="flex flex-col gap-0.5 shorter:gap-0">{children}</div>
    </div>
  );
}

function LanguagePicker() {
  const target = useSettings((m) => m.s.targetLang);
  const native = useSettings((m) => m.s.nativeLang);
  const level = useSettings((m) => m.s.level);
  const [open, set_open] = useState(false);
  const info = language_of(target);
  const pick = (code: string) => {
    set_open(false);
    SettingsMirror.getState()
      .update({ targetLang: code })
      .then(() => sync_watch_terms())
      .catch((e) => toast.error('Could not switch the language', { description: error_message(e) }));
  };
  return (
    <Popover
      open={open}
      onOpenChange={set_open}
      label="Language to learn"
      align="start"
      className="max-h-[420px] w-[260px] overflow-y-auto"
      trigger={
        <button
          type="button"
          className="mx-3 flex items-center gap-3 rounded-[14px] border border-line bg-surface-2/70 px-3 py-2 text-left transition hover:bg-surface-3 short:py-1.5"
        >
          <span className="text-xl leading-none">{info.flag}</span>
          <span className="min-w-0 flex-1">
            <span className="block truncate text-[13.5px] font-semibold">{info.name}</span>
            <span className="block truncate text-[11.5px] text-fg-muted short:hidden">
              {info.native} · {level}
            </span>
          </span>
          <ChevronDown className="size-4 text-fg-subtle" />
        </button>
      }
    >
      <div role="listbox" aria-label="Languages">
        {language_list()
          .filter((l) => l.code !== native)
          .map((l) => (
            <button
              key={l.code}
              role="option"
              aria-selected={l.code === target}
              type="button"
              onClick={() => pick(l.code)}
              className={cn(
                'flex w-full items-center gap-2.5 rounded-[10px] px-2 py-1.5 text-left text-[13px] transition',
                l.code === target ? 'bg-accent-soft text-fg' : 'hover:bg-surface-3',
              )}
            >
              <span className="text-base">{l.flag}</span>
              <span className="flex-1">{l.name}</span>
              <span className="text-xs text-fg-muted">{l.native}</span>
            </button>
          ))}
      </div>
    </Popover>
  );
}

function ReviewBadgeLink() {
  const lang = useSettings((m) => m.s.targetLang);
  const counts = useLiveQuery(() => review_counts(lang), [lang], ['cards', 'items', 'reviews']);
  const waiting = counts.data ? counts.data.due + counts.data.fresh : 0;
  return <NavItem to="/review" icon={<Layers className="size-[18px]" />} label="Review" badge={waiting} />;
}

function Encounters() {
  const enabled = useSettings((m) => m.s.encounters.enabled);
  const [status, set_status] = useWatchStatus();
  const failure = enabled ? scan_failure(status) : null;
  const toggle = async (on: boolean) => {
    try {
      set_status(await NativeApi.watchSetEnabled(on));
      void sync_watch_terms();
    } catch (e) {
      toast.error('Could not switch encounters', { description: error_message(e) });
    }
  };
  return (
    <div className="flex items-center gap-3 rounded-[14px] px-3 py-1.5 short:py-1">
      <Radar className={cn('size-[18px]', enabled ? 'text-known' : 'text-fg-subtle')} />
      <div className="min-w-0 flex-1">
        <div className="text-[13px] font-semibold">Encounters</div>
        <div
          className={cn('truncate text-[11.5px] short:hidden', failure ? 'text-danger' : 'text-fg-muted')}
          title={failure ?? undefined}
          data-testid="encounters-status"
        >
          {!enabled
            ? 'In-game quizzes off'
            : failure
              ? "Can't read the screen"
              : `Watching ${status?.terms ?? 0} words`}
        </div>
      </div>
      <Switch size="sm" checked={enabled} onChange={toggle} label="Encounters" />
    </div>
  );
}

function LevelBlock() {
  const goal = useSettings((m) => m.s.dailyGoal);
  const progress = useLiveQuery(
    async () => {
      const [xp, streak, today] = await Promise.all([total_xp(), streaks(), today_activity()]);
      return { level: level_for_xp(xp), streak, today };
    },
    [],
    ['activity'],
  );
  const data = progress.data;
  const level = data?.level ?? level_for_xp(0);
  return (
    <Link
      to="/"
      className="flex items-center gap-3 rounded-[16px] border border-line bg-surface-2/60 p-2.5 transition hover:bg-surface-3 short:gap-2 short:p-2"
    >
      {/* Named by what it shows, so what a screen reader says is what is seen. */}
      <span className="sr-only">Your progress:</span>
      <ProgressCircle value={daily_goal_progress(data?.today.xp ?? 0, goal)} size={42} stroke={4}>
        <span aria-hidden className="font-display text-[15px] font-bold">
          {level.level}
        </span>
      </ProgressCircle>
      <div className="min-w-0 flex-1">
        <div className="flex items-center justify-between">
          <span className="whitespace-nowrap text-[12.5px] font-semibold">Level {level.level}</span>
          <span
            className={cn(
              'inline-flex items-center gap-0.5 text-[12px] font-bold tabular-nums',
              data?.streak.today ? 'text-learning' : 'text-fg-subtle',
            )}
            title="Day streak"
            data-testid="sidebar-streak"
          >
            <Flame className={cn('size-3.5', data?.streak.today && 'fill-current')} />
            {data?.streak.current ?? 0}
            <span className="sr-only"> day streak</span>
          </span>
        </div>
        <ProgressBar value={level.progress} className="mt-1.5" />
      </div>
    </Link>
  );
}

export function Sidebar() {
  const lens_hotkey = useSettings((m) => m.s.hotkeys.lens);
  const palette = UiState((s) => s.palette);
  const lens_over_screen = UiState((s) => s.lensOverScreen);
  const icon = 'size-[18px]';
  const [feedback, set_feedback] = useState(false);
  return (
    <aside className="flex h-full w-[252px] shrink-0 flex-col border-r border-line bg-sidebar">
      <DragStrip className="flex items-center gap-2.5 px-4 pb-3 pt-4 short:pb-2 short:pt-3">
        <LogoMark size={30} />
        <div className="min-w-0 flex-1">
          <WordMark height={16} />
          <div className="mt-0.5 text-[11px] font-medium text-fg-subtle">learn through play</div>
        </div>
        <button
          type="button"
          title={`Search (${command_shortcut('K')})`}
          aria-label="Search"
          onClick={() => palette(true)}
          className="grid size-8 place-items-center rounded-[10px] text-fg-muted transition hover:bg-surface-3 hover:text-fg [app-region:no-drag] [-webkit-app-region:no-drag]"
        >
          <Search className="size-4" />
        </button>
      </DragStrip>

      <LanguagePicker />

      <nav className="min-h-0 flex-1 overflow-y-auto px-3 pb-3 short:pb-1">
        <Group title="Play">
          <NavItem to="/" end icon={<HomeIcon className={icon} />} label="Home" />
          <NavItem to="/moments" icon={<Camera className={icon} />} label="Moments" />
          <NavItem to="/translator" icon={<Languages className={icon} />} label="Translator" />
        </Group>
        <Group title="Learn">
          <ReviewBadgeLink />
          <NavItem to="/paths" also="/lesson" icon={<Route className={icon} />} label="Paths" />
          <NavItem to="/library" icon={<Library className={icon} />} label="Library" />
          <NavItem to="/decks" icon={<BookOpen className={icon} />} label="Decks" />
        </Group>
        <Group title="Deepen">
          <NavItem to="/tutor" icon={<Brain className={icon} />} label="Tutor" />
          <NavItem to="/grammar" icon={<Sparkles className={icon} />} label="Grammar" />
          <NavItem to="/journal" icon={<NotebookPen className={icon} />} label="Journal" />
        </Group>
      </nav>

      <div className="flex flex-col gap-1 border-t border-line p-3 short:p-2">
        <button
          type="button"
          onClick={() => void lens_over_screen()}
          className="group relative flex items-center gap-1.5 overflow-hidden rounded-[14px] border border-line bg-surface-2/70 py-2.5 pl-3 pr-2 text-left transition hover:border-line-strong short:py-1.5"
        >
          <div className="pointer-events-none absolute -right-6 -top-8 size-32 bg-[radial-gradient(closest-side,var(--accent-soft),transparent)]" />
          <ScanText className="size-4 shrink-0 text-accent" />
          <span className="flex-1 whitespace-nowrap text-[13px] font-semibold">Open Lens</span>
          <HotkeyDisplay combo={lens_hotkey} tight />
        </button>
        <Encounters />
        <button
          type="button"
          onClick={() => set_feedback(true)}
          className="flex items-center gap-3 rounded-[14px] px-3 py-1.5 text-left transition hover:bg-surface-2 short:hidden"
        >
          <MessageCircleHeart className="size-[18px] text-fg-subtle" />
          <div className="min-w-0">
            <div className="text-[13px] font-semibold">Send feedback</div>
            <div className="truncate text-[11.5px] text-fg-muted">Bugs, ideas — we read them all</div>
          </div>
        </button>
        <div className="flex items-center gap-2 short:gap-1">
          <div className="min-w-0 flex-1">
            <LevelBlock />
          </div>
          {/* In a short window feedback waits here, beside Settings, as an icon. */}
          <button
            type="button"
            title="Send feedback"
            aria-label="Send feedback"
            onClick={() => set_feedback(true)}
            className="hidden size-9 place-items-center rounded-[12px] text-fg-muted transition hover:bg-surface-3 hover:text-fg short:grid"
          >
            <MessageCircleHeart className="size-[18px]" />
          </button>
          <Link
            to="/settings"
            title="Settings"
            aria-label="Settings"
            className="grid size-10 place-items-center rounded-[12px] text-fg-muted transition hover:bg-surface-3 hover:text-fg short:size-9"
          >
            <SettingsIcon className="size-[18px]" />
          </Link>
        </div>
      </div>
      {feedback && <FeedbackDialog onClose={() => set_feedback(false)} />}
    </aside>
  );
}
