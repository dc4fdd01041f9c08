// What the learner sees over the game: the captured picture dimmed around its framed text blocks, a
// button over every word with its status mark and reading, the hover tip, translation cards and the
// selection. Also the mouse grammar on words: click, Shift-click, drag and hover.
import {
  memo,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type MouseEvent as ReactMouseEvent,
  type Ref,
} from 'react';
import { in_desktop_program } from '../../bridge/shell';
import { uses_ideographs } from '../../lib/languages';
import { after_frame_shown } from '../../lib/pacing';
import type { Box } from '../../bridge/native_types';
import { useSettings } from '../../stores/settings';
import { status_of, word_at_selection, type LensLayout, type LensLine, type LensWord } from './layout';
import { click_word, select_range } from './selection';
import { is_reading, lens_store, useLens, type Selection } from './state';
import { WordButtons, word_button_of, type Mark, type Rect, type WordLook } from './word_buttons';

export interface PictureSize {
  w: number;
  h: number;
}

/** The dim's colour, #05060a, as CSS's rgba() takes it. */
const DIM_RGB = '5, 6, 10';
const DIM_COLOUR = `rgb(${DIM_RGB})`;
const FRAME_PAD = 8;
const IDEOGRAPH = /[\u3400-\u4DBF\u4E00-\u9FFF\uF900-\uFAFF]/u;

/** A normalised box in pixels of the picture, padded on every side. */
export function box_px([x, y, w, h]: Box, size: PictureSize, pad = 0): Rect {
  return { left: x * size.w - pad, top: y * size.h - pad, width: w * size.w + 2 * pad, height: h * size.h + 2 * pad };
}

/**
 * Pixels free above each line: from its top up to the lowest bottom among the lines that overlap it
 * horizontally and end no more than 0.3 of its height below its top; the picture's top when none do.
 */
export function room_above(lines: readonly LensLine[], height: number): number[] {
  return lines.map((line) => {
    const [x, y, w, h] = line.bbox;
    const top = y * height;
    let lowest = 0;
    for (const other of lines) {
      if (other === line) continue;
      const [ox, oy, ow, oh] = other.bbox;
      if (Math.min(x + w, ox + ow) - Math.max(x, ox) <= 0) continue;
      const bottom = (oy + oh) * height;
      if (bottom <= top + 0.3 * h * height) lowest = Math.max(lowest, bottom);
    }
    return top - lowest;
  });
}

/** The reading shown for a word: the token's when it differs and, in Japanese, the word has a kanji. */
export function reading_for(word: Pick<LensWord, 'text' | 'token'>, lang: string): string | undefined {
  const r = word.token?.r;
  if (!uses_ideographs(lang) || !r || r === word.text) return undefined;
  if (lang.split('-')[0] === 'ja' && !IDEOGRAPH.test(word.text)) return undefined;
  return r;
}

export function reading_font_px(box_height_px: number): number {
  return Math.min(18, Math.max(9, 0.42 * box_height_px));
}

/** Where a block's translation card goes: below the block, or upward from it near the picture's bottom. */
export function card_place(
  bbox: Box,
  first_line: Box | undefined,
  size: PictureSize,
): { left: number; width: number; top?: number; bottom?: number } {
  const block = box_px(bbox, size);
  const left = block.left - 8;
  const width = Math.min(Math.max(block.width + 16, 220), size.w - left - 12);
  const block_bottom = block.top + block.height;
  if (block_bottom < 0.86 * size.h) return { left, width, top: block_bottom + 12 };
  const line_h = (first_line ?? bbox)[3] * size.h;
  return { left, width, bottom: size.h - block.top + 12 + Math.min(18, 0.45 * line_h) };
}

// ---- Mouse grammar ----

/** One drag per page: the word pressed and whether the pointer moved onto another word since. */
const drag: { anchor: LensWord | null; moved: boolean } = { anchor: null, moved: false };
/** Set for one tick after a drag ended, so that the click ending it selects nothing. */
let swallow_click = false;

function end_drag(): void {
  if (drag.anchor && drag.moved) {
    swallow_click = true;
    setTimeout(() => (swallow_click = false), 0);
  }
  drag.anchor = null;
  drag.moved = false;
}

function on_word_down(word: LensWord, e: ReactMouseEvent): void {
  e.stopPropagation();
  if (e.button === 0 && !e.shiftKey) {
    drag.anchor = word;
    drag.moved = false;
  }
}

