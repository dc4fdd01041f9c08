// What the main window's shell, its pages, the drawer, the palette and the embedded Lens share.
import { toast } from 'sonner';
import { create } from 'zustand';
import { error_message } from '../bridge';
import { NativeApi } from '../bridge/native_api';
import type { LensSession } from '../bridge/native_types';
import { type Moment, save_capture } from '../engine/moments';
import { settings_now } from './settings';

export interface EmbeddedLens {
  session: LensSession;
  showTranslations: boolean;
  freeze: boolean;
  glosses?: Record<string, unknown>;
  bookmarked: boolean;
}

export interface UiStateValue {
  lensOpen: boolean;
  lensBusy: boolean;
  itemId: string | null;
  paletteOpen: boolean;
  permissionNeeded: boolean;
  /** The Lens view of the main window while `lensOpen`. */
  lens: EmbeddedLens | null;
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
  lens: null,

  openItem: (id) => set({ itemId: id }),
  closeItem: () => set({ itemId: null }),
  palette: (open) => set({ paletteOpen: open }),

  openSession(session, glosses) {
    set({
      lens: {
        session,
        showTranslations: settings_now().lens.showTranslations,
        freeze: true,
        glosses,
        bookmarked: false,
      },
      lensOpen: true,
    });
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
    const lens = get().lens;
    // The embedded Lens keeps every screen that was read, whatever the auto-save setting says.
    if (lens?.session.ocr) {
      save_capture(lens.session, null, lens.bookmarked || undefined).catch((e) =>
        console.warn('persist capture failed', e),
      );
    }
    set({ lens: null, lensOpen: false });
  },

  async lensOverScreen() {
    try {
      await NativeApi.lensOpen(320);
    } catch (error) {
      toast.error('Lens unavailable', { description: error_message(error) });
    }
  },
}));
