// The root of every Lens, over the screen or inside the main window: the reading layout of the session,
// the gloss prefetch, the keyboard grammar and the background action; it picks the layout by mode.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type RefObject } from 'react';
import { ATTENTION_EVENT } from '../../ai/client';
import { speak } from '../../ai/speech';
import { listen_native } from '../../bridge/events';
import { NativeApi } from '../../bridge/native_api';
import { in_desktop_program } from '../../bridge/shell';
import { settings_now } from '../../stores/settings';
import { PictureLayer, type PictureSize } from './canvas';
import { build_lens_layout, range_text, sentence_text, word_at_selection, type LensLayout } from './layout';
import { prefetch_glosses, refresh_status } from './lookups';
import { persist_capture, save_word, set_word_status } from './saving';
import { background_outcome, move_word, select_down, select_next_block, select_up } from './selection';
import { is_reading, lens_store, useLens, type LensViewState } from './state';
import { WordPopover } from './WordPopover';
import { AskPanel } from './AskPanel';
import { SentencePanel } from './SentencePanel';
import { BottomStrips, LensTips, LensTopBar, SignInContext, ask_sign_in_here, toggle_translations } from './LensChrome';
import { OcrNotice } from './OcrNotice';
import { tab_in_lens } from './lens_focus';
import { copy_text } from '../../bridge/services';
import { toast } from '../../ui/kit';
import './lens.css';

export interface LensLayoutProps {
  layout: LensLayout;
  onBackground: () => void;
  onClose: () => void;
}

/** The size of an element's box, kept current by a resize observer. */
function useClientSize(ref: RefObject<HTMLElement | null>, initial: PictureSize): PictureSize {
  const [size, set_size] = useState(initial);
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element) return;
    const measure = () => {
      // An element not drawn (display: none) has no size of its own: it keeps the one it had.
      if (element.getClientRects().length === 0) return;
      const next = { w: element.clientWidth, h: element.clientHeight };
      set_size((now) => (now.w === next.w && now.h === next.h ? now : next));
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, [ref]);
  return size;
}

// After the word panel, both layouts take the sentence panel, the Ask panel, the top bar and the OCR
// notice; then the overlay its sign-in banner and key tips (placed together), the embedded Lens its tips.

/** The top bar and the OCR notice, in both layouts. */
function LensChrome({ layout, onClose }: LensLayoutProps) {
  const lang = useLens((s) => s.lang);
  const mode = useLens((s) => s.mode);
  return (
    <>
      <LensTopBar layout={layout} onClose={onClose} />
      <div
        className="absolute left-1/2 z-30 -translate-x-1/2"
        style={{
          top: `calc(5rem + ${mode === 'overlay' ? 'var(--safe-top, 0px)' : '0px'})`,
          width: 'min(460px, calc(100vw - 2rem))',
        }}
      >
        <OcrNotice lang={lang} tone="lens" />
      </div>
    </>
  );
}

/**
 * How long, in the desktop program, the overlay waits before it draws a Lens whose text is still being
 * read. Without a GPU every frame it draws is a full-screen pass on the CPU: a short read's words come
 * first, and the Lens is drawn once, with them, instead of a sign of reading shown only for a moment.
 */
export const READING_SIGN_DELAY_MS = 300;

/** Whether the overlay holds back the Lens it has just opened: a read not yet past the delay, in the desktop program. */
function useHeldBack(): boolean {
  const id = useLens((s) => s.session?.capture.id ?? null);
  const held = useLens(is_reading) && in_desktop_program();
  // The Lens the delay has run out for; a new one waits again.
  const [late, set_late] = useState<string | null>(null);
  useEffect(() => {
    if (!held || !id) return;
    const timer = setTimeout(() => set_late(id), READING_SIGN_DELAY_MS);
    return () => clearTimeout(timer);
  }, [held, id]);
  return held && late !== id;
}

