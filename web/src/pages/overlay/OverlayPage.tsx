// The page of the transparent overlay window: the native Lens events feed this page's Lens, and closing
// runs once: keep the moment, clear the page, let it paint empty, then hand the window back.
import { useCallback, useEffect, useState } from 'react';
import { NativeApi } from '../../bridge/native_api';
import type { LensSession, OcrResult } from '../../bridge/native_types';
import { NativeEvents } from '../../bridge/events';
import { window_is_visible } from '../../bridge/services';
import { file_url, in_desktop_program, in_shell, shell, type ShellEvent } from '../../bridge/shell';
import { track_event } from '../../engine/usage';
import { after_frame_shown } from '../../lib/pacing';
import { settings_now } from '../../stores/settings';
import { Toaster } from '../../ui/kit';
import { LensView } from './LensView';
import { persist_capture } from './saving';
import { persist_scene_chat } from './scene_chat';
import { lens_store, useLens, type LensStore, type LensViewState } from './state';
import { LensWarmup } from './warmup';

declare global {
  interface Window {
    /** This page's Lens store, for end-to-end tools only (set when a harness asked for its hook). */
    __vorn_lens__?: LensStore;
  }
}
if (typeof window !== 'undefined' && (window as { __VORN_HARNESS__?: boolean }).__VORN_HARNESS__ === true) {
  window.__vorn_lens__ = lens_store;
}

/** The longest the close waits for the emptied page to paint; a hidden page may never get a frame. */
export const CLOSE_FRAME_LIMIT_MS = 150;

/** Two animation frames, or the limit, whichever comes first. */
export function after_two_frames(limit_ms = CLOSE_FRAME_LIMIT_MS): Promise<void> {
  return new Promise((resolve) => {
    const timer = setTimeout(() => {
      cancel();
      resolve();
    }, limit_ms);
    const cancel = after_frame_shown(() => {
      clearTimeout(timer);
      resolve();
    });
  });
}

/** Closes the overlay Lens once, however many close requests arrive while it runs. */
export async function close_lens(): Promise<void> {
  if (lens_store.getState().closing) return;
  lens_store.setState({ closing: true });
  const { session, bookmarked, savedCount } = lens_store.getState();
  if (session?.ocr && (settings_now().lens.autoSaveCaptures || bookmarked || savedCount > 0)) {
    try {
      await persist_capture(bookmarked ? true : undefined);
    } catch (error) {
      console.warn('persist capture failed', error);
    }
  }
  try {
    await persist_scene_chat();
  } catch (error) {
    console.warn('persist scene chat failed', error);
  }
  lens_store.getState().reset();
  // The emptied store stays closing until the window is handed back, so a request in the wait below
  // does not hand it back twice; a Lens opened meanwhile starts with fresh defaults of its own.
  lens_store.setState({ closing: true });
  await after_two_frames();
  try {
    await NativeApi.lensClose(true);
  } catch {
    // the page stays empty; the next hotkey press asks the native side again
  }
  if (lens_store.getState().session === null) lens_store.setState({ closing: false });
}

interface OcrPayload {
  id?: string;
  ocr?: OcrResult | null;
  error?: string | null;
}

const handlers: Record<string, (e: ShellEvent) => void> = {
  [NativeEvents.lensOpen]: (e) => {
    const session = e.payload as LensSession;
    // Told again about the Lens it shows (it took it as a missed one): it has it already.
    if (lens_store.getState().session?.capture.id === session.capture?.id) return;
    const settings = settings_now();
    track_event('lens_open', { lang: settings.targetLang, source: session.capture?.source });
    lens_store.getState().open(session, {
      mode: 'overlay',
      showTranslations: settings.lens.showTranslations,
      freeze: settings.capture.freeze,
      // The desktop program puts a frozen Lens's picture beneath the page as it opens the overlay.
      shellPicture: settings.capture.freeze && in_desktop_program(),
    });
    window.focus();
  },
  [NativeEvents.lensImage]: (e) => {
    const { id, path } = (e.payload ?? {}) as { id?: string; path?: string };
    if (typeof id !== 'string') return;
    lens_store.getState().setImage(id, file_url(path), path ?? null);
  },
  [NativeEvents.lensOcr]: (e) => {
    const { id, ocr, error } = (e.payload ?? {}) as OcrPayload;
    if (typeof id !== 'string') return;
    if (error) track_event('lens_error', { kind: 'ocr' });
    else if (!ocr?.lines?.length) track_event('lens_error', { kind: 'no_text' });
    lens_store.getState().setOcr(id, ocr ?? null, error ?? null);
  },
  [NativeEvents.lensRequestClose]: () => void close_lens(),
};

