// @vitest-environment happy-dom
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fake_shell } from '../../bridge/fake_shell';
import { build_lens_layout } from './layout';
import { FADE_MS, FADE_STEP_MS, FADE_STEPS, PictureLayer, SWEEP_STEP_MS } from './canvas';
import { lens_store, type LensMode } from './state';
import { line, ocr_of, session_of } from './testing';
import { settings_now } from '../../stores/settings';
import { use_fake_frames } from '../../testing/fake_frames';
import { use_react_root } from '../../testing/react_root';

vi.mock('../../engine/usage', () => ({ track_event: vi.fn() }));

const SIZE = { w: 1920, h: 1080 };
const EMPTY = build_lens_layout(null, 'en');
const TWO_BLOCKS = build_lens_layout(
  ocr_of([line('Open the door', [0.1, 0.1, 0.3, 0.05]), line('Go', [0.1, 0.8, 0.05, 0.05])]),
  'en',
);

/** Decodes that the test ends one by one, in any order: `finish(url)` or `fail(url)`. */
function controlled_decodes() {
  const waiting = new Map<string, { resolve: () => void; reject: (e: Error) => void }>();
  vi.spyOn(HTMLImageElement.prototype, 'decode').mockImplementation(function (this: HTMLImageElement) {
    return new Promise<void>((resolve, reject) => waiting.set(this.getAttribute('src') ?? '', { resolve, reject }));
  });
  const settle = async (url: string, how: 'resolve' | 'reject') => {
    const entry = waiting.get(url);
    if (!entry) throw new Error(`no decode of ${url}`);
    await act(async () => (how === 'resolve' ? entry.resolve() : entry.reject(new Error('broken picture'))));
  };
  return { finish: (url: string) => settle(url, 'resolve'), fail: (url: string) => settle(url, 'reject') };
}

const view = use_react_root();

function show(
  options: {
    mode?: LensMode;
    freeze?: boolean;
    shellPicture?: boolean;
    imageUrl?: string;
    layout?: typeof EMPTY;
    pending?: boolean;
  } = {},
) {
  const ocr = options.pending === false ? ocr_of([]) : null;
  const { mode, freeze, shellPicture, imageUrl } = options;
  act(() => lens_store.getState().open(session_of('cap-1', 'en', ocr), { mode, freeze, shellPicture, imageUrl }));
  view.render(<PictureLayer layout={options.layout ?? EMPTY} size={SIZE} onBackground={() => {}} />);
}

const picture = () => view.host.querySelector<HTMLImageElement>('[data-testid="lens-picture"] img');

afterEach(() => {
  vi.restoreAllMocks();
  act(() => lens_store.getState().reset());
});

