// What the main window's shell, its pages, the drawer, the palette and the embedded Lens share.
import { toast } from 'sonner';
import { create } from 'zustand';
import { error_message } from '../../bridge';
import { NativeApi } from '../../bridge/native_api';
import type { LensSession } from '../../bridge/native_types';
import { file_url, in_desktop_program } from '../../bridge/shell';
import type { Moment } from '../../engine/moments';
import { settings_now } from '../../stores/settings';

/** What Open Lens says in a browser, where the Lens cannot go over the screen. */
export const LENS_NEEDS_DESKTOP = {
  title: 'The Lens over your screen needs the Talvenix desktop program',
  description: 'Here, paste (Ctrl+V) or drop a screenshot anywhere to read it in the Lens.',
};

// The Lens's state and its saving are fetched when a Lens first opens here, not with every view.
type LensState = typeof import('../overlay/state');
let lens_state: LensState | null = null;
const load_lens_state = async (): Promise<LensState> => (lens_state ??= await import('../overlay/state'));

export interface UiStateValue {
  lensOpen: boolean;
  lensBusy: boolean;
  itemId: string | null;
  paletteOpen: boolean;
  openItem(id: string): void;
  closeItem(): void;
  palette(open: boolean): void;
  openSession(session: LensSession, glosses?: Record<string, unknown>): Promise<void>;
  openImage(source: string | Blob): Promise<void>;
  openCapture(moment: Moment): void;
  closeLens(): void;
  lensOverScreen(): Promise<void>;
}

let lens_opener: Element | null = null;

/** What had the focus when the Lens opened here: it gets it back when the Lens closes. */
export function take_lens_opener(): Element | null {
  const opener = lens_opener;
  lens_opener = null;
  return opener;
}

export const UiState = create<UiStateValue>()((set, get) => ({
  lensOpen: false,
  lensBusy: false,
  itemId: null,
  paletteOpen: false,

  openItem: (id) => set({ itemId: id }),
  closeItem: () => set({ itemId: null }),
  palette: (open) => set({ paletteOpen: open }),

  async openSession(session, glosses) {
    const { lens_store } = await load_lens_state();
    lens_store.getState().open(session, {
      mode: 'embedded',
      showTranslations: settings_now().lens.showTranslations,
      freeze: true,
      imageUrl: file_url(session.capture.imagePath),
      glosses,
    });
    // Taken before the page behind the Lens goes inert, which takes the focus off it.
    if (!get().lensOpen) lens_opener = globalThis.document?.activeElement ?? null;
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
      await get().openSession(session);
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
    const blocks = moment.analysis.blocks;
    const glosses = blocks && typeof blocks === 'object' && !Array.isArray(blocks) ? blocks : undefined;
    void get().openSession(session, glosses as Record<string, unknown> | undefined);
  },

  closeLens() {
    // Never loaded here means never opened here: only a state another view loaded may need the reset.
    if (lens_state) lens_state.lens_store.getState().reset();
    else void load_lens_state().then(({ lens_store }) => lens_store.getState().reset());
    set({ lensOpen: false });
  },

  async lensOverScreen() {
    // A browser page cannot cover the screen or capture it; the embedded Lens reads a picture given to it.
    if (!in_desktop_program()) {
      toast.info(LENS_NEEDS_DESKTOP.title, { description: LENS_NEEDS_DESKTOP.description });
      return;
    }
    try {
      await NativeApi.lensOpen(320);
    } catch (error) {
      toast.error('Lens unavailable', { description: error_message(error) });
    }
  },
}));

/**
 * Whether the embedded Lens, the command palette or a word's drawer lies over the page: the keys are
 * theirs then, and a page's own keys must not act on what is hidden under them (the drawer counts from
 * the moment it is asked for, before its code has come).
 */
export function page_keys_covered(): boolean {
  const { lensOpen, paletteOpen, itemId } = UiState.getState();
  return lensOpen || paletteOpen || itemId !== null;
}

/** The embedded Lens's close: it keeps every screen that was read, whatever the auto-save setting says. */
export async function close_embedded_lens(): Promise<void> {
  const [{ lens_store }, { persist_capture }, { persist_scene_chat }] = await Promise.all([
    load_lens_state(),
    import('../overlay/saving'),
    import('../overlay/scene_chat'),
  ]);
  const { session, bookmarked } = lens_store.getState();
  // Both saves read the Lens state before the reset below.
  if (session?.ocr)
    void persist_capture(bookmarked ? true : undefined).catch((e) => console.warn('persist capture failed', e));
  void persist_scene_chat().catch((e) => console.warn('persist scene chat failed', e));
  UiState.getState().closeLens();
}
