// What the paths page decides without drawing: which deck to show, how many units, where nodes sit.
import type { LessonNode, LessonPath, PathSummary } from '../../../engine/lesson_paths';

export const UNIT_SIZE = 8;
export const NODE_SPACING = 132;
export const FIRST_NODE_Y = 92;
export const BELOW_LAST_NODE = 70;
export const NODE_SIZE = 72;
export const CURRENT_NODE_SIZE = 88;
export const TAIL_NODE_SIZE = 64;
const CURVE = 0.56 * NODE_SPACING;
/** How far the current lesson's pulse (a 6 px ring round the node) grows: the label gap clears it. */
export const PULSE_SCALE = 1.25;
/** A node's glow reaches 18 px past its edge (a 24 px blur drawn 6 px in); labels sit clear of it. */
export const LABEL_GAP = 26;

/** Decks that already have a lesson first, each group in the overview's order. */
export function strip_order(overview: readonly PathSummary[]): PathSummary[] {
  return [...overview.filter((s) => s.lessons > 0), ...overview.filter((s) => s.lessons === 0)];
}

/** The most recently practised deck that still has lessons to finish, else the likeliest one to start. */
export function default_deck(overview: readonly PathSummary[]): PathSummary | undefined {
  const practised = overview
    .filter((s) => s.lessons > 0 && s.done > 0)
    .sort((a, b) => (b.lastAt ?? 0) - (a.lastAt ?? 0));
  return (
    practised.find((s) => s.done < s.lessons) ?? practised[0] ?? overview.find((s) => s.lessons > 0) ?? overview[0]
  );
}

export function selected_summary(overview: readonly PathSummary[], deck_id: string | null): PathSummary | undefined {
  return overview.find((s) => s.deck.id === deck_id) ?? default_deck(overview);
}

export function unit_count(lessons: number): number {
  return Math.ceil(lessons / UNIT_SIZE);
}

/** The unit of the current lesson, or the last one when every lesson is done. */
export function current_unit(path: Pick<LessonPath, 'current' | 'nodes'>): number {
  return path.current >= 0 ? Math.floor(path.current / UNIT_SIZE) : Math.max(0, unit_count(path.nodes.length) - 1);
}

export function units_shown(units: number, current: number, expanded: boolean): number {
  return expanded ? units : Math.min(units, Math.max(2, current + 2));
}

// The trail's place in the window, to draw it before the page is laid out: the sidebar, the page's
// widest column and its side padding, and from the wide layout on, the summary column and its gap.
// Should they drift from the styles, the trail's measured width corrects the first guess before a frame.
const SIDEBAR_WIDTH = 252;
const PAGE_MAX_WIDTH = 1240;
const PAGE_PADDING = 2 * 32;
export const WIDE_LAYOUT_FROM = 1024;
const SUMMARY_COLUMN = 300 + 24;

/** The trail's width in a window `window_width` wide. */
export function expected_trail_width(window_width: number): number {
  const page = Math.min(window_width - SIDEBAR_WIDTH, PAGE_MAX_WIDTH) - PAGE_PADDING;
  return Math.max(0, window_width >= WIDE_LAYOUT_FROM ? page - SUMMARY_COLUMN : page);
}

export interface Point {
  x: number;
  y: number;
}

export function amplitude(width: number): number {
  return Math.max(48, Math.min(118, 0.19 * width));
}

/** Node centres of one unit; every second unit swings the other way. */
export function node_points(width: number, count: number, unit: number): Point[] {
  const c = width / 2;
  const a = amplitude(width);
  const sign = unit % 2 === 1 ? -1 : 1;
  return Array.from({ length: count }, (_, i) => ({
    x: c + sign * Math.sin((i * Math.PI) / 4) * a,
    y: FIRST_NODE_Y + NODE_SPACING * i,
  }));
}

export function unit_height(count: number): number {
  return FIRST_NODE_Y + NODE_SPACING * (count - 1) + BELOW_LAST_NODE;
}

export function connector_path(from: Point, to: Point): string {
  return `M ${from.x} ${from.y} C ${from.x} ${from.y + CURVE}, ${to.x} ${to.y - CURVE}, ${to.x} ${to.y}`;
}

export type LabelSide = 'left' | 'right';

export function label_side(x: number, width: number, mirrored: boolean): LabelSide {
  const c = width / 2;
  if (x > c + 4) return 'left';
  if (x < c - 4) return 'right';
  return mirrored ? 'right' : 'left';
}

/** Where a node's label starts (distance from the node's centre) and how wide it may be. */
export function label_box(
  x: number,
  radius: number,
  width: number,
  side: LabelSide,
): { offset: number; width: number } {
  const offset = radius + LABEL_GAP;
  const space = side === 'left' ? x - offset : width - x - offset;
  return { offset, width: Math.max(96, Math.min(236, space - 4)) };
}

/** The done lesson with the lowest best score, the lowest index among equals. */
export function weakest_done(nodes: readonly LessonNode[]): LessonNode | undefined {
  let weakest: LessonNode | undefined;
  for (const node of nodes)
    if (node.state === 'done' && (!weakest || node.bestScore < weakest.bestScore)) weakest = node;
  return weakest;
}

export function average_best(nodes: readonly LessonNode[]): number | null {
  const done = nodes.filter((n) => n.state === 'done');
  return done.length ? Math.round(done.reduce((sum, n) => sum + n.bestScore, 0) / done.length) : null;
}