function on_word_enter(word: LensWord, e: ReactMouseEvent): void {
  lens_store.setState({ hover: word.key });
  const anchor = drag.anchor;
  if (!anchor || (e.buttons & 1) === 0 || word.block !== anchor.block) return;
  if (word.key !== anchor.key) drag.moved = true;
  if (drag.moved) lens_store.setState({ selection: select_range(anchor, word) });
}

function on_word_leave(word: LensWord): void {
  if (lens_store.getState().hover === word.key) lens_store.setState({ hover: null });
}

/** The layout the word buttons were last drawn for; a button kept across a re-layout reads it here. */
let drawn_layout: LensLayout | null = null;

function on_word_click(word: LensWord, e: ReactMouseEvent): void {
  e.stopPropagation();
  if (swallow_click || !drawn_layout) return;
  const { selection, parent } = lens_store.getState();
  lens_store.setState(click_word(drawn_layout, { selection, parent }, word, e.shiftKey));
}

// ---- Layers ----

/**
 * Timer ticks every `period` ms while `on`: 0 at the start, then 1, 2… up to `last`, where it stays.
 * Without a GPU every frame the overlay draws is a full-screen pass on the CPU: a motion stepped by a
 * page timer draws a handful of frames where a CSS animation draws one per display refresh.
 */
function useTicks(on: boolean, period: number, last = Infinity): number {
  const [ticks, set_ticks] = useState(0);
  useEffect(() => {
    if (!on) return;
    set_ticks(0);
    const timer = setInterval(
      () =>
        set_ticks((t) => {
          if (t + 1 >= last) clearInterval(timer);
          return Math.min(t + 1, last);
        }),
      period,
    );
    return () => clearInterval(timer);
  }, [on, period, last]);
  return on ? ticks : 0;
}

export const FADE_MS = 200;
export const FADE_STEPS = 3;
// Timers count whole milliseconds.
export const FADE_STEP_MS = Math.round(FADE_MS / FADE_STEPS);

/**
 * A picture filling its layer, neither draggable nor clickable: invisible until loaded, then fading in
 * over `FADE_MS` in a few steps, the first as soon as it is loaded. While it waits and fades it has a
 * compositing layer of its own (see `.lens-picture-waiting`), so each step only blends that layer.
 * Without `fade` it is drawn fully once loaded, and is done when a fade would have ended. It counts as
 * shown once a frame drawn after that has reached the window.
 */
export function FadingPicture({
  url,
  loaded,
  fade = true,
  onLoad,
  onShown,
  ref,
}: {
  url: string;
  loaded: boolean;
  fade?: boolean;
  onLoad?: () => void;
  /** The fade has ended and the picture, drawn fully, is in the window. */
  onShown?: () => void;
  ref?: Ref<HTMLImageElement>;
}) {
  const steps = fade ? FADE_STEPS : 1;
  const step = useTicks(loaded, fade ? FADE_STEP_MS : FADE_MS, steps);
  const done = loaded && step >= steps;
  const shown = useRef(onShown);
  shown.current = onShown;
  // Counted as shown once a frame with it has reached the window, not when the page has set it: the
  // shell's copy beneath goes then, and a page still busy with its first frames would leave a hole.
  useEffect(() => {
    if (done) return after_frame_shown(() => shown.current?.());
  }, [done]);
  const fading = !loaded || (fade && !done);
  return (
    <img
      ref={ref}
      src={url}
      alt=""
      draggable={false}
      onLoad={onLoad}
      className={'pointer-events-none absolute inset-0 size-full select-none' + (fading ? ' lens-picture-waiting' : '')}
      style={fading ? { opacity: loaded ? (step + 1) / steps : 0 } : undefined}
    />
  );
}

/**
 * The captured picture. It is decoded before it fades in: the frames of the fade then only draw it,
 * instead of the first one stalling on a full-screen decode. A picture that cannot be decoded is shown
 * as the browser can. None while the shell shows it beneath the page.
 */
