import { describe, expect, it } from 'vitest';
import type { Box } from '../../bridge/native_types';
import { BANNER_BOTTOM, place_strip, place_word_panel, type PanelPlacement, type PlacementInput } from './placement';

/** A word given in window pixels on a picture that fills the window. */
function at(
  left: number,
  top: number,
  width: number,
  height: number,
  vw = 1920,
  vh = 1080,
  safeTop = 0,
): PlacementInput {
  const box: Box = [left / vw, top / vh, width / vw, height / vh];
  return { box, size: { w: vw, h: vh }, viewport: { w: vw, h: vh }, safeTop };
}

function rounded(p: PanelPlacement): PanelPlacement {
  const r = (v: number | undefined) => (v === undefined ? undefined : Math.round(v * 1000) / 1000);
  return Object.fromEntries(Object.entries(p).map(([k, v]) => [k, typeof v === 'number' ? r(v) : v])) as PanelPlacement;
}

describe('where the word panel opens', () => {
  const cases: [string, PlacementInput, PanelPlacement][] = [
    [
      'a word high on a tall screen opens below it',
      at(900, 200, 120, 40),
      { side: 'below', left: 760, top: 254, maxHeight: 560 },
    ],
    [
      'a word low on the screen opens above it',
      at(900, 900, 120, 40),
      { side: 'above', left: 760, bottom: 194, maxHeight: 560 },
    ],
    [
      'a word near the bottom of a short window opens beside it, on its right',
      at(100, 300, 60, 30, 1920, 500),
      { side: 'right', left: 174, top: 80, maxHeight: 396 },
    ],
    [
      'beside, on its left when the right is too narrow',
      at(1700, 300, 60, 30, 1920, 500),
      { side: 'left', left: 1286, top: 80, maxHeight: 396 },
    ],
    [
      'a word in the upper part opens above when the room below is short and above is larger',
      at(250, 355, 200, 200, 700, 800),
      { side: 'above', left: 150, bottom: 459, maxHeight: 261 },
    ],
    [
      'a word in the upper part with more room below than above opens below, however little',
      at(250, 330, 200, 100, 700, 800),
      { side: 'below', left: 150, top: 444, maxHeight: 332 },
    ],
    [
      'a word in the lower part with more room below than above opens below',
      at(250, 370, 200, 10, 700, 800),
      { side: 'below', left: 150, top: 394, maxHeight: 382 },
    ],
    [
      'the panel stays inside the right margin and under the top bar below the safe top',
      at(1900, 60, 10, 20, 1920, 1080, 40),
      { side: 'below', left: 1508, top: 120, maxHeight: 560 },
    ],
  ];
  it.each(cases)('%s', (_name, input, expected) => {
    expect(rounded(place_word_panel(input))).toEqual(expected);
  });

  it('places a word of a letterboxed picture in window pixels', () => {
    const placed = place_word_panel({
      box: [0.5, 0.1, 0.05, 0.05],
      size: { w: 960, h: 540 },
      offset: { x: 100, y: 50 },
      viewport: { w: 1920, h: 1080 },
    });
    expect(rounded(placed)).toEqual({ side: 'below', left: 404, top: 145, maxHeight: 560 });
  });

  // A word of the bottom dialogue box, 44 px high, with its reading 20 px above it, wider than the word.
  const word = at(900, 900, 40, 44);
  const reading = { left: 890, top: 876, width: 60, height: 20 };
  it.each([
    [
      'above, the panel ends above the reading, not on it',
      { ...word, reading },
      { side: 'above', left: 720, bottom: 218, maxHeight: 560 },
    ],
    [
      'beside, the panel starts right of the reading where it overhangs the word',
      { ...at(100, 300, 40, 44, 1920, 500), reading: { left: 90, top: 276, width: 60, height: 20 } },
      { side: 'right', left: 164, top: 80, maxHeight: 396 },
    ],
    [
      'without a drawn reading the word alone counts',
      { ...word, reading: null },
      { side: 'above', left: 720, bottom: 194, maxHeight: 560 },
    ],
  ] as [string, PlacementInput, PanelPlacement][])('%s', (_name, input, expected) => {
    const placed = rounded(place_word_panel(input));
    expect(placed).toEqual(expected);
    if (placed.side === 'above') expect(1080 - placed.bottom!).toBeLessThanOrEqual((input.reading?.top ?? 900) - 14);
  });
});

describe('where the sign-in banner sits', () => {
  const size = { w: 1920, h: 1080 };
  const banner = { w: 400, h: 50 };
  const preferred = 1080 - BANNER_BOTTOM - 50;
  // Boxes in window pixels as fractions of the screen.
  const box = (left: number, top: number, width: number, height: number): Box => [
    left / 1920,
    top / 1080,
    width / 1920,
    height / 1080,
  ];
  const dialogue = box(200, 800, 1500, 230);
  const cases: [string, Box[], number][] = [
    ['with no text in the way, 5 rem above the bottom', [box(100, 100, 300, 40)], preferred],
    ['a text block at the side of the bottom leaves it there', [box(100, 900, 300, 60)], preferred],
    ['over a dialogue box at the bottom, just above its frame', [dialogue], 800 - 8 - 14 - 50],
    ['above the dialogue and the choice box stacked over it', [dialogue, box(900, 650, 300, 120)], 650 - 8 - 14 - 50],
    ['a screen full of text keeps the preferred place', [box(0, 0, 1920, 1080)], preferred],
    // A dense screen: a menu above, the dialogue below it and the key-hint line under that; nowhere is free.
    // The strip hides the edge of the large menu rather than most of the key-hint line at its preferred place.
    [
      'on a dense screen, hides the least of the text: not the key-hint line',
      [box(200, 100, 1500, 560), box(200, 700, 1500, 250), box(700, 975, 500, 28)],
      700 - 8 - 50,
    ],
  ];
  it.each(cases)('%s', (_name, blocks, top) => {
    expect(place_strip({ blocks, size, strip: banner })).toBe(top);
  });

  it('stays under the top bar below the safe top', () => {
    // Nowhere free: as high as it may go, where it hides the least of the tall block's frame.
    const tall = box(200, 150, 1500, 880);
    expect(place_strip({ blocks: [tall], size, strip: banner, safeTop: 40 })).toBe(40 + 80);
    expect(place_strip({ blocks: [box(200, 300, 1500, 730)], size, strip: banner, safeTop: 40 })).toBe(
      300 - 8 - 14 - 50,
    );
  });
});
