// The complete settings document as the pages read it. The native store keeps only what was ever
// written; every page merges that over these defaults, so nothing below needs a null check.
import type { NativeLanguage } from '../lib/languages';
import type { MonitorInfo } from '../bridge/native_types';

export const LEVELS = ['A1', 'A2', 'B1', 'B2', 'C1', 'C2'] as const;
export type Level = (typeof LEVELS)[number];

export interface Settings {
  onboarded: boolean;
  onboardingStep: number;
  userName: string;
  targetLang: string;
  nativeLang: NativeLanguage;
  level: Level;
  /** XP a day: 30, 60, 120 or 200. */
  dailyGoal: number;
  hotkeys: { lens: string; encounters: string };
  /** `monitorId` null: the display under the mouse. */
  capture: { monitorId: MonitorInfo['id'] | null; freeze: boolean };
  /** `minTextHeight` is read natively only and appears when the stored file holds it. */
  ocr: { accurate: boolean; languageCorrection: boolean; minTextHeight?: number };
  lens: {
    prefetch: boolean;
    readings: boolean;
    highlightNew: boolean;
    /** 0 to 0.8 in steps of 0.05. */
    dim: number;
    autoSaveCaptures: boolean;
    showTranslations: boolean;
  };
  /** `accurateOcr` is read natively only and appears when the stored file holds it. */
  encounters: {
    enabled: boolean;
    intervalMs: number;
    cooldownMinutes: number;
    mcToTyped: number;
    typedToKnown: number;
    autoDismissSec: number;
    accurateOcr?: boolean;
  };
  /** Each model empty (the default route) or "provider:model". */
  ai: {
    models: { fast?: string; smart?: string; vision?: string };
    explainIn: 'native' | 'target';
    source: 'account' | 'keys';
  };
  account: { apiBase: string };
  tts: {
    provider: 'system' | 'elevenlabs';
    /** Language code to a system voice; absent for automatic. */
    voices: Record<string, string>;
    /** 0.6 to 1.2 in steps of 0.05. */
    rate: number;
    autoplay: boolean;
  };
  anki: { url: string; deck: string; noteType: string };
  ui: { theme: 'dark' | 'light' | 'system'; reduceMotion: boolean; sound: boolean };
  srs: { newPerDay: number; retention: number; production: boolean };
  privacy: { usageStats: boolean };
  sync: { enabled: boolean };
}

// Frozen all the way down: the merged copies share the groups a document does not override.
function deep_freeze<T>(value: T): T {
  if (typeof value === 'object' && value !== null) {
    for (const member of Object.values(value)) deep_freeze(member);
    Object.freeze(value);
  }
  return value;
}

export const PAGE_DEFAULTS: Readonly<Settings> = deep_freeze<Settings>({
  onboarded: false,
  onboardingStep: 0,
  userName: '',
  targetLang: 'ja',
  nativeLang: 'en',
  level: 'A2',
  dailyGoal: 60,
  hotkeys: { lens: 'CommandOrControl+Shift+Space', encounters: 'CommandOrControl+Shift+E' },
  capture: { monitorId: null, freeze: true },
  ocr: { accurate: true, languageCorrection: true },
  lens: {
    prefetch: true,
    readings: true,
    highlightNew: false,
    dim: 0.45,
    autoSaveCaptures: true,
    showTranslations: false,
  },
  encounters: {
    enabled: false,
    intervalMs: 2500,
    cooldownMinutes: 15,
    mcToTyped: 2,
    typedToKnown: 2,
    autoDismissSec: 25,
  },
  ai: { models: {}, explainIn: 'native', source: 'account' },
  account: { apiBase: '' },
  tts: { provider: 'system', voices: {}, rate: 0.95, autoplay: false },
  anki: { url: 'http://127.0.0.1:8765', deck: 'Talvenix', noteType: 'Basic' },
  ui: { theme: 'dark', reduceMotion: false, sound: true },
  srs: { newPerDay: 20, retention: 0.9, production: true },
  privacy: { usageStats: true },
  sync: { enabled: false },
});