function Picture() {
  const url = useLens((s) => s.imageUrl);
  const shown = useLens((s) => (s.mode === 'embedded' || s.freeze) && !s.shellPicture);
  // Over the screen in the desktop program, where the page draws its own only once the shell has let its
  // copy go (the Lens frozen again), a fade's frames would each be a full-screen pass without a GPU.
  const fade = !useLens((s) => s.mode === 'overlay') || !in_desktop_program();
  const ref = useRef<HTMLImageElement>(null);
  const [decoded, set_decoded] = useState<string | undefined>();
  // A layout effect: the decode starts with the load, not a frame later.
  useLayoutEffect(() => {
    const image = ref.current;
    if (!image || !url) return;
    let live = true;
    const done = () => {
      if (live) set_decoded(url);
    };
    image.decode().then(done, done);
    return () => {
      live = false;
    };
  }, [url, shown]);
  if (!url || !shown) return null;
  // Keyed by the url: another picture is a new element, invisible again until decoded.
  return (
    <FadingPicture
      key={url}
      ref={ref}
      url={url}
      loaded={decoded === url}
      fade={fade}
      onShown={() => lens_store.getState().imageUrl === url && lens_store.setState({ pictureShown: true })}
    />
  );
}

// The dim and the picture fill their layer by CSS, not by the measured size: the overlay is opened
// while its window is still tiny and grows a moment later, and its first frame at the screen's size
// comes before the measured size reaches React.

/** The vignette over the dim: clear out to 60% of the way from the centre, 0.35 at the edge. */
const VIGNETTE_STOPS = [
  { offset: 60, opacity: 0 },
  { offset: 100, opacity: 0.35 },
] as const;
const VIGNETTE = `radial-gradient(75% 75% at 50% 50%, ${VIGNETTE_STOPS.map((s) => `rgba(${DIM_RGB}, ${s.opacity}) ${s.offset}%`).join(', ')})`;
/** The dim while the text is read, of the dim the player set. */
const READING_DIM = 0.6;

export const Spotlight = memo(function Spotlight({
  layout,
  size,
  pending,
  held = false,
}: {
  layout: LensLayout;
  size: PictureSize;
  pending: boolean;
  /** The Lens is not drawn yet: its reading dim, if any, is not on the screen. */
  held?: boolean;
}) {
  const dim = useSettings((m) => m.s.lens.dim);
  const reading_dim = dim * READING_DIM;
  const opacity = pending ? reading_dim : dim;
  // Whether this Lens was seen reading: its cut dim then deepens from the reading one. One first drawn
  // with its text is cut at the full dim at once, without the frames of a change nobody saw begin.
  const seen_reading = pending && !held;
  const [was_seen_reading, set_was_seen_reading] = useState(seen_reading);
  if (seen_reading && !was_seen_reading) set_was_seen_reading(true);
  // Without blocks there is nothing to cut out: the dim is a plain box of the page. Drawn as the SVG it
  // cost the overlay's web process about half as much main-thread time again in each Lens's first
  // frame, the one drawn while the text is read.
  if (layout.blocks.length === 0)
    return (
      <div
        data-testid="lens-dim"
        aria-hidden
        className="pointer-events-none absolute inset-0"
        style={{
          backgroundColor: `rgba(${DIM_RGB}, ${opacity})`,
          backgroundImage: VIGNETTE,
          transition: 'background-color 300ms',
        }}
      />
    );
  return (
    <svg className="pointer-events-none absolute inset-0 size-full" aria-hidden data-testid="lens-dim">
      <defs>
        <mask id="lens-spot">
          <rect width="100%" height="100%" fill="white" />
          {layout.blocks.map((b) => {
            const r = box_px(b.bbox, size, FRAME_PAD);
            return <rect key={b.index} x={r.left} y={r.top} width={r.width} height={r.height} rx={10} fill="black" />;
          })}
        </mask>
        <radialGradient id="lens-vignette" cx="50%" cy="50%" r="75%">
          {VIGNETTE_STOPS.map((s) => (
            <stop key={s.offset} offset={`${s.offset}%`} stopColor={DIM_COLOUR} stopOpacity={s.opacity} />
          ))}
        </radialGradient>
      </defs>
      <g mask="url(#lens-spot)">
        <rect
          width="100%"
          height="100%"
          fill={DIM_COLOUR}
          className={was_seen_reading ? 'lens-dim-deepen' : undefined}
          style={{ opacity, transition: 'opacity 300ms', ['--lens-dim-from' as string]: reading_dim }}
        />
        <rect width="100%" height="100%" fill="url(#lens-vignette)" />
      </g>
    </svg>
  );
});

