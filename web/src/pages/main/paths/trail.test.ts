import { describe, expect, it } from 'vitest';
import type { PathSummary } from '../../../engine/lessons';
import {
  CURRENT_NODE_SIZE,
  NODE_SIZE,
  PULSE_SCALE,
  default_deck,
  label_box,
  label_side,
  node_points,
  selected_summary,
  strip_order,
  unit_height,
  units_shown,
} from './trail';

const deck = (id: string, lessons: number, done = 0, lastAt: number | null = null) =>
  ({ deck: { id }, lessons, done, need: lessons ? 0 : 3, lastAt }) as PathSummary;

describe('which deck is shown', () => {
  it.each<[string, PathSummary[], string]>([
    ['the latest practised deck with lessons left', [deck('a', 3, 1, 100), deck('b', 3, 2, 200), deck('c', 3)], 'b'],
    ['skips a finished deck practised later', [deck('a', 3, 1, 100), deck('b', 2, 2, 300)], 'a'],
    [
      'every practised deck finished: the latest of them',
      [deck('a', 2, 2, 100), deck('b', 2, 2, 300), deck('c', 4)],
      'b',
    ],
    ['nothing practised: the first deck with a lesson', [deck('a', 0), deck('b', 2), deck('c', 3)], 'b'],
    ['no deck with a lesson: the first deck', [deck('a', 0), deck('b', 0)], 'a'],
  ])('%s', (_, overview, id) => expect(default_deck(overview)?.deck.id).toBe(id));

  it('a query naming an unknown deck falls back to the default', () => {
    const overview = [deck('a', 0), deck('b', 2)];
    expect(selected_summary(overview, 'a')?.deck.id).toBe('a');
    expect(selected_summary(overview, 'gone')?.deck.id).toBe('b');
    expect(selected_summary(overview, null)?.deck.id).toBe('b');
  });

  it('the strip lists decks with lessons first, each group in order', () => {
    expect(strip_order([deck('a', 0), deck('b', 2), deck('c', 0), deck('d', 1)]).map((s) => s.deck.id)).toEqual([
      'b',
      'd',
      'a',
      'c',
    ]);
  });
});

describe('trail layout', () => {
  it.each([
    [3, 0, false, 2],
    [3, 1, false, 3],
    [1, 0, false, 1],
    [5, 0, true, 5],
    [5, 4, false, 5],
  ])('%i units with the current in unit %i (expanded %s) show %i', (units, current, expanded, shown) =>
    expect(units_shown(units, current, expanded)).toBe(shown),
  );

  it('nodes swing around the centre, mirrored in every second unit, 132 px apart', () => {
    const round = (points: { x: number; y: number }[]) => points.map((p) => [Math.round(p.x), p.y]);
    // width 400: amplitude 0.19 × 400 = 76
    expect(round(node_points(400, 3, 0))).toEqual([
      [200, 92],
      [254, 224],
      [276, 356],
    ]);
    expect(round(node_points(400, 3, 1))).toEqual([
      [200, 92],
      [146, 224],
      [124, 356],
    ]);
    expect(node_points(1000, 3, 0)[2].x).toBe(618); // amplitude capped at 118
    expect(node_points(100, 3, 0)[2].x).toBe(98); // at least 48
    expect(unit_height(3)).toBe(92 + 264 + 70);
  });

  it.each<[number, boolean, string]>([
    [300, false, 'left'],
    [100, false, 'right'],
    [202, false, 'left'],
    [202, true, 'right'],
  ])('a node at x %i (mirrored %s) has its label on the %s', (x, mirrored, side) =>
    expect(label_side(x, 400, mirrored)).toBe(side),
  );

  it.each([
    ['a lesson', NODE_SIZE / 2, 18],
    // The pulse: a 6 px ring round the node, grown by the pulse's scale.
    ['the current lesson', CURRENT_NODE_SIZE / 2, (CURRENT_NODE_SIZE / 2 + 6) * PULSE_SCALE - CURRENT_NODE_SIZE / 2],
  ])('the label of %s starts clear of its glow', (_, radius, glow) => {
    expect(label_box(200, radius, 400, 'right').offset).toBeGreaterThanOrEqual(radius + glow + 6);
  });

  it('labels start 26 px past the node and fit the space to the edge within 96-236 px', () => {
    expect(label_box(200, 36, 400, 'right')).toEqual({ offset: 62, width: 134 });
    expect(label_box(100, 36, 400, 'left')).toEqual({ offset: 62, width: 96 });
    expect(label_box(100, 36, 1000, 'right')).toEqual({ offset: 62, width: 236 });
  });
});
