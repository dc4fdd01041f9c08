// Where the word panel opens: beside a word when neither above nor below leaves it room, else above or
// below, always inside the window and under the Lens's top bar.
import type { Box } from '../../bridge/native_types';

export const PANEL_WIDTH = 400;
/** The height the panel needs to be worth opening on a side. */
export const PANEL_ROOM = 360;
export const PANEL_MAX_HEIGHT = 560;
const GAP = 14;
const MARGIN = 12;
const BOTTOM_MARGIN = 24;
/** Room kept free for the top bar under the window's safe top. */
const TOP_BAR = 80;

export interface PanelPlacement {
  side: 'right' | 'left' | 'above' | 'below';
  left: number;
  /** Set for every side but "above". */
  top?: number;
  /** Distance of the panel's bottom edge from the window's bottom; "above" only. */
  bottom?: number;
  maxHeight: number;
}

export interface PlacementInput {
  /** The word's box, fractions of the picture. */
  box: Box;
  /** The picture's size in CSS pixels. */
  size: { w: number; h: number };
  /** Where the picture starts in the window. */
  offset?: { x: number; y: number };
  /** The window's inner size. */
  viewport: { w: number; h: number };
  safeTop?: number;
  /** Where the word's reading is drawn over it, in window pixels: the panel leaves it in view too. */
  reading?: { left: number; top: number; width: number; height: number } | null;
}

export function place_word_panel({
  box,
  size,
  offset = { x: 0, y: 0 },
  viewport,
  safeTop = 0,
  reading,
}: PlacementInput): PanelPlacement {
  let left = box[0] * size.w + offset.x;
  let top = box[1] * size.h + offset.y;
  let end = left + box[2] * size.w;
  let foot = top + box[3] * size.h;
  if (reading && reading.width > 0 && reading.height > 0) {
    left = Math.min(left, reading.left);
    top = Math.min(top, reading.top);
    end = Math.max(end, reading.left + reading.width);
    foot = Math.max(foot, reading.top + reading.height);
  }
  const width = end - left;
  const height = foot - top;
  const { w: VW, h: VH } = viewport;
  const T = safeTop + TOP_BAR;

  const centred = Math.max(MARGIN, Math.min(VW - PANEL_WIDTH - MARGIN, left + width / 2 - PANEL_WIDTH / 2));
  const above = top - GAP - T;
  const below = VH - Math.max(T, top + height + GAP) - BOTTOM_MARGIN;
  const right = VW - (left + width + GAP) - MARGIN;
  const leftRoom = left - GAP - MARGIN;

  if (Math.max(above, below) < PANEL_ROOM && Math.max(leftRoom, right) >= PANEL_WIDTH) {
    const maxHeight = Math.min(PANEL_MAX_HEIGHT, VH - T - BOTTOM_MARGIN);
    const onRight = right >= PANEL_WIDTH;
    return {
      side: onRight ? 'right' : 'left',
      left: onRight ? left + width + GAP : left - GAP - PANEL_WIDTH,
      top: Math.max(T, Math.min(top + height / 2 - 160, VH - BOTTOM_MARGIN - maxHeight)),
      maxHeight,
    };
  }
  const low = top > 0.45 * VH;
  if ((low && (above >= PANEL_ROOM || above >= below)) || (!low && below < PANEL_ROOM && above > below)) {
    return { side: 'above', left: centred, bottom: VH - top + GAP, maxHeight: Math.min(PANEL_MAX_HEIGHT, above) };
  }
  return {
    side: 'below',
    left: centred,
    top: Math.max(T, top + height + GAP),
    maxHeight: Math.min(PANEL_MAX_HEIGHT, below),
  };
}

/** The sign-in banner's preferred gap to the window's bottom. */
export const BANNER_BOTTOM = 80;
/** The key tips' preferred gap to the window's bottom, below the banner's. */
export const TIPS_BOTTOM = 24;
const FRAME_PAD = 8;

export interface StripInput {
  /** The text blocks' boxes, fractions of the picture, which fills the window. */
  blocks: readonly Box[];
  /** The window's inner size. */
  size: { w: number; h: number };
  /** The strip's own size, centred across the window. */
  strip: { w: number; h: number };
  safeTop?: number;
  /** Its preferred gap to the window's bottom. */
  bottom?: number;
}

/** How finely a screen with no free place is searched for the one that hides the least. */
const SEARCH_STEP = 4;

/**
 * The top edge of a strip centred across the bottom of the Lens (the sign-in banner, the key tips): at its
 * preferred gap to the window's bottom when it hides no block's frame there, else the lowest place above
 * that, under the top bar, that hides none.
 * On a screen with no such place, the place between the top bar and the preferred one that hides the least of
 * the blocks, each counted by the share of its frame hidden (a whole key-hint line weighs more than a strip
 * of a large dialogue box); of equals, the one nearest the preferred place.
 */
export function place_strip({ blocks, size, strip, safeTop = 0, bottom = BANNER_BOTTOM }: StripInput): number {
  const preferred = size.h - bottom - strip.h;
  const highest = safeTop + TOP_BAR;
  const left = (size.w - strip.w) / 2;
  const frames = blocks.map(([x, y, w, h]) => ({
    left: x * size.w - FRAME_PAD,
    right: (x + w) * size.w + FRAME_PAD,
    top: y * size.h - FRAME_PAD,
    bottom: (y + h) * size.h + FRAME_PAD,
  }));
  const hides = (top: number) =>
    frames.some((f) => f.left < left + strip.w && f.right > left && f.top < top + strip.h && f.bottom > top);
  // The lowest free place at or above the preferred one touches a frame from above, or is the preferred one.
  const candidates = [preferred, ...frames.map((f) => f.top - GAP - strip.h)]
    .filter((top) => top <= preferred && top >= highest)
    .sort((a, b) => b - a);
  const free = candidates.find((top) => !hides(top));
  if (free !== undefined || preferred < highest) return free ?? preferred;

  const hidden = (top: number) =>
    frames.reduce((sum, f) => {
      const w = Math.min(f.right, left + strip.w) - Math.max(f.left, left);
      const h = Math.min(f.bottom, top + strip.h) - Math.max(f.top, top);
      return w > 0 && h > 0 ? sum + (w * h) / ((f.right - f.left) * (f.bottom - f.top)) : sum;
    }, 0);
  // Edges of frames, where the share hidden changes its course, and a grid between them.
  const places = [preferred, ...frames.flatMap((f) => [f.top - strip.h, f.bottom])];
  for (let top = highest; top <= preferred; top += SEARCH_STEP) places.push(top);
  let best = preferred;
  let least = hidden(preferred);
  for (const top of places) {
    if (top < highest || top > preferred) continue;
    const share = hidden(top);
    const nearer = Math.abs(top - preferred) < Math.abs(best - preferred);
    if (share < least - 1e-9 || (Math.abs(share - least) <= 1e-9 && nearer)) [best, least] = [top, share];
  }
  return best;
}