// Without a GPU every frame of the overlay is a full-screen pass on the CPU (about a tenth of a core's
// second each, however small the change), so the band does not glide: its bright edge steps down the
// picture three times a cycle, always in sight, and the overlay draws two frames a second while the
// text is read.
export const SWEEP_CYCLE_MS = 1400;
export const SWEEP_STEPS = 3;
// Timers count whole milliseconds.
export const SWEEP_STEP_MS = Math.round(SWEEP_CYCLE_MS / SWEEP_STEPS);

/** The sweep band at its step: its lower edge a third of the way down at the first, at the bottom at the last. */
export function ScanSweep() {
  const step = useTicks(true, SWEEP_STEP_MS) % SWEEP_STEPS;
  const along = (step + 1) / SWEEP_STEPS;
  return (
    <div
      className="lens-sweep"
      data-testid="lens-sweep"
      style={{ transform: `translateY(calc(${along} * var(--lens-h, 100vh) - 10rem))` }}
    />
  );
}

function selected_block(selection: Selection | null): number | undefined {
  return selection && selection.kind !== 'word' ? selection.block : undefined;
}

const Frames = memo(function Frames({ layout, size }: { layout: LensLayout; size: PictureSize }) {
  const active = useLens((s) => selected_block(s.selection));
  const loading = useLens((s) =>
    Object.keys(s.glosses)
      .filter((k) => s.glosses[Number(k)]?.status === 'loading')
      .join(','),
  );
  const loading_set = useMemo(() => new Set(loading.split(',')), [loading]);
  return (
    <>
      {layout.blocks.map((b) => {
        const r = box_px(b.bbox, size, FRAME_PAD);
        const on = active === b.index;
        return (
          <div
            key={b.index}
            data-block={b.index}
            className="pointer-events-none absolute rounded-[10px]"
            style={{
              ...r,
              border: on ? '2px solid var(--accent)' : '1px solid rgba(255,255,255,0.28)',
              boxShadow: on
                ? '0 0 0 3px var(--ring), 0 0 24px -2px var(--ring)'
                : '0 0 18px -6px rgba(255,255,255,0.35)',
            }}
          >
            {loading_set.has(String(b.index)) && <div className="lens-loading-edge" />}
          </div>
        );
      })}
    </>
  );
});

function RangeHighlight({ layout, size }: { layout: LensLayout; size: PictureSize }) {
  const range = useLens((s) => (s.selection?.kind === 'range' ? s.selection : null));
  if (!range) return null;
  const by_line = new Map<number, Box[]>();
  for (const w of layout.words) {
    if (w.block !== range.block || w.bStart < range.start || w.bEnd > range.end) continue;
    by_line.set(w.line, [...(by_line.get(w.line) ?? []), w.box]);
  }
  return (
    <>
      {[...by_line].map(([line, boxes]) => {
        const [x0, y0, x1, y1] = boxes.reduce(
          (a, [x, y, w, h]) => [Math.min(a[0], x), Math.min(a[1], y), Math.max(a[2], x + w), Math.max(a[3], y + h)],
          [Infinity, Infinity, -Infinity, -Infinity],
        );
        const pad = Math.max(2, 0.08 * (y1 - y0) * size.h);
        const r = box_px([x0, y0, x1 - x0, y1 - y0], size, pad);
        return (
          <div
            key={line}
            data-range-line={line}
            className="pointer-events-none absolute rounded-[8px]"
            style={{
              ...r,
              background: 'color-mix(in srgb, var(--accent) 26%, transparent)',
              outline: '2px solid var(--accent)',
            }}
          />
        );
      })}
    </>
  );
}

function mark_of(
  word: LensWord,
  status: ReadonlyMap<string, { status: string }>,
  lang: string,
  highlightNew: boolean,
): Mark {
  const entry = status_of(word, status as never, lang);
  if (entry?.status === 'learning') return 'learning';
  if (!highlightNew) return null;
  if (!entry) return 'new';
  return entry.status === 'known' ? 'known' : null;
}

interface Placed {
  w: LensWord;
  rect: Rect;
  px: number;
  reading: string | undefined;
}

