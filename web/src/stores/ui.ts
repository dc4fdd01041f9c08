// What the main window's shell, its pages, the drawer, the palette and the embedded Lens share.
import { toast } from 'sonner';
import { create } from 'zustand';
import { error_message } from '../bridge';
import { NativeApi } from '../bridge/native_api';
import type { LensSession } from '../bridge/native_types';
import { file_url } from '../bridge/shell';
import type { Moment } from '../engine/moments';
import { persist_scene_chat } from '../lens/scene_chat';
import { persist_capture } from '../lens/saving';
import { lens_store } from '../lens/state';
import { settings_now } from './settings';

export interface UiStateValue {
  lensOpen: boolean;
  lensBusy: boolean;
  itemId: string | null;
  paletteOpen: boolean;
  permissionNeeded: boolean;
  openItem(id: string): void;
  closeItem(): void;
  palette(open: boolean): void;
  openSession(session: LensSession, glosses?: Record<string, unknown>): void;
  openImage(source: string | Blob): Promise<void>;
  openCapture(moment: Moment): void;
  closeLens(): void;
  lensOverScreen(): Promise<void>;
}

export const UiState = create<UiStateValue>()((set, get) => ({
  lensOpen: false,
  lensBusy: false,
  itemId: null,
  paletteOpen: false,
  permissionNeeded: false,

  openItem: (id) => set({ itemId: id }),
  closeItem: () => set({ itemId: null }),
  palette: (open) => set({ paletteOpen: open }),

  openSession(session, glosses) {
    lens_store.getState().open(session, {
      mode: 'embedded',
      showTranslations: settings_now().lens.showTranslations,
      freeze: true,
      imageUrl: file_url(session.capture.imagePath),
      glosses,
    });
    set({ lensOpen: true });
  },

  async openImage(source) {
    if (get().lensBusy) return;
    set({ lensBusy: true });
    const id = toast.loading('Reading text…');
    try {
      const lang = settings_now().targetLang;
      const session =
        typeof source === 'string'
          ? await NativeApi.lensImagePath(source, lang)
          : await NativeApi.lensImageBytes(new Uint8Array(await source.arrayBuffer()), lang);
      toast.dismiss(id);
      get().openSession(session);
    } catch (error) {
      toast.error("Couldn't read that image", { id, description: error_message(error) });
    } finally {
      set({ lensBusy: false });
    }
  },

  openCapture(moment) {
    const session: LensSession = {
      capture: {
        id: moment.id,
        width: moment.width ?? 0,
        height: moment.height ?? 0,
        monitor: null,
        app: moment.source ? { name: moment.source, bundleId: null, handle: 0 } : null,
        createdAt: moment.createdAt,
        imagePath: moment.imagePath,
        source: moment.kind === 'image' ? 'image' : 'screen',
      },
      ocr: moment.ocr,
      ocrError: null,
      lang: moment.lang,
      safeTop: 0,
    };
    const blocks = (moment.analysis as { blocks?: Record<string, unknown> }).blocks;
    get().openSession(session, blocks);
  },

  closeLens() {
    lens_store.getState().reset();
    set({ lensOpen: false });
  },

  async lensOverScreen() {
    try {
      await NativeApi.lensOpen(320);
    } catch (error) {
      toast.error('Lens unavailable', { description: error_message(error) });
    }
  },
}));

/** The embedded Lens's close: it keeps every screen that was read, whatever the auto-save setting says. */
export function close_embedded_lens(): void {
  const { session, bookmarked } = lens_store.getState();
  // Both saves read the Lens state before the reset below.
  if (session?.ocr) void persist_capture(bookmarked ? true : undefined).catch((e) => console.warn('persist capture failed', e));
  void persist_scene_chat().catch((e) => console.warn('persist scene chat failed', e));
  UiState.getState().closeLens();
}
