// Each page's copy of the settings: the stored document merged over the page defaults. Pages change
// settings only through `update`, which applies the change here at once and then sends it natively;
// the whole document that comes back (and every `settings://changed`) replaces the copy.
import { create } from 'zustand';
import { NativeEvents } from '../bridge/events';
import { NativeApi } from '../bridge/native_api';
import { in_shell, shell } from '../bridge/shell';
import { set_engine_settings } from '../engine/settings';
import { PAGE_DEFAULTS, type Settings } from './settings_defaults';

export type SettingsPatch = { [K in keyof Settings]?: DeepPartial<Settings[K]> };
type DeepPartial<T> = T extends readonly unknown[] ? T : T extends object ? { [K in keyof T]?: DeepPartial<T[K]> } : T;

function is_plain_object(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/**
 * Merges a patch into a base: objects member by member, recursively; anything else in the patch
 * (arrays, texts, numbers, booleans, null) replaces what the base holds. The native store merges
 * patches by the same rule.
 */
export function merge_settings(base: unknown, patch: unknown): unknown {
  if (!is_plain_object(base) || !is_plain_object(patch)) return patch === undefined ? base : patch;
  const merged: Record<string, unknown> = { ...base };
  for (const [key, value] of Object.entries(patch)) {
    if (value === undefined) continue; // dropped on the way to the native side too
    merged[key] = is_plain_object(merged[key]) && is_plain_object(value) ? merge_settings(merged[key], value) : value;
  }
  return merged;
}

function over_defaults(document: unknown): Settings {
  return merge_settings(PAGE_DEFAULTS, document) as Settings;
}

export interface SettingsMirrorState {
  /** The defaults merged with the last document received. */
  s: Settings;
  /** False until the first load finished, inside or outside the shell. */
  loaded: boolean;
  /**
   * Applies the patch here at once, then sends it; rejects with the native error text, the copy back
   * on the stored document.
   */
  update(patch: SettingsPatch): Promise<void>;
}

export const SettingsMirror = create<SettingsMirrorState>()((set, get) => ({
  s: over_defaults({}),
  loaded: false,
  async update(patch) {
    set({ s: merge_settings(get().s, patch) as Settings });
    if (!in_shell()) return;
    let document: unknown;
    try {
      document = await NativeApi.settingsSet(patch);
    } catch (error) {
      // The change was not stored: the controls show what is.
      const stored = await NativeApi.settingsGet().catch(() => undefined);
      if (stored !== undefined) set({ s: over_defaults(stored) });
      throw error;
    }
    set({ s: over_defaults(document) });
  },
}));

// The data layer reads the settings it needs from each version this copy holds.
set_engine_settings(SettingsMirror.getState().s);
SettingsMirror.subscribe((mirror, before) => {
  if (mirror.s !== before.s) set_engine_settings(mirror.s);
});

let load_started = false;

/**
 * Loads this page's copy once: reads the stored document, then follows `settings://changed`. A page
 * calls it before its first view; a second call answers the current copy at once.
 */
export async function load_page_settings(): Promise<Settings> {
  if (load_started) return SettingsMirror.getState().s;
  load_started = true;
  if (in_shell()) {
    try {
      const document = await NativeApi.settingsGet();
      SettingsMirror.setState({ s: over_defaults(document) });
    } catch (error) {
      // The store answers its document without failing; should it ever, the page runs on defaults.
      console.error('could not read the settings', error);
    }
    // Answered only once the shell confirmed the subscription, so that a page that loaded its copy
    // hears every later change. The mirror lives as long as the page: it never unsubscribes.
    await shell()
      .listen(NativeEvents.settingsChanged, (e) => SettingsMirror.setState({ s: over_defaults(e.payload) }))
      .catch((error) => console.error('could not follow settings changes', error));
  }
  SettingsMirror.setState({ loaded: true });
  return SettingsMirror.getState().s;
}

/** The current settings, for code outside components. */
export function settings_now(): Settings {
  return SettingsMirror.getState().s;
}

/** Subscribes a component to a part of the settings, e.g. `useSettings((m) => m.s.lens)`. */
export const useSettings = SettingsMirror;

export { PAGE_DEFAULTS, type Settings };