export const WordLayer = memo(function WordLayer({ layout, size }: { layout: LensLayout; size: PictureSize }) {
  const selection = useLens((s) => s.selection);
  const status = useLens((s) => s.status);
  const lang = useLens((s) => s.lang);
  const readings_on = useSettings((m) => m.s.lens.readings);
  const highlightNew = useSettings((m) => m.s.lens.highlightNew);
  // Boxes and readings change only with the layout and the picture size, not with the selection. A
  // re-layout keeps the word objects of the blocks it did not touch: their places are kept too, so
  // their buttons are left as they are.
  const room = useMemo(() => room_above(layout.lines, size.h), [layout.lines, size.h]);
  // eslint-disable-next-line react-hooks/exhaustive-deps -- a new map whenever any of what places a word changes
  const places = useMemo(() => new WeakMap<LensWord, Placed>(), [room, size, lang, readings_on]);
  const placed = useMemo(
    () =>
      layout.words
        .filter((w) => w.isWord)
        .map((w) => {
          let p = places.get(w);
          if (!p) {
            const rect = box_px(w.box, size, Math.max(1.5, 0.08 * w.box[3] * size.h));
            const reading = reading_for(w, lang);
            const px = reading_font_px(w.box[3] * size.h);
            p = { w, rect, px, reading: reading && readings_on && room[w.line] >= 1.15 * px ? reading : undefined };
            places.set(w, p);
          }
          return p;
        }),
    [layout, places, room, size, lang, readings_on],
  );

  const selected_key = word_at_selection(layout, selection)?.key;
  const looks = useMemo(
    () =>
      placed.map(({ w, rect, px, reading }): WordLook => ({
        key: w.key,
        text: w.text,
        rect,
        selected: w.key === selected_key,
        inRange:
          selection?.kind === 'range' &&
          w.block === selection.block &&
          w.bStart >= selection.start &&
          w.bEnd <= selection.end,
        inSentence: selection?.kind === 'sentence' && w.block === selection.block && w.sentence === selection.sentence,
        mark: mark_of(w, status, lang, highlightNew),
        reading,
        readingPx: px,
      })),
    [placed, selected_key, selection, status, lang, highlightNew],
  );
  const words = useMemo(() => new Map(placed.map(({ w }) => [w.key, w])), [placed]);
  const host = useRef<HTMLDivElement>(null);
  const buttons = useRef<WordButtons | null>(null);
  // Drawn as React commits, so the buttons are there before the next frame.
  useLayoutEffect(() => {
    buttons.current ??= new WordButtons(host.current!);
    buttons.current.draw(looks);
  }, [looks]);
  drawn_layout = layout;

  const word_of = (target: EventTarget | null) => {
    const key = word_button_of(target)?.dataset.word;
    return key === undefined ? undefined : words.get(key);
  };
  // The buttons' mouse events, handled here for all of them. Entering and leaving a word are the
  // pointer crossing its button's edge, not moving between the button and its mark.
  const crossed = (e: ReactMouseEvent) => {
    const button = word_button_of(e.target);
    return button && !(e.relatedTarget instanceof Node && button.contains(e.relatedTarget))
      ? word_of(button)
      : undefined;
  };
  return (
    <div
      ref={host}
      // A box of its own, not display: contents: WebKit finds where each new button goes in its render
      // tree by walking the siblings of such a parent, which for a thousand buttons took longer than
      // styling them.
      className="pointer-events-none absolute inset-0"
      onMouseDown={(e) => {
        const word = word_of(e.target);
        if (word) on_word_down(word, e);
      }}
      onClick={(e) => {
        const word = word_of(e.target);
        if (word) on_word_click(word, e);
      }}
      onMouseOver={(e) => {
        const word = crossed(e);
        if (word) on_word_enter(word, e);
      }}
      onMouseOut={(e) => {
        const word = crossed(e);
        if (word) on_word_leave(word);
      }}
    />
  );
});

