// The fixed choices of the settings page: AI models per tier, provider key rows, voice test lines,
// and the display list.
import type { MonitorInfo, ProviderKeyStatus } from '../../../bridge/native_types';

export type Tier = 'fast' | 'smart' | 'vision';

export interface Choice<V> {
  value: V;
  label: string;
}

export const MODEL_CHOICES: Record<Tier, readonly Choice<string>[]> = {
  fast: [
    { value: '', label: 'Default · Qwen 3.8 Flash' },
    { value: 'tensorx:deepseek/deepseek-v4.1-flash', label: 'DeepSeek V4.1 Flash' },
    { value: 'tensorx:z-ai/glm-5.3-flash', label: 'GLM 5.3 Flash' },
    { value: 'cortecs:mistral-small-2603', label: 'Mistral Small (EU)' },
  ],
  smart: [
    { value: '', label: 'Default · DeepSeek V4.1 Flash' },
    { value: 'tensorx:moonshotai/kimi-k3', label: 'Kimi K3' },
    { value: 'tensorx:z-ai/glm-5.3', label: 'GLM 5.3' },
    { value: 'tensorx:deepseek/deepseek-v4-pro-0813', label: 'DeepSeek V4 Pro' },
    { value: 'tensorx:qwen/qwen3.8-flash-next', label: 'Qwen 3.8 Flash' },
  ],
  vision: [
    { value: '', label: 'Default · Qwen 3.8 Flash' },
    { value: 'tensorx:moonshotai/kimi-k3', label: 'Kimi K3' },
    { value: 'cortecs:mistral-small-2603', label: 'Mistral Small (EU)' },
  ],
};

export const MODEL_ROWS: readonly { tier: Tier; label: string; hint: string }[] = [
  { tier: 'fast', label: 'Lookup model', hint: 'Word lookups, breakdowns, glossing — speed matters' },
  { tier: 'smart', label: 'Writing model', hint: 'Decks, journals, longer generation' },
  { tier: 'vision', label: 'Vision model', hint: 'Understanding screenshots' },
];

type Models = { fast?: string; smart?: string; vision?: string };

/** The models after choosing `value` for one tier: the other tiers stay; the default is stored as "". */
export function models_with(models: Models, tier: Tier, value: string): Models {
  return { ...models, [tier]: value };
}

export const PROVIDERS: Record<string, { name: string; hint: string }> = {
  tensorx: { name: 'TensorX', hint: 'Primary AI: lookups, breakdowns, speech recognition' },
  cortecs: { name: 'Cortecs', hint: 'EU fallback router when TensorX is unavailable' },
  elevenlabs: { name: 'ElevenLabs (voices)', hint: 'Optional natural voices for pronunciation' },
};

export function provider_name(id: string): string {
  return PROVIDERS[id]?.name ?? id;
}

export function key_state(p: ProviderKeyStatus): string {
  if (!p.configured) return 'not set';
  return p.source === 'env' ? 'from .env' : 'configured';
}

export const can_test_key = (p: ProviderKeyStatus) => p.configured && p.id !== 'elevenlabs';

const VOICE_LINES: Record<string, string> = {
  ja: '旅の者よ、よく来てくれた。',
  es: '¡Bienvenido, viajero!',
  fr: 'Bienvenue, voyageur !',
  de: 'Willkommen, Reisender!',
  ko: '어서 오게, 여행자여.',
  'zh-Hans': '旅行者，欢迎你。',
  it: 'Benvenuto, viaggiatore!',
  pt: 'Bem-vindo, viajante!',
  ru: 'Добро пожаловать, путник!',
};

export const voice_line = (lang: string) => VOICE_LINES[lang] ?? 'Hello, traveler!';

/** The display select: "Display under the mouse" (0), then one entry per display. */
export function display_choices(monitors: readonly MonitorInfo[]): Choice<number>[] {
  return [
    { value: 0, label: 'Display under the mouse' },
    ...monitors.map((m) => ({
      value: m.id,
      label: `${m.name || `Display ${m.id}`} (${Math.round(m.width)}×${Math.round(m.height)})`,
    })),
  ];
}

/** What the display select stores: null for the display under the mouse. */
export const monitor_setting = (value: number): number | null => (value === 0 ? null : value);

export interface UsageRow {
  model: string;
  provider: string;
  calls: number;
  prompt: number;
  completion: number;
  avg_ms: number;
}

export function usage_line(row: UsageRow): { model: string; calls: string; tokens: string; ms: string } {
  return {
    model: row.model,
    calls: `${row.calls} calls`,
    tokens: `${Math.round(((row.prompt ?? 0) + (row.completion ?? 0)) / 1000)}k tokens`,
    ms: `${Math.round(row.avg_ms ?? 0)} ms`,
  };
}