export function OverlayLayout({ layout, onBackground, onClose }: LensLayoutProps) {
  const ref = useRef<HTMLDivElement>(null);
  const size = useClientSize(ref, { w: window.innerWidth, h: window.innerHeight });
  const safeTop = useLens((s) => s.session?.safeTop ?? 0);
  const see_through = useLens((s) => !s.freeze || s.shellPicture);
  // Held back, it is not drawn at all (hidden, it would still cost a frame); its keys work meanwhile.
  const held = useHeldBack();
  return (
    <div
      ref={ref}
      data-testid="lens-overlay"
      data-lens-root
      data-see-through={see_through || undefined}
      className="fixed inset-0 select-none overflow-hidden"
      style={{ ['--safe-top' as string]: `${safeTop}px`, display: held ? 'none' : undefined }}
    >
      <PictureLayer layout={layout} size={size} onBackground={onBackground} held={held} />
      <WordPopover layout={layout} size={size} />
      <SentencePanel layout={layout} />
      <AskPanel />
      <LensChrome layout={layout} onBackground={onBackground} onClose={onClose} />
      <BottomStrips layout={layout} size={size} />
    </div>
  );
}

export interface Letterbox {
  left: number;
  top: number;
  w: number;
  h: number;
}

/** The largest picture of the capture's proportions (16:9 without one) centred in the frame. */
export function letterbox(
  frame: PictureSize,
  capture: { width: number; height: number } | null | undefined,
): Letterbox {
  const aspect = capture ? capture.width / Math.max(1, capture.height) : 16 / 9;
  const w = Math.max(0, Math.min(frame.w, frame.h * aspect));
  const h = w / aspect;
  return { left: (frame.w - w) / 2, top: (frame.h - h) / 2, w, h };
}

export function EmbeddedLayout({ layout, onBackground, onClose }: LensLayoutProps) {
  const frame_ref = useRef<HTMLDivElement>(null);
  const picture_ref = useRef<HTMLDivElement>(null);
  const frame = useClientSize(frame_ref, { w: 0, h: 0 });
  const capture = useLens((s) => s.session?.capture);
  const box = letterbox(frame, capture);
  const [offset, set_offset] = useState({ x: 0, y: 0 });
  useLayoutEffect(() => {
    const r = picture_ref.current?.getBoundingClientRect();
    if (r) set_offset((now) => (now.x === r.left && now.y === r.top ? now : { x: r.left, y: r.top }));
  }, [box.left, box.top, box.w, box.h]);
  const size = useMemo(() => ({ w: box.w, h: box.h }), [box.w, box.h]);
  const on_own = (e: React.MouseEvent) => {
    if (e.target === e.currentTarget && e.button === 0) onBackground();
  };
  const root_ref = useRef<HTMLDivElement>(null);
  // Focus comes into the Lens as it opens, off the page behind it (the main window gives it back).
  useEffect(() => {
    root_ref.current?.focus({ preventScroll: true });
  }, []);
  return (
    <div
      ref={root_ref}
      data-testid="lens-embedded"
      data-lens-root
      role="dialog"
      aria-modal="true"
      aria-label="Lens"
      tabIndex={-1}
      className="fixed inset-0 z-40 select-none outline-none"
      style={{ background: 'rgba(5,6,10,0.96)' }}
      onMouseDown={on_own}
    >
      <div ref={frame_ref} className="absolute bottom-6 left-6 right-6 top-20" onMouseDown={on_own}>
        <div
          ref={picture_ref}
          className="absolute overflow-hidden rounded-2xl"
          style={{ left: box.left, top: box.top, width: box.w, height: box.h }}
        >
          {box.w > 0 && <PictureLayer layout={layout} size={size} onBackground={onBackground} />}
        </div>
      </div>
      {box.w > 0 && <WordPopover layout={layout} size={size} offset={offset} />}
      <SentencePanel layout={layout} />
      <AskPanel />
      <LensChrome layout={layout} onBackground={onBackground} onClose={onClose} />
      <LensTips />
    </div>
  );
}

