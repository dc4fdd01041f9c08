// @vitest-environment happy-dom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fake_shell, settle, type FakeShell } from '../../bridge/fake_shell';
import { track_event } from '../../engine/usage';
import { PAGE_DEFAULTS, SettingsMirror } from '../../stores/settings';
import { FADE_STEP_MS, FADE_STEPS } from './canvas';
import { READING_SIGN_DELAY_MS } from './LensView';
import { after_two_frames, close_lens, OverlayPage } from './OverlayPage';
import { persist_capture } from './saving';
import { lens_store } from './state';
import { line, ocr_of, plain_tokens, session_of } from './testing';

vi.mock('../../ai/client', async (original) => ({
  ...(await original<typeof import('../../ai/client')>()),
  normalize_tokens: (list: unknown) => plain_tokens(list),
}));
vi.mock('../../engine/usage', () => ({ track_event: vi.fn() }));
vi.mock('./lookups', () => ({
  prefetch_glosses: vi.fn(() => Promise.resolve()),
  refresh_status: vi.fn(() => Promise.resolve()),
}));
vi.mock('./saving', () => ({ persist_capture: vi.fn(() => Promise.resolve()) }));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const OCR = ocr_of([line('宝箱を開けた', [0.1, 0.1, 0.4, 0.06])]);
let shell: FakeShell;

function lens_closes(): number {
  return shell.calls.filter((c) => c.cmd === 'lens_close').length;
}

function with_settings(lens: Partial<typeof PAGE_DEFAULTS.lens>) {
  SettingsMirror.setState({ s: { ...PAGE_DEFAULTS, lens: { ...PAGE_DEFAULTS.lens, ...lens } } });
}

beforeEach(() => {
  shell = fake_shell('overlay');
  // On happy-dom's own window: the page draws here.
  window.__VORN__ = shell;
  with_settings({});
  vi.mocked(persist_capture).mockReset().mockResolvedValue();
  vi.mocked(track_event).mockClear();
  lens_store.getState().reset();
});

