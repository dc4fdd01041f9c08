// The learner's settings as the data layer reads them. The pages' copy of the settings hands in every
// new version, so nothing here reaches up to the pages' stores. Until then no language is chosen and
// every other choice reads as its default (an absent member).
export interface EngineSettings {
  targetLang: string;
  srs?: { newPerDay?: number; retention?: number; production?: boolean };
  privacy?: { usageStats?: boolean };
}

let current: EngineSettings = { targetLang: '' };

export function set_engine_settings(next: EngineSettings): void {
  current = next;
}

export function engine_settings(): EngineSettings {
  return current;
}