/** The embedded Lens's root, while one is drawn. */
const embedded_root = () => document.querySelector<HTMLElement>('[data-testid="lens-embedded"]');

/**
 * A dialog or menu drawn over the Lens (the main window's sign-in, the More menu) owns the keys pressed in
 * it: Escape there closes it alone, the arrows move through it.
 */
function in_other_layer(target: EventTarget | null): boolean {
  return (
    target instanceof Element &&
    !!target.closest('[role="dialog"], [role="alertdialog"], [role="menu"]') &&
    !target.closest('[data-lens-root]')
  );
}

function editable(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement || target.isContentEditable;
}

/** Copies to the clipboard, through the shell where the page's own clipboard refuses; failures pass silently. */
function copy(text: string): void {
  if (text) void copy_text(text).catch(() => {});
}

/** A control that Enter and Space press: the key is the control's, not the Lens's. The canvas's words are the Lens's own. */
function pressable(target: EventTarget | null): boolean {
  if (!(target instanceof Element) || target.closest('[data-word]')) return false;
  return (
    target.closest(
      'button, a[href], select, summary, [role="button"], [role="tab"], [role="menuitem"], [role="checkbox"], [role="radio"], [role="switch"]',
    ) !== null
  );
}

const SUPPRESSED = new Set(['Escape', 'ArrowRight', 'ArrowLeft', 'ArrowUp', 'ArrowDown', 'Tab', ' ', 'a', '/']);

/** One key press on the Lens. Answers whether it was the Lens's. */
export function handle_lens_key(
  e: KeyboardEvent,
  layout: LensLayout,
  close: () => void,
  sign_in: () => void = () => {},
): boolean {
  if ((e.key === 'Enter' || e.key === ' ') && pressable(e.target)) return false;
  const state: LensViewState = lens_store.getState();
  const { selection, lang } = state;
  const set_selection = (next: typeof selection) => lens_store.setState({ selection: next });
  const word = word_at_selection(layout, selection);
  const block = selection && selection.kind !== 'word' ? layout.blocks[selection.block] : undefined;

  switch (e.key) {
    case 'Escape': {
      const outcome = background_outcome(state, true);
      if (outcome === 'close_ask') lens_store.setState({ askOpen: false });
      else if (outcome === 'back') state.back();
      else close();
      return true;
    }
    case 'ArrowRight':
    case 'ArrowLeft':
      set_selection(move_word(layout, selection, e.key === 'ArrowRight' ? 1 : -1, e.shiftKey));
      return true;
    case 'ArrowUp':
      set_selection(select_up(layout, selection));
      return true;
    case 'ArrowDown':
      set_selection(select_down(layout, selection));
      return true;
    case 'Tab':
      set_selection(select_next_block(layout, selection, e.shiftKey));
      return true;
    case ' ': {
      const text = word
        ? word.text
        : selection?.kind === 'sentence' && block
          ? sentence_text(block, selection.sentence)
          : selection?.kind === 'range' && block
            ? range_text(block, selection.start, selection.end)
            : (block?.text ?? '');
      if (text) speak(text, lang);
      return true;
    }
  }

  if (e.metaKey || e.ctrlKey || e.altKey) return false;
  const key = e.key === 'Enter' ? 's' : e.key.toLowerCase();
  switch (key) {
    case 't':
      toggle_translations(sign_in);
      return true;
    case 'f':
      if (state.mode !== 'overlay') return false;
      lens_store.setState({ freeze: !state.freeze });
      return true;
    case 'a':
    case '/':
      lens_store.setState({ askOpen: true });
      return true;
    case 'b': {
      const bookmarked = !state.bookmarked;
      lens_store.setState({ bookmarked });
      void persist_capture(bookmarked).catch(() => {});
      return true;
    }
    case 's':
      if (!word) return false;
      save_word(layout, word).then(
        () => toast.success(`Saved “${word.token?.l || word.text}”`),
        () => {},
      );
      return true;
    case 'l':
    case 'k':
    case 'i':
      if (!word) return false;
      void set_word_status(layout, word, key === 'l' ? 'learning' : key === 'k' ? 'known' : 'ignored').catch(() => {});
      return true;
    case 'c':
      copy(
        word
          ? word.text
          : selection?.kind === 'range' && block
            ? range_text(block, selection.start, selection.end)
            : block
              ? block.text
              : layout.blocks.map((b) => b.text).join('\n'),
      );
      return true;
  }
  return false;
}