describe('closing the overlay Lens', () => {
  const cases: [string, { ocr: boolean; autoSave: boolean; bookmarked: boolean; saved: number }, unknown[] | null][] = [
    [
      'auto-saving keeps the moment without a bookmark flag',
      { ocr: true, autoSave: true, bookmarked: false, saved: 0 },
      [undefined],
    ],
    [
      'a bookmark keeps it bookmarked even with auto-saving off',
      { ocr: true, autoSave: false, bookmarked: true, saved: 0 },
      [true],
    ],
    [
      'a saved word keeps it with auto-saving off',
      { ocr: true, autoSave: false, bookmarked: false, saved: 1 },
      [undefined],
    ],
    [
      'nothing saved, no bookmark, auto-saving off: no moment',
      { ocr: true, autoSave: false, bookmarked: false, saved: 0 },
      null,
    ],
    ['before the text was read: no moment', { ocr: false, autoSave: true, bookmarked: true, saved: 2 }, null],
  ];
  it.each(cases)('%s', async (_name, c, persisted) => {
    with_settings({ autoSaveCaptures: c.autoSave });
    lens_store.getState().open(session_of('cap-1', 'ja', c.ocr ? OCR : null));
    lens_store.setState({ bookmarked: c.bookmarked, savedCount: c.saved });
    await close_lens();
    expect(vi.mocked(persist_capture).mock.calls).toEqual(persisted ? [persisted] : []);
    expect(lens_store.getState().session).toBeNull();
    expect(shell.calls.filter((call) => call.cmd === 'lens_close').map((call) => call.args)).toEqual([
      { reactivate: true },
    ]);
  });

  it('a second close request while the first is storing the moment is ignored', async () => {
    let finish!: () => void;
    vi.mocked(persist_capture).mockImplementation(() => new Promise<void>((r) => (finish = r)));
    lens_store.getState().open(session_of('cap-1', 'ja', OCR));
    const first = close_lens();
    const second = close_lens();
    finish();
    await Promise.all([first, second]);
    expect(persist_capture).toHaveBeenCalledTimes(1);
    expect(lens_closes()).toBe(1);
    // The next session closes again.
    vi.mocked(persist_capture).mockResolvedValue();
    lens_store.getState().open(session_of('cap-2', 'ja', OCR));
    await close_lens();
    expect(lens_closes()).toBe(2);
  });

  it('a close request while the emptied page waits to paint hands the window back once; a Lens opened meanwhile closes again', async () => {
    const frames: FrameRequestCallback[] = [];
    const raf = vi.spyOn(window, 'requestAnimationFrame').mockImplementation((run) => frames.push(run));
    const paint = () => {
      for (const run of frames.splice(0)) run(0);
    };
    lens_store.getState().open(session_of('cap-1', 'ja', OCR));
    const first = close_lens();
    await vi.waitFor(() => expect(frames.length).toBe(1));
    expect(lens_store.getState().session).toBeNull();
    const second = close_lens();
    paint();
    paint();
    await Promise.all([first, second]);
    expect(lens_closes()).toBe(1);

    // A Lens that opens during the wait closes on its own.
    lens_store.getState().open(session_of('cap-2', 'ja', OCR));
    const third = close_lens();
    await vi.waitFor(() => expect(frames.length).toBe(1));
    lens_store.getState().open(session_of('cap-3', 'ja', OCR));
    const fourth = close_lens();
    await vi.waitFor(() => expect(frames.length).toBe(2));
    paint();
    paint();
    await Promise.all([third, fourth]);
    expect(lens_closes()).toBe(3);
    raf.mockRestore();
  });

  it('a failed store is a warning and the window is still handed back', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.mocked(persist_capture).mockRejectedValue(new Error('disk full'));
    lens_store.getState().open(session_of('cap-1', 'ja', OCR));
    await close_lens();
    expect(warn).toHaveBeenCalledWith('persist capture failed', expect.any(Error));
    expect(lens_closes()).toBe(1);
    warn.mockRestore();
  });

  it('hands the window back even when the page gets no animation frames', async () => {
    const frames = vi.spyOn(window, 'requestAnimationFrame').mockImplementation(() => 0);
    lens_store.getState().open(session_of('cap-1', 'ja', OCR));
    await close_lens();
    expect(lens_closes()).toBe(1);
    frames.mockRestore();
  });
});