/**
 * A Lens the shell opened before this page listened (the hotkey pressed while the program was still
 * starting) sent its events to nobody: the page takes that session as it stands now, with its picture and
 * text when they are there already (later ones come as events). With the window hidden the session is an
 * old one (closed, or from before this page was loaded again), and one the page already has came by its
 * event.
 */
async function take_missed_lens(): Promise<void> {
  const session = await NativeApi.lensSession().catch(() => null);
  if (!session || lens_store.getState().session) return;
  if (!(await window_is_visible().catch(() => false)) || lens_store.getState().session) return;
  const { id, imagePath } = session.capture;
  handlers[NativeEvents.lensOpen]({
    event: NativeEvents.lensOpen,
    id: 0,
    payload: { ...session, ocr: null, ocrError: null },
  });
  if (imagePath)
    handlers[NativeEvents.lensImage]({ event: NativeEvents.lensImage, id: 0, payload: { id, path: imagePath } });
  if (session.ocr || session.ocrError)
    handlers[NativeEvents.lensOcr]({
      event: NativeEvents.lensOcr,
      id: 0,
      payload: { id, ocr: session.ocr, error: session.ocrError },
    });
}

/**
 * Subscribes the page to the Lens events; marks the document `data-lens-listening` once the shell
 * confirmed every subscription, so that tools know when a Lens can be opened on this page. `ready` is
 * called once a Lens the page missed was looked for.
 */
function listen_lens_events(ready: () => void): () => void {
  if (!in_shell()) {
    ready();
    return () => {};
  }
  const bridge = shell();
  let released = false;
  const ids: [string, number][] = [];
  const confirmations = Object.entries(handlers).map(([event, handler]) =>
    bridge
      .listen(event, (e) => {
        if (!released) handler(e);
      })
      .then((id) => {
        if (released) void bridge.unlisten(event, id).catch(() => {});
        else ids.push([event, id]);
      }),
  );
  Promise.all(confirmations).then(
    () => {
      if (released) return;
      document.documentElement.dataset.lensListening = 'true';
      void take_missed_lens().finally(() => !released && ready());
    },
    (error) => console.error('could not follow the Lens events', error),
  );
  return () => {
    released = true;
    delete document.documentElement.dataset.lensListening;
    for (const [event, id] of ids) void bridge.unlisten(event, id).catch(() => {});
  };
}

/**
 * The shell shows a Lens's picture beneath the page, from the overlay's first frame whether the page has
 * loaded or not. In the desktop program it keeps it while the Lens stays frozen: the page then never
 * draws a full-screen picture of its own, which without a GPU costs a full-screen pass on the CPU in
 * every frame the overlay draws. Once the page's own picture has faded in (a browser), or the Lens shows
 * the live screen instead (freeze off), the shell's copy goes; a Lens frozen again draws its own.
 */
function hand_over_pictures(): () => void {
  if (!in_shell()) return () => {};
  let handed: string | null = null;
  const look = (s: LensViewState) => {
    const id = s.session?.capture.id;
    if (!id || id === handed || (s.freeze && !s.pictureShown)) return;
    handed = id;
    if (s.shellPicture) lens_store.setState({ shellPicture: false });
    void NativeApi.lensPictureShown(id).catch(() => {});
  };
  look(lens_store.getState());
  return lens_store.subscribe(look);
}

export function OverlayPage() {
  const open = useLens((s) => s.session !== null);
  // Until the page's first Lens: a Lens that opens first needs it no more. It starts once the page
  // listens: its seconds of layout would otherwise hold up a Lens opened while the program starts.
  const [warming, set_warming] = useState(true);
  const [listening, set_listening] = useState(false);
  const warmed = useCallback(() => set_warming(false), []);
  useEffect(() => {
    if (open) set_warming(false);
  }, [open]);
  // For tools timing the first Lens: the page has done its warming (or dropped it for a Lens).
  useEffect(() => {
    if (!warming) document.documentElement.dataset.lensWarmed = 'true';
  }, [warming]);
  useEffect(() => listen_lens_events(() => set_listening(true)), []);
  useEffect(hand_over_pictures, []);
  return (
    <>
      {open && <LensView onClose={() => void close_lens()} />}
      {!open && warming && listening && <LensWarmup onDone={warmed} />}
      <Toaster />
    </>
  );
}