export interface LensViewProps {
  /** Closes the Lens; called only while it is not already closing. */
  onClose: () => void;
}

/** The Lens for the store's session. */
export function LensView({ onClose }: LensViewProps) {
  // Slices, not the session: its picture arriving changes the session but nothing drawn here.
  const open = useLens((s) => s.session !== null);
  const ocr = useLens((s) => s.session?.ocr);
  const capture_id = useLens((s) => s.session?.capture.id);
  const lang = useLens((s) => s.lang);
  const tokens = useLens((s) => s.tokens);
  const splits = useLens((s) => s.sentenceSplits);
  const mode = useLens((s) => s.mode);
  const layout = useMemo(() => build_lens_layout(ocr, lang, tokens, splits), [ocr, lang, tokens, splits]);
  const latest = useRef(layout);
  latest.current = layout;

  const close = useCallback(() => {
    if (!lens_store.getState().closing) onClose();
  }, [onClose]);

  useEffect(() => {
    if (ocr && settings_now().lens.prefetch) void prefetch_glosses(latest.current);
  }, [ocr]);

  useEffect(() => {
    if (capture_id) void refresh_status().catch(() => {});
  }, [capture_id]);

  const background = useCallback(() => {
    const state = lens_store.getState();
    const outcome = background_outcome(state, state.mode === 'overlay');
    if (outcome === 'close_ask') lens_store.setState({ askOpen: false });
    else if (outcome === 'back') state.back();
    else if (outcome === 'close') close();
  }, [close]);

  // Overlay: the main window takes over. Embedded: the main window's sign-in dialog opens over the Lens.
  const sign_in = useCallback(() => {
    if (lens_store.getState().mode === 'overlay') {
      close();
      void NativeApi.showMain().catch(() => {});
    } else {
      ask_sign_in_here();
    }
  }, [close]);

  // A refused request marks the Lens signed out; a sign-in (or out) anywhere lets it ask again.
  useEffect(() => {
    const on_attention = (e: Event) => {
      if ((e as CustomEvent<{ code?: string }>).detail?.code === 'signed_out') lens_store.setState({ signedOut: true });
    };
    window.addEventListener(ATTENTION_EVENT, on_attention);
    const stop = listen_native('accountChanged', () => lens_store.setState({ signedOut: false }));
    return () => {
      window.removeEventListener(ATTENTION_EVENT, on_attention);
      stop();
    };
  }, []);

  useEffect(() => {
    const on_key = (e: KeyboardEvent) => {
      if (in_other_layer(e.target)) return;
      const root = embedded_root();
      if (root && e.key === 'Tab' && tab_in_lens(root, e.target, e.shiftKey, latest.current)) {
        e.preventDefault();
        return;
      }
      if (editable(e.target)) return;
      if (!handle_lens_key(e, latest.current, close, sign_in)) return;
      if (SUPPRESSED.has(e.key.length === 1 ? e.key.toLowerCase() : e.key)) e.preventDefault();
    };
    window.addEventListener('keydown', on_key);
    return () => window.removeEventListener('keydown', on_key);
  }, [close, sign_in]);

  if (!open) return null;
  const Layout = mode === 'embedded' ? EmbeddedLayout : OverlayLayout;
  return (
    <SignInContext.Provider value={sign_in}>
      <Layout layout={layout} onBackground={background} onClose={close} />
    </SignInContext.Provider>
  );
}