describe('the Lens events', () => {
  let root: Root;
  let host: HTMLElement;
  const deliver = (event: string, payload: unknown) => {
    for (const s of shell.subscriptions.filter((x) => x.event === event)) s.handler({ event, payload, id: 1 });
  };
  /** One event, with what it starts settled. */
  const emit = (event: string, payload: unknown) => act(async () => deliver(event, payload));

  beforeEach(async () => {
    host = document.createElement('div');
    document.body.append(host);
    root = createRoot(host);
    act(() => root.render(<OverlayPage />));
    shell.subscriptions.forEach((s, i) => s.confirm(i + 1));
    await settle();
  });

  afterEach(() => {
    act(() => root.unmount());
    host.remove();
    vi.useRealTimers();
  });

  it('marks the page listening once every subscription is confirmed, and releases them on unmount', () => {
    expect(document.documentElement.dataset.lensListening).toBe('true');
    act(() => root.unmount());
    expect(shell.unlistened.map((u) => u.event).sort()).toEqual([
      'lens://image',
      'lens://ocr',
      'lens://open',
      'lens://request-close',
    ]);
    root = createRoot(host);
  });

  it('opens with the settings of the moment and reports the open', async () => {
    SettingsMirror.setState({
      s: {
        ...PAGE_DEFAULTS,
        capture: { ...PAGE_DEFAULTS.capture, freeze: false },
        lens: { ...PAGE_DEFAULTS.lens, showTranslations: true },
      },
    });
    await emit('lens://open', session_of('cap-1', 'ja'));
    expect(lens_store.getState()).toMatchObject({ mode: 'overlay', freeze: false, showTranslations: true });
    expect(track_event).toHaveBeenCalledWith('lens_open', { lang: 'ja', source: 'screen' });
    expect(host.querySelector('[data-testid="lens-sweep"]')).not.toBeNull();
  });

  it('the picture and the text arrive in either order; an older capture changes nothing', async () => {
    const final_state = async (order: ('image' | 'ocr' | 'old')[]) => {
      await emit('lens://open', session_of('cap-2', 'ja'));
      for (const step of order) {
        if (step === 'image') await emit('lens://image', { id: 'cap-2', path: '/captures/cap-2.jpg' });
        if (step === 'ocr') await emit('lens://ocr', { id: 'cap-2', ocr: OCR });
        if (step === 'old') {
          await emit('lens://image', { id: 'cap-1', path: '/captures/cap-1.jpg' });
          await emit('lens://ocr', { id: 'cap-1', error: 'late' });
        }
      }
      const { session, imageUrl } = lens_store.getState();
      return { session, imageUrl };
    };
    const a = await final_state(['image', 'ocr']);
    const b = await final_state(['ocr', 'old', 'image', 'old']);
    expect(b).toEqual(a);
    expect(a.session).toMatchObject({ ocr: OCR, ocrError: null, capture: { imagePath: '/captures/cap-2.jpg' } });
    expect(host.querySelectorAll('[data-word]').length).toBeGreaterThan(0);
  });

  it.each([
    ['an OCR error', { error: 'the engine failed' }, 'ocr', 'the engine failed'],
    ['no lines', { ocr: ocr_of([]) }, 'no_text', 'No text found on this screen'],
  ])('reports %s and shows it', async (_name, payload, kind, text) => {
    await emit('lens://open', session_of('cap-3', 'ja'));
    await emit('lens://ocr', { id: 'cap-3', ...payload });
    expect(track_event).toHaveBeenCalledWith('lens_error', { kind });
    expect(host.textContent).toContain(text);
    expect(host.querySelector('[data-testid="lens-sweep"]')).toBeNull();
  });

  describe("the shell's picture beneath the page", () => {
    const handed = () =>
      shell.calls.filter((c) => c.cmd === 'lens_picture_shown').map((c) => (c.args as { id: string }).id);
    const timers_end = () =>
      act(async () => {
        await settle();
        vi.advanceTimersByTime(FADE_STEPS * FADE_STEP_MS);
      });
    // A picture counts as shown once a frame with it has reached the window.
    const fade_ends = async () => {
      await timers_end();
      await act(() => after_two_frames());
    };
    const picture = () => host.querySelector('[data-testid="lens-picture"] img');
    const freeze_setting = (freeze: boolean) =>
      SettingsMirror.setState({ s: { ...PAGE_DEFAULTS, capture: { ...PAGE_DEFAULTS.capture, freeze } } });
    // The fade's steps come from an interval; the page's other waits stay real.
    beforeEach(() => vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] }));

    it.each([
      ["frozen: once the page's own picture has faded in, and only once", true, [[], ['cap-5'], ['cap-5']]],
      ['live screen (freeze off): at once', false, [['cap-5'], ['cap-5'], ['cap-5']]],
    ])('is let go in a browser %s', async (_name, freeze, expected) => {
      freeze_setting(freeze);
      await emit('lens://open', session_of('cap-5', 'ja'));
      await emit('lens://image', { id: 'cap-5', path: '/captures/cap-5.jpg' });
      const seen = [handed()];
      await fade_ends();
      seen.push(handed());
      await fade_ends();
      seen.push(handed());
      expect(seen).toEqual(expected);
    });

    it('stays in the desktop program while the Lens is frozen, and the page draws none of its own; freeze off lets it go, and frozen again the page draws its own', async () => {
      window.__VORN__ = { ...shell, transport: 'gtk' };
      freeze_setting(true);
      await emit('lens://open', session_of('cap-6', 'ja'));
      await emit('lens://image', { id: 'cap-6', path: '/captures/cap-6.jpg' });
      await emit('lens://ocr', { id: 'cap-6', ocr: OCR });
      await fade_ends();
      // [let go, the page's own picture, its bars blur nothing (no picture of the page's beneath them)]
      const look = (): [string[], boolean, boolean] => [
        handed(),
        !!picture(),
        host.querySelector('[data-testid="lens-overlay"]')?.hasAttribute('data-see-through') ?? false,
      ];
      const seen = [look()];
      await act(async () => lens_store.setState({ freeze: false }));
      seen.push(look());
      await act(async () => lens_store.setState({ freeze: true }));
      await fade_ends();
      seen.push(look());
      expect(seen).toEqual([
        [[], false, true],
        [['cap-6'], false, true],
        [['cap-6'], true, false],
      ]);
    });
  });

  describe('a Lens still being read', () => {
    const overlay = () => host.querySelector<HTMLElement>('[data-testid="lens-overlay"]');
    // [drawn, the sweep drawn]
    const look = () => [overlay()?.style.display !== 'none', !!host.querySelector('[data-testid="lens-sweep"]')];
    const wait = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
    beforeEach(() => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] }));

    it('is drawn with its words in the desktop program when they come before the delay; its keys work meanwhile', async () => {
      window.__VORN__ = { ...shell, transport: 'gtk' };
      await emit('lens://open', session_of('cap-7', 'ja'));
      const seen = [look()];
      act(() => void window.dispatchEvent(new KeyboardEvent('keydown', { key: 'b' })));
      await wait(READING_SIGN_DELAY_MS - 1);
      seen.push(look());
      await emit('lens://ocr', { id: 'cap-7', ocr: OCR });
      seen.push(look());
      expect(seen).toEqual([
        [false, true],
        [false, true],
        [true, false],
      ]);
      expect(lens_store.getState().bookmarked).toBe(true);
      expect(host.querySelectorAll('[data-word]').length).toBeGreaterThan(0);
    });

    it.each([
      ['the desktop program: from the delay, each Lens anew', 'gtk' as const, [false, true, false, true]],
      ['a browser: at once', 'http' as const, [true, true, true, true]],
    ])('shows that it reads in %s', async (_name, transport, expected) => {
      window.__VORN__ = { ...shell, transport };
      const drawn = [];
      for (const id of ['cap-8', 'cap-9']) {
        await emit('lens://open', session_of(id, 'ja'));
        drawn.push(look()[0]);
        await wait(READING_SIGN_DELAY_MS);
        drawn.push(look()[0]);
        expect(look()[1]).toBe(true);
      }
      expect(drawn).toEqual(expected);
    });

    it.each([
      ['words before the delay in the desktop program: cut at the full dim at once', 'gtk' as const, 0, false],
      ['words after the reading sign in the desktop program: deepening', 'gtk' as const, READING_SIGN_DELAY_MS, true],
      ['words in a browser, whose Lens is drawn reading at once: deepening', 'http' as const, 0, true],
    ])('its dim after the %s', async (_name, transport, words_after, deepens) => {
      window.__VORN__ = { ...shell, transport };
      await emit('lens://open', session_of('cap-10', 'ja'));
      await wait(words_after);
      await emit('lens://ocr', { id: 'cap-10', ocr: OCR });
      const cut = host.querySelector('[data-testid="lens-dim"] g > rect');
      expect(cut?.classList.contains('lens-dim-deepen')).toBe(deepens);
    });
  });

  it('a close request runs the close once', async () => {
    await emit('lens://open', session_of('cap-4', 'ja', OCR));
    await act(async () => {
      deliver('lens://request-close', null);
      deliver('lens://request-close', null);
      await vi.waitFor(() => expect(lens_closes()).toBe(1));
    });
    expect(persist_capture).toHaveBeenCalledTimes(1);
    expect(host.querySelector('[data-testid="lens-overlay"]')).toBeNull();
  });
});