function HoverTip({ layout, size }: { layout: LensLayout; size: PictureSize }) {
  const hover = useLens((s) => s.hover);
  const selection = useLens((s) => s.selection);
  const lang = useLens((s) => s.lang);
  const readings_on = useSettings((m) => m.s.lens.readings);
  const room = useMemo(() => room_above(layout.lines, size.h), [layout.lines, size.h]);
  const word = hover ? layout.words.find((w) => w.key === hover) : undefined;
  if (!word) return null;
  if (word_at_selection(layout, selection)?.key === word.key) return null;
  if (
    selection?.kind === 'range' &&
    word.block === selection.block &&
    word.bStart >= selection.start &&
    word.bEnd <= selection.end
  )
    return null;
  const reading = reading_for(word, lang);
  const px = reading_font_px(word.box[3] * size.h);
  const tip_reading = reading && !(readings_on && room[word.line] >= 1.15 * px) ? reading : undefined;
  const gloss = word.token?.g;
  if (!gloss && !tip_reading) return null;
  const r = box_px(word.box, size);
  return (
    <div
      role="tooltip"
      data-testid="lens-hover-tip"
      className="lens-fade pointer-events-none absolute z-10 max-w-[320px] rounded-[10px] border border-white/10 px-2.5 py-1.5 text-[12.5px] font-bold text-white shadow-lg"
      style={{
        left: r.left + r.width / 2,
        top: r.top + r.height + 6,
        transform: 'translateX(-50%)',
        background: 'rgba(10,12,20,0.92)',
      }}
    >
      {tip_reading && (
        <span lang={lang} className="text-accent-2">
          {tip_reading}
        </span>
      )}
      {tip_reading && gloss && <span className="px-1.5 opacity-60">·</span>}
      {gloss && <span>{gloss}</span>}
    </div>
  );
}

function TranslationCards({ layout, size }: { layout: LensLayout; size: PictureSize }) {
  const shown = useLens((s) => s.showTranslations);
  const glosses = useLens((s) => s.glosses);
  if (!shown) return null;
  return (
    <>
      {layout.blocks.map((b) => {
        const translation = glosses[b.index]?.data?.translation;
        if (typeof translation !== 'string' || !translation) return null;
        const place = card_place(b.bbox, b.lines[0]?.bbox, size);
        return (
          <div
            key={b.index}
            data-card={b.index}
            className="lens-fade pointer-events-none absolute z-[4] rounded-[12px] border border-white/10 px-3 py-2 text-[14px] leading-snug text-white shadow-xl backdrop-blur-sm"
            style={{ ...place, background: 'rgba(12,14,22,0.86)' }}
          >
            {translation}
          </div>
        );
      })}
    </>
  );
}

function Messages({ layout }: { layout: LensLayout }) {
  const error = useLens((s) => s.session?.ocrError ?? null);
  const empty = useLens((s) => !!s.session?.ocr) && layout.lines.length === 0;
  const text = error ?? (empty ? 'No text found on this screen' : null);
  if (!text) return null;
  return (
    <div className="pointer-events-none absolute inset-0 grid place-items-center">
      <p
        role={error ? 'alert' : 'status'}
        className={
          'rounded-card px-5 py-3 text-[15px] font-semibold shadow-xl ' + (error ? 'text-danger' : 'text-white')
        }
        style={{ background: 'rgba(10,12,20,0.8)' }}
      >
        {text}
      </p>
    </div>
  );
}

export interface PictureLayerProps {
  layout: LensLayout;
  size: PictureSize;
  /** A press on the picture, the dimmed area or an empty frame. */
  onBackground: () => void;
  /** The overlay holds the Lens back (not drawn) while its text is read. */
  held?: boolean;
}

export const PictureLayer = memo(function PictureLayer({ layout, size, onBackground, held }: PictureLayerProps) {
  const pending = useLens(is_reading);
  const lang = useLens((s) => s.lang);
  // The sweep's travel: the window's height over the screen (the style sheet's default, right from the
  // window's first frame at full size), the picture's inside the main window.
  const overlay = useLens((s) => s.mode === 'overlay');

  useEffect(() => {
    window.addEventListener('mouseup', end_drag);
    return () => window.removeEventListener('mouseup', end_drag);
  }, []);

  return (
    <div
      data-testid="lens-picture"
      lang={lang}
      className="absolute inset-0 overflow-hidden"
      style={overlay ? undefined : { ['--lens-h' as string]: `${size.h}px` }}
      onMouseDown={(e) => {
        if (e.button === 0) onBackground();
      }}
    >
      <Picture />
      <Spotlight layout={layout} size={size} pending={pending} held={held} />
      {pending && <ScanSweep />}
      <Frames layout={layout} size={size} />
      <RangeHighlight layout={layout} size={size} />
      <WordLayer layout={layout} size={size} />
      <HoverTip layout={layout} size={size} />
      <TranslationCards layout={layout} size={size} />
      <Messages layout={layout} />
    </div>
  );
});
