// The Lens's chrome: the top bar (what was captured, how much of it is known, the switches), the key
// tips of the first openings and the overlay's sign-in banner.
import {
  Bookmark,
  BookmarkCheck,
  Gamepad2,
  Image as ImageIcon,
  Languages,
  MessageSquareText,
  MoreHorizontal,
  Snowflake,
  Sparkles,
  X,
} from 'lucide-react';
import {
  createContext,
  useContext,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type ReactNode,
} from 'react';
import { ATTENTION_EVENT } from '../../ai/client';
import { language_of } from '../../lib/languages';
import { copy_text } from '../../bridge/services';
import { Button, Kbd, Menu, ProgressCircle, Tip, cn, toast } from '../../ui/kit';
import { LogoMark } from '../../ui/learning';
import { track_event } from '../../engine/usage';
import type { PictureSize } from './canvas';
import { screen_comprehension } from './comprehension';
import type { LensLayout } from './layout';
import { BANNER_BOTTOM, place_strip, TIPS_BOTTOM } from './placement';
import { mark_all_known, persist_capture } from './saving';
import { is_reading, lens_store, useLens } from './state';

const stop = (e: React.MouseEvent) => e.stopPropagation();

function ToolButton(props: {
  title: string;
  keycap: string;
  active: boolean;
  onClick: () => void;
  children: ReactNode;
}) {
  return (
    <Tip
      side="bottom"
      label={
        <span>
          {props.title} <Kbd>{props.keycap}</Kbd>
        </span>
      }
    >
      <Button
        variant="ghost"
        size="icon"
        aria-label={props.title}
        aria-pressed={props.active}
        className={cn('size-9', props.active && 'bg-white/15 text-accent')}
        onClick={props.onClick}
      >
        {props.children}
      </Button>
    </Tip>
  );
}

export function LensTopBar({ layout, onClose }: { layout: LensLayout; onClose: () => void }) {
  // Slices, not the session: the picture arriving or a gloss streaming in changes the session or the
  // glosses but nothing the bar shows, and each redraw of the bar lands in the Lens's first frames.
  const open = useLens((s) => s.session !== null);
  const source = useLens((s) => s.session?.capture.source);
  const app_name = useLens((s) => s.session?.capture.app?.name);
  const reading = useLens(is_reading);
  const translating = useLens((s) => Object.values(s.glosses).some((g) => g.status === 'loading'));
  const lang = useLens((s) => s.lang);
  const status = useLens((s) => s.status);
  const mode = useLens((s) => s.mode);
  const showTranslations = useLens((s) => s.showTranslations);
  const freeze = useLens((s) => s.freeze);
  const askOpen = useLens((s) => s.askOpen);
  const bookmarked = useLens((s) => s.bookmarked);
  const c = useMemo(() => screen_comprehension(layout, status, lang), [layout, status, lang]);
  const sign_in = useContext(SignInContext);
  if (!open) return null;
  const name = app_name || (source === 'image' ? 'Image' : 'Screen');
  const language = language_of(lang);
  const phase = reading ? ' · reading…' : translating ? ' · translating…' : '';
  const pct = Math.round(c.pct * 100);
  const toggle_bookmark = () => {
    const was = lens_store.getState().bookmarked;
    lens_store.setState({ bookmarked: !was });
    void persist_capture(!was).catch(() => {});
    if (!was) toast.success('Moment bookmarked', { description: 'Find it later under Moments' });
  };
  return (
    <div
      data-testid="lens-topbar"
      className="raised absolute left-1/2 z-30 flex -translate-x-1/2 items-center gap-2 rounded-2xl bg-black/75 px-3 py-1.5 text-white backdrop-blur"
      style={{ top: `calc(1rem + ${mode === 'overlay' ? 'var(--safe-top, 0px)' : '0px'})` }}
      onMouseDown={stop}
      onClick={stop}
    >
      <LogoMark size={24} />
      <div className="max-w-[180px] min-w-0 text-xs leading-tight">
        <div className="flex items-center gap-1 truncate font-semibold" data-testid="lens-source">
          {source === 'image' ? (
            <ImageIcon className="size-3.5 shrink-0" />
          ) : (
            <Gamepad2 className="size-3.5 shrink-0" />
          )}
          <span className="truncate">{name}</span>
        </div>
        <div className="truncate text-white/70" data-testid="lens-language">
          {language.flag} {language.name}
          {phase}
        </div>
      </div>
      <div className="mx-1 h-7 w-px bg-white/20" />
      <Tip
        side="bottom"
        label={
          <span className="block text-center">
            You know ~{pct}% of this screen
            <br />
            {c.known} known · {c.learning} learning · {c.unknown} new
          </span>
        }
      >
        <div className="flex items-center gap-2" data-testid="lens-ring">
          <ProgressCircle value={c.pct} size={30} stroke={3.5}>
            <span className="text-[11px] font-semibold">{pct}</span>
          </ProgressCircle>
          <div className="text-[11px] leading-tight">
            <div className="text-learning">{c.learning} learning</div>
            <div className="text-new">{c.unknown} new</div>
          </div>
        </div>
      </Tip>
      <div className="mx-1 h-7 w-px bg-white/20" />
      <ToolButton
        title="Translate everything"
        keycap="T"
        active={showTranslations}
        onClick={() => toggle_translations(sign_in)}
      >
        <Languages className="size-4" />
      </ToolButton>
      {mode === 'overlay' && (
        <ToolButton
          title="Freeze frame"
          keycap="F"
          active={freeze}
          onClick={() => lens_store.setState({ freeze: !freeze })}
        >
          <Snowflake className="size-4" />
        </ToolButton>
      )}
      <ToolButton
        title="Ask Talvenix"
        keycap="A"
        active={askOpen}
        onClick={() => lens_store.setState({ askOpen: !askOpen })}
      >
        <MessageSquareText className="size-4" />
      </ToolButton>
      <ToolButton
        title={bookmarked ? 'Bookmarked' : 'Bookmark this moment'}
        keycap="B"
        active={bookmarked}
        onClick={toggle_bookmark}
      >
        {bookmarked ? <BookmarkCheck className="size-4 text-learning" /> : <Bookmark className="size-4" />}
      </ToolButton>
      <Menu
        trigger={
          <Button variant="ghost" size="icon" className="size-9" aria-label="More">
            <MoreHorizontal className="size-4" />
          </Button>
        }
        items={[
          {
            label: 'Mark all new words as known',
            onSelect: () =>
              void mark_all_known(layout).then(
                () => toast.success('Marked the remaining words as known'),
                () => {},
              ),
          },
          {
            label: 'Copy all text',
            onSelect: () => void copy_text(layout.blocks.map((b) => b.text).join('\n\n')).catch(() => {}),
          },
          { separator: true },
          { label: 'Close lens', shortcut: 'Esc', onSelect: onClose },
        ]}
      />
      <div className="mx-1 h-7 w-px bg-white/20" />
      <Tip
        side="bottom"
        label={
          <span>
            Close <Kbd>Esc</Kbd>
          </span>
        }
      >
        <Button variant="ghost" size="icon" className="size-9" aria-label="Close" onClick={onClose}>
          <X className="size-4" />
        </Button>
      </Tip>
    </div>
  );
}