describe('a Lens opened before the page listened (the hotkey while the program starts)', () => {
  const missed = (ocr: typeof OCR | null) => {
    const session = session_of('cap-early', 'ja', ocr);
    return { ...session, capture: { ...session.capture, imagePath: '/captures/cap-early.jpg' } };
  };

  /**
   * The page mounted and its subscriptions confirmed with the shell holding `session` and the window
   * `shown` or not; `meanwhile` runs before the page asks, `afterwards` once it has looked.
   */
  async function listen_with(session: unknown, shown = true, meanwhile = () => {}, afterwards = () => {}) {
    const answers: Record<string, unknown> = { lens_session: session, 'plugin:window|is_visible': shown };
    shell.answer = (cmd) => Promise.resolve(answers[cmd] ?? null);
    const host = document.createElement('div');
    document.body.append(host);
    const root = createRoot(host);
    act(() => root.render(<OverlayPage />));
    await act(async () => {
      shell.subscriptions.forEach((s, i) => s.confirm(i + 1));
      meanwhile();
      await settle();
    });
    await act(async () => {
      afterwards();
      await settle();
    });
    const { session: taken, imageUrl } = lens_store.getState();
    const seen = taken && {
      id: taken.capture.id,
      picture: !!imageUrl,
      words: host.querySelectorAll('[data-word]').length > 0,
    };
    act(() => root.unmount());
    host.remove();
    return seen;
  }

  it.each([
    ['picture and text already there: both shown', missed(OCR), true, { id: 'cap-early', picture: true, words: true }],
    [
      'only the picture yet: shown, the text still to come',
      missed(null),
      true,
      { id: 'cap-early', picture: true, words: false },
    ],
    ['the window hidden: an old session, not opened', missed(OCR), false, null],
    ['no session at all', null, true, null],
  ])('%s', async (_name, session, shown, expected) => {
    expect(await listen_with(session, shown)).toEqual(expected);
  });

  it.each([
    ['no Lens waiting: it starts once the page looked', null, true],
    ['a Lens waiting: that Lens is drawn instead', missed(null), false],
  ])('the warm-up waits until the page listens; %s', async (_name, session, warms) => {
    shell.answer = (cmd) => Promise.resolve(cmd === 'lens_session' ? session : cmd === 'plugin:window|is_visible');
    const host = document.createElement('div');
    document.body.append(host);
    const root = createRoot(host);
    // The warm-up's words, with no Lens of the learner's drawn.
    const warming = () => !!host.querySelector('[data-word]') && !host.querySelector('[data-testid="lens-overlay"]');
    act(() => root.render(<OverlayPage />));
    await act(() => settle());
    const before = warming();
    await act(async () => {
      shell.subscriptions.forEach((s, i) => s.confirm(i + 1));
      await settle();
    });
    expect([before, warming()]).toEqual([false, warms]);
    act(() => root.unmount());
    host.remove();
  });

  it('a Lens whose open event came first is kept', async () => {
    const open_event = () => {
      for (const s of shell.subscriptions.filter((x) => x.event === 'lens://open'))
        s.handler({ event: 'lens://open', payload: session_of('cap-live', 'ja'), id: 1 });
    };
    expect(await listen_with(missed(OCR), true, open_event)).toMatchObject({ id: 'cap-live' });
  });

  it('told again of the Lens it took as missed (its window was shown meanwhile), it keeps it as it is', async () => {
    const told_again = () => {
      for (const s of shell.subscriptions.filter((x) => x.event === 'lens://open'))
        s.handler({ event: 'lens://open', payload: session_of('cap-early', 'ja'), id: 2 });
    };
    expect(await listen_with(missed(OCR), true, () => {}, told_again)).toEqual({
      id: 'cap-early',
      picture: true,
      words: true,
    });
  });
});