describe('the picture', () => {
  let decodes: ReturnType<typeof controlled_decodes>;
  beforeEach(() => {
    decodes = controlled_decodes();
  });

  it('is put in at once, invisible until decoded, then fades in; another picture starts over as a new element', async () => {
    show({ imageUrl: 'file:///a.jpg' });
    const first = picture();
    expect(first?.getAttribute('src')).toBe('file:///a.jpg');
    expect(first?.style.opacity).toBe('0');
    // A layer of its own while it waits.
    expect(first?.className).toContain('lens-picture-waiting');
    await decodes.finish('file:///a.jpg');
    expect(picture()).toBe(first);
    expect(Number(first?.style.opacity)).toBeGreaterThan(0);

    act(() => lens_store.getState().setImage('cap-1', 'file:///b.jpg', '/b.jpg'));
    const second = picture();
    expect(second).not.toBe(first);
    expect(second?.style.opacity).toBe('0');
    await decodes.finish('file:///b.jpg');
    expect(Number(second?.style.opacity)).toBeGreaterThan(0);
  });

  describe('fading in', () => {
    const { draw: draw_frame } = use_fake_frames();
    const step = FADE_STEP_MS;
    // [ms since decoded, opacity, a layer of its own, counted as shown once two frames are drawn]
    const STEPPED: [number, string, boolean, boolean][] = [
      [0, String(1 / 3), true, false],
      [step - 1, String(1 / 3), true, false],
      [step, String(2 / 3), true, false],
      [2 * step, '1', true, false],
      [FADE_STEPS * step - 1, '1', true, false],
      [FADE_STEPS * step, '', false, true],
    ];
    const AT_ONCE: [number, string, boolean, boolean][] = [
      [0, '', false, false],
      [FADE_MS - 1, '', false, false],
      [FADE_MS, '', false, true],
    ];
    it.each([
      ['in a browser: in a few steps from a timer, holding still between them', 'overlay', 'http', STEPPED],
      ["inside the desktop program's main window: the same", 'embedded', 'gtk', STEPPED],
      ["over the screen in the desktop program, once the shell's copy went: at once", 'overlay', 'gtk', AT_ONCE],
    ] as const)(
      'fades in %s; then it joins the page, and counts as shown once a frame with it is in the window',
      async (_, mode, transport, seen) => {
        window.__VORN__ = fake_shell('overlay', transport);
        try {
          // Read already: no sweep's timer beside the fade's.
          show({ mode, freeze: true, imageUrl: 'file:///a.jpg', pending: false });
          await decodes.finish('file:///a.jpg');
          let now = 0;
          for (const [at, opacity, layer, shown] of seen) {
            act(() => vi.advanceTimersByTime(at - now));
            now = at;
            expect(picture()?.style.opacity, `at ${at} ms`).toBe(opacity);
            expect(picture()?.classList.contains('lens-picture-waiting'), `at ${at} ms`).toBe(layer);
            // The frame that draws it is not yet in the window: the one after it is.
            act(draw_frame);
            expect(lens_store.getState().pictureShown, `at ${at} ms, one frame on`).toBe(false);
            act(draw_frame);
            expect(lens_store.getState().pictureShown, `at ${at} ms, two frames on`).toBe(shown);
          }
          expect(vi.getTimerCount()).toBe(0);
        } finally {
          delete window.__VORN__;
        }
      },
    );
  });

  it('a picture that fails to decode is still shown, and a late decode of an older one is ignored', async () => {
    show({ imageUrl: 'file:///old.jpg' });
    act(() => lens_store.getState().setImage('cap-1', 'file:///new.jpg', '/new.jpg'));
    await decodes.fail('file:///new.jpg');
    await decodes.finish('file:///old.jpg');
    expect(picture()?.getAttribute('src')).toBe('file:///new.jpg');
    expect(Number(picture()?.style.opacity)).toBeGreaterThan(0);
  });

  it.each([
    ['overlay, freeze on', 'overlay', true, false, true],
    ['overlay, freeze off: the live screen shows through', 'overlay', false, false, false],
    ['embedded, freeze off', 'embedded', false, false, true],
    ["overlay, freeze on, the shell's copy beneath: none of its own, nothing decoded", 'overlay', true, true, false],
  ] as const)('%s', async (_, mode, freeze, shellPicture, drawn) => {
    const decode = vi.mocked(HTMLImageElement.prototype.decode);
    show({ mode, freeze, shellPicture, imageUrl: 'file:///a.jpg' });
    expect(!!picture()).toBe(drawn);
    expect(decode.mock.calls.length > 0).toBe(drawn);
  });
});

describe('a stale size', () => {
  // The overlay is opened while its window is still 1×1 and grows a moment later; its first frame at
  // the screen's size comes before the measured size does. The picture and the dim must fill the layer
  // then, not the size React last measured.
  it('does not shrink the layer, the dim or the picture', async () => {
    const decodes = controlled_decodes();
    act(() => lens_store.getState().open(session_of('cap-1', 'en'), { imageUrl: 'file:///a.jpg' }));
    view.render(<PictureLayer layout={EMPTY} size={{ w: 1, h: 1 }} onBackground={() => {}} />);
    await decodes.finish('file:///a.jpg');
    const layer = view.host.querySelector<HTMLElement>('[data-testid="lens-picture"]');
    expect(layer?.style.width).toBe('');
    expect(layer?.style.height).toBe('');
    // the sweep crosses the window's height
    expect(layer?.style.getPropertyValue('--lens-h')).toBe('');
    const dim = view.host.querySelector<HTMLElement>('[data-testid="lens-dim"]');
    expect(dim?.style.width).toBe('');
    expect(dim?.classList.contains('inset-0')).toBe(true);
    expect(picture()?.classList.contains('size-full')).toBe(true);
  });

  it('inside the main window the sweep crosses the picture, not the window', () => {
    act(() => lens_store.getState().open(session_of('cap-1', 'en'), { mode: 'embedded' }));
    view.render(<PictureLayer layout={EMPTY} size={{ w: 800, h: 450 }} onBackground={() => {}} />);
    const layer = view.host.querySelector<HTMLElement>('[data-testid="lens-picture"]');
    expect(layer?.style.getPropertyValue('--lens-h')).toBe('450px');
  });
});