export const TIPS_KEY = 'vorn.lensTips';

const TIPS: readonly [string, string][] = [
  ['Hover', 'peek'],
  ['Click', 'explain'],
  ['S', 'save'],
  ['Drag', 'phrase'],
  ['↑', 'sentence'],
  ['T', 'translate all'],
  ['A', 'ask'],
  ['Esc', 'back to game'],
];

/** Counts this opening and answers whether the tips may show: only on the first four. */
export function count_tips_opening(): boolean {
  let count: number;
  try {
    count = Number(localStorage.getItem(TIPS_KEY) ?? '0') || 0;
    localStorage.setItem(TIPS_KEY, String(count + 1));
  } catch {
    count = 0;
  }
  return count < 4;
}

export function dismiss_tips(): void {
  try {
    localStorage.setItem(TIPS_KEY, '99');
  } catch {
    // without storage the tips come back next time
  }
}

/** Whether the key tips are drawn now, and how they are dismissed for good. */
function useTips() {
  const [allowed, set_allowed] = useState(false);
  useEffect(() => set_allowed(count_tips_opening()), []);
  const selection = useLens((s) => s.selection);
  const has_ocr = useLens((s) => !!s.session?.ocr);
  const drawable = allowed && !selection && has_ocr;
  const [shown, set_shown] = useState(false);
  useEffect(() => {
    if (!drawable) return set_shown(false);
    const timer = setTimeout(() => set_shown(true), 600);
    return () => clearTimeout(timer);
  }, [drawable]);
  const dismiss = () => {
    dismiss_tips();
    set_allowed(false);
  };
  return { drawable, shown, dismiss };
}

/** The strip of key tips; its container places it. */
function TipsStrip({ shown, dismiss }: { shown: boolean; dismiss: () => void }) {
  return (
    <div
      data-testid="lens-tips"
      className={cn(
        'flex items-center gap-3 rounded-full bg-black/70 px-4 py-2 text-xs text-white/80 backdrop-blur transition-all duration-300',
        shown ? 'translate-y-0 opacity-100' : 'translate-y-4 opacity-0',
      )}
      onMouseDown={stop}
    >
      {TIPS.map(([key, label]) => (
        <span key={label} className="flex items-center gap-1 whitespace-nowrap">
          <Kbd>{key}</Kbd> {label}
        </span>
      ))}
      <button aria-label="Hide tips" className="rounded p-0.5 hover:bg-white/10" onClick={dismiss}>
        <X className="size-3.5" />
      </button>
    </div>
  );
}

