// @vitest-environment happy-dom
import { Profiler, act } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { build_lens_layout } from './layout';
import { LensTopBar } from './LensChrome';
import { lens_store } from './state';
import { line, ocr_of, session_of } from './testing';
import { use_react_root } from '../../testing/react_root';

vi.mock('../../engine/usage', () => ({ track_event: vi.fn() }));

afterEach(() => act(() => lens_store.getState().reset()));
const view = use_react_root();

const OCR = ocr_of([line('Open the door', [0.1, 0.1, 0.3, 0.05])]);
const layout = build_lens_layout(OCR, 'en');

/** Shows the bar for a session and counts its renders from then on. */
function show_bar(session = session_of('cap-1', 'ja')) {
  let renders = 0;
  act(() => lens_store.getState().open(session));
  view.render(
    <Profiler id="bar" onRender={() => renders++}>
      <LensTopBar layout={layout} onClose={() => {}} />
    </Profiler>,
  );
  const start = renders;
  return { renders: () => renders - start };
}

const text = (id: string) => view.host.querySelector(`[data-testid="${id}"]`)?.textContent;

describe('the top bar', () => {
  it.each([
    ['a game window by its name', session_of('cap-1', 'ja'), 'Star Quest'],
    ['a screen without a window', session_of('cap-1', 'ja', null, { app: null }), 'Screen'],
    ['an imported picture', session_of('cap-1', 'ja', null, { app: null, source: 'image' }), 'Image'],
    ['a window that gave no name', session_of('cap-1', 'ja', null, { app: '' }), 'Screen'],
  ])('names %s', (_, session, name) => {
    show_bar(session);
    expect(text('lens-source')).toBe(name);
  });

  it('draws the product mark itself, asking for no picture', () => {
    show_bar();
    const bar = view.host.querySelector('[data-testid="lens-topbar"]')!;
    expect(bar.querySelector('img')).toBeNull();
    expect(bar.querySelector('[data-testid="logo-mark"]')).not.toBeNull();
  });

  it('says what is under way: reading, then translating, then nothing', () => {
    show_bar();
    expect(text('lens-language')).toBe('🇯🇵 Japanese · reading…');
    act(() => lens_store.getState().setOcr('cap-1', OCR));
    expect(text('lens-language')).toBe('🇯🇵 Japanese');
    act(() => lens_store.getState().setGloss(0, { status: 'loading', data: { translation: 'Open' } }));
    expect(text('lens-language')).toBe('🇯🇵 Japanese · translating…');
    act(() => lens_store.getState().setGloss(0, { status: 'done', data: { translation: 'Open the door' } }, true));
    expect(text('lens-language')).toBe('🇯🇵 Japanese');
  });

  it('an OCR error ends the reading', () => {
    show_bar();
    act(() => lens_store.getState().setOcr('cap-1', null, 'no engine'));
    expect(text('lens-language')).toBe('🇯🇵 Japanese');
  });

  // The picture lands in the Lens's first frames: a bar drawn again then only delays it.
  it('is not drawn again when the picture arrives or a streaming translation grows', () => {
    const bar = show_bar();
    act(() => lens_store.getState().setImage('cap-1', 'file:///cap-1.jpg', '/cap-1.jpg'));
    expect(bar.renders()).toBe(0);
    act(() => lens_store.getState().setOcr('cap-1', OCR));
    act(() => lens_store.getState().setGloss(0, { status: 'loading', data: { translation: 'Op' } }));
    const drawn = bar.renders();
    act(() => lens_store.getState().setGloss(0, { status: 'loading', data: { translation: 'Open the' } }));
    expect(bar.renders()).toBe(drawn);
  });

  // Each change in the page is another full-screen frame without a GPU: the statuses of the player's
  // words land while the text is being read, and change nothing the bar shows.
  it('leaves its drawing untouched when the same figures come again', () => {
    show_bar();
    const bar = view.host.querySelector('[data-testid="lens-topbar"]')!;
    const seen = new MutationObserver(() => {});
    seen.observe(bar, { subtree: true, childList: true, attributes: true, characterData: true });
    for (let i = 0; i < 2; i++) act(() => lens_store.setState({ status: new Map() }));
    expect(seen.takeRecords().map((r) => `${r.type} ${r.attributeName ?? ''}`)).toEqual([]);
  });
});
