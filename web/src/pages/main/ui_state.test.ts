import { toast } from 'sonner';
import { describe, expect, it, vi } from 'vitest';
import type { LensSession } from '../../bridge/native_types';
import { use_test_library } from '../../engine/testing';
import { lens_store } from '../overlay/state';
import { LENS_NEEDS_DESKTOP, UiState, close_embedded_lens } from './ui_state';

const lib = use_test_library();
// Toasts schedule their dismissal on the next frame.
vi.stubGlobal('requestAnimationFrame', (run: () => void) => setTimeout(run, 0));

const session = (ocr: boolean): LensSession => ({
  capture: {
    id: 'cap',
    width: 10,
    height: 10,
    monitor: null,
    app: null,
    createdAt: 5,
    imagePath: '/c/cap.jpg',
    source: 'image',
  },
  ocr: ocr
    ? ({ lines: [{ text: 'Hallo', conf: 1, bbox: [0, 0, 1, 1], chars: [] }], elapsedMs: 1, engine: 't' } as never)
    : null,
  ocrError: null,
  lang: 'de',
  safeTop: 0,
});

describe('the embedded Lens', () => {
  it('reads one image at a time and opens its session', async () => {
    let finish!: (s: LensSession) => void;
    lib.fake.answer = (cmd, args) =>
      cmd === 'lens_image_path' ? new Promise((r) => (finish = r)) : lib.service.answer(cmd, args);
    const first = UiState.getState().openImage('/a.png');
    await UiState.getState().openImage('/b.png');
    expect(lib.native('lens_image_path')).toEqual([{ path: '/a.png', lang: 'ja' }]);
    finish(session(true));
    await first;
    expect(UiState.getState()).toMatchObject({ lensOpen: true, lensBusy: false });
    expect(lens_store.getState()).toMatchObject({ mode: 'embedded', session: { capture: { id: 'cap' } } });
  });

  it('clears the busy mark when reading fails', async () => {
    lib.fake.answer = (cmd, args) =>
      cmd === 'lens_image_path' ? Promise.reject('unreadable') : lib.service.answer(cmd, args);
    await UiState.getState().openImage('/bad.png');
    expect(UiState.getState().lensBusy).toBe(false);
  });

  it('keeps every screen that was read when it closes, and none without text', async () => {
    lib.fake.answer = (cmd, args) => lib.service.answer(cmd, args);
    await UiState.getState().openSession({ ...session(false), capture: { ...session(false).capture, id: 'blank' } });
    await close_embedded_lens();
    await UiState.getState().openSession(session(true));
    lens_store.setState({ bookmarked: true });
    await close_embedded_lens();
    expect(UiState.getState().lensOpen).toBe(false);
    expect(lens_store.getState().session).toBeNull();
    await vi.waitFor(() =>
      expect(lib.rows('SELECT id, text, bookmarked, source FROM captures')).toEqual([
        { id: 'cap', text: 'Hallo', bookmarked: 1, source: 'Image' },
      ]),
    );
  });
});

describe('Open Lens over the screen', () => {
  it('in a browser says the desktop program is needed and a pasted picture works, asking nothing natively', async () => {
    const info = vi.spyOn(toast, 'info');
    const error = vi.spyOn(toast, 'error');
    await UiState.getState().lensOverScreen();
    expect(lib.native('lens_open')).toEqual([]);
    expect(error).not.toHaveBeenCalled();
    expect(info).toHaveBeenCalledWith(LENS_NEEDS_DESKTOP.title, { description: LENS_NEEDS_DESKTOP.description });
    expect(LENS_NEEDS_DESKTOP.description).toMatch(/paste/);
  });

  it('in the desktop program opens it', async () => {
    const fake = lib.fake as { transport?: string };
    fake.transport = 'gtk';
    try {
      await UiState.getState().lensOverScreen();
      expect(lib.native('lens_open')).toEqual([{ delayMs: 320 }]);
    } finally {
      fake.transport = 'http';
    }
  });
});