/** The key tips at the bottom centre, 1.5 rem above the bottom edge (the embedded Lens). */
export function LensTips() {
  const tips = useTips();
  if (!tips.drawable) return null;
  return (
    <div className="absolute bottom-6 left-1/2 z-30 -translate-x-1/2">
      <TipsStrip {...tips} />
    </div>
  );
}

export const SIGN_IN_TEXT = 'Sign in to see what words mean.';

/** Opens the sign-in dialog of the window this page is in (the main window's answer to the attention). */
export function ask_sign_in_here(): void {
  window.dispatchEvent(
    new CustomEvent(ATTENTION_EVENT, { detail: { code: 'signed_out', message: SIGN_IN_TEXT, asked: true } }),
  );
}

/**
 * What a Lens does when the learner asks to sign in: the overlay hands over to the main window. Outside
 * a Lens (a word's drawer in the main window) the window's own dialog opens.
 */
export const SignInContext = createContext<() => void>(ask_sign_in_here);

/** The sign-in message and its button, where an AI answer would be. */
export function SignInNote({ className }: { className?: string }) {
  const sign_in = useContext(SignInContext);
  return (
    <div
      data-testid="lens-signin-note"
      className={cn('flex items-center gap-3 rounded-ctl bg-surface-2 px-4 py-3 text-[13.5px]', className)}
    >
      <Sparkles className="size-4 shrink-0 text-accent" />
      <span className="flex-1">{SIGN_IN_TEXT}</span>
      <Button size="sm" onClick={sign_in}>
        Sign in
      </Button>
    </div>
  );
}

/** Says why an AI action does nothing while nobody is signed in. */
export function say_sign_in(sign_in: () => void): void {
  toast.info(SIGN_IN_TEXT, { id: 'lens-signin', action: { label: 'Sign in', onClick: sign_in } });
}

/** Translations switched on, or the reason they cannot come: answers whether the switch moved. */
export function toggle_translations(sign_in: () => void): boolean {
  const { showTranslations, signedOut, glosses, lang } = lens_store.getState();
  const on = !showTranslations;
  if (on && signedOut && !Object.values(glosses).some((g) => g.data?.translation)) {
    say_sign_in(sign_in);
    return false;
  }
  lens_store.setState({ showTranslations: on });
  if (on) track_event('translate_all', { lang });
  return true;
}

/** The sign-in banner; its container places it. */
function SignInStrip() {
  const sign_in = useContext(SignInContext);
  return (
    <div
      data-testid="lens-signin"
      className="raised flex items-center gap-3 rounded-2xl bg-black/80 px-4 py-2 text-sm text-white"
      onMouseDown={stop}
    >
      <Sparkles className="size-4 text-accent" />
      <span>{SIGN_IN_TEXT}</span>
      <Button size="sm" onClick={sign_in}>
        Sign in
      </Button>
    </div>
  );
}

const STRIPS_GUESS = { w: 400, h: 52 };

/**
 * The overlay's sign-in banner and key tips at the bottom centre, the banner above the tips: at their own
 * gaps to the bottom edge (5 and 1.5 rem) when they hide no text block there, else together as low above
 * the blocks as they fit, so that neither covers text the learner came to read.
 */
export function BottomStrips({ layout, size }: { layout: LensLayout; size: PictureSize }) {
  const signed_out = useLens((s) => s.signedOut);
  const safe_top = useLens((s) => s.session?.safeTop ?? 0);
  const tips = useTips();
  const ref = useRef<HTMLDivElement>(null);
  const [strips, set_strips] = useState(STRIPS_GUESS);
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element || !element.offsetWidth) return;
    const next = { w: element.offsetWidth, h: element.offsetHeight };
    set_strips((now) => (now.w === next.w && now.h === next.h ? now : next));
  }, [signed_out, tips.drawable]);
  const blocks = useMemo(() => layout.blocks.map((b) => b.bbox), [layout]);
  if (!signed_out && !tips.drawable) return null;
  const bottom = tips.drawable ? TIPS_BOTTOM : BANNER_BOTTOM;
  const top = place_strip({ blocks, size, strip: strips, safeTop: safe_top, bottom });
  return (
    <div
      ref={ref}
      data-testid="lens-bottom-strips"
      className="absolute left-1/2 z-30 flex -translate-x-1/2 flex-col items-center gap-6"
      style={{ top }}
    >
      {signed_out && <SignInStrip />}
      {tips.drawable && <TipsStrip {...tips} />}
    </div>
  );
}