describe('the sweep while the text is read', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());
  const band = () => view.host.querySelector<HTMLElement>('[data-testid="lens-sweep"]');
  // How far down the picture the band's lower edge is: 1 at the bottom.
  const along = () =>
    Number(
      /^translateY\(calc\(([\d.]+) \* var\(--lens-h, 100vh\) - 10rem\)\)$/.exec(band()?.style.transform ?? '')?.[1],
    );

  it('steps down the picture to its bottom every 1.4 s, in sight at every step, and holds still between steps', () => {
    show();
    const step = SWEEP_STEP_MS;
    expect(3 * step).toBeCloseTo(1400, -1);
    // [ms since the Lens opened, where the band's edge is]
    const seen: [number, number][] = [
      [0, 1 / 3],
      [step - 1, 1 / 3],
      [step, 2 / 3],
      [2 * step, 1],
      [3 * step - 1, 1],
      [3 * step, 1 / 3],
      [4 * step, 2 / 3],
    ];
    let now = 0;
    for (const [at, expected] of seen) {
      act(() => vi.advanceTimersByTime(at - now));
      now = at;
      expect(along(), `at ${at} ms`).toBe(expected);
    }
  });

  it.each([
    ['the text arrives', ocr_of([line('Open the door', [0.1, 0.1, 0.3, 0.05])]), null],
    ['the read fails', null, 'OCR failed'],
  ])('goes with its timer when %s', (_, ocr, error) => {
    show();
    expect(band()).not.toBeNull();
    act(() => lens_store.getState().setOcr('cap-1', ocr, error));
    expect(band()).toBeNull();
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe('the dim', () => {
  const dim = () => view.host.querySelector<HTMLElement | SVGElement>('[data-testid="lens-dim"]');
  const cut_fill = () => view.host.querySelector<SVGElement>('svg g > rect');
  const holes = () => [...view.host.querySelectorAll('mask#lens-spot rect[fill="black"]')].length;
  const setting = () => settings_now().lens.dim;

  it('while the text is read: one plain box over the whole layer, at 60%, no mask', () => {
    show({ layout: EMPTY, pending: true });
    expect(dim()?.tagName).toBe('DIV');
    expect(dim()?.style.backgroundColor).toBe(`rgba(5, 6, 10, ${0.6 * setting()})`);
    expect(view.host.querySelector('mask')).toBeNull();
  });

  it('read, two blocks: cut around each, deepening from the reading dim to the full one', () => {
    show({ layout: EMPTY, pending: true });
    act(() => lens_store.getState().setOcr('cap-1', ocr_of([line('Open the door', [0.1, 0.1, 0.3, 0.05])])));
    view.render(<PictureLayer layout={TWO_BLOCKS} size={SIZE} onBackground={() => {}} />);
    expect(holes()).toBe(2);
    expect(view.host.querySelector('svg g')?.getAttribute('mask')).toBe('url(#lens-spot)');
    expect(Number(cut_fill()?.style.opacity)).toBeCloseTo(setting());
    expect(cut_fill()?.classList.contains('lens-dim-deepen')).toBe(true);
    expect(Number(cut_fill()?.style.getPropertyValue('--lens-dim-from'))).toBeCloseTo(0.6 * setting());
  });

  it('a Lens opened with its text already read is cut at the full dim from the start', () => {
    show({ layout: TWO_BLOCKS, pending: false });
    expect(holes()).toBe(2);
    expect(Number(cut_fill()?.style.opacity)).toBeCloseTo(setting());
    expect(cut_fill()?.classList.contains('lens-dim-deepen')).toBe(false);
  });
});
