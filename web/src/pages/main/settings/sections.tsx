// The settings sections that write the settings document directly, one per part of the program.
import { Play } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { CEFR_LEVELS, NATIVE_LANGUAGES, language_list, language_of } from '../../../lib/languages';
import { speak, voices_for_language, type SystemVoice } from '../../../ai/speech';
import { error_message } from '../../../bridge/errors';
import { NativeApi } from '../../../bridge/native_api';
import type { MonitorInfo } from '../../../bridge/native_types';
import { open_path } from '../../../bridge/services';
import { in_shell } from '../../../bridge/shell';
import { sync_watch_terms } from '../../../engine/items';
import { preview_newest_word } from '../encounter_preview';
import { OcrNotice } from '../../overlay/OcrNotice';
import { useSettings, type SettingsPatch } from '../../../stores/settings';
import { save_setting } from '../save_setting';
import { Badge, Button, Input, Segmented, Switch, toast } from '../../../ui/kit';
import { HotkeyDisplay } from '../../../ui/learning';
import { scan_failure, useWatchStatus } from '../watch_status';
import { display_choices, monitor_setting, voice_line, type Choice } from './choices';
import { Row, Section, Select, ShortcutRecorder, Slider } from './parts';

const set = (patch: SettingsPatch) => void save_setting(patch);

/** Asks when the section opens and again whenever `key` changes; a failure leaves the fallback. */
function useAnswer<T>(ask: () => Promise<T>, fallback: T, key: string | null = null): T {
  const [value, set_value] = useState<T>(fallback);
  // The question and fallback of the latest render, asked when the key says so.
  const question = useRef({ ask, fallback });
  useEffect(() => {
    question.current = { ask, fallback };
  });
  useEffect(() => {
    if (!in_shell()) return;
    let live = true;
    set_value(question.current.fallback);
    question.current.ask().then(
      (v) => live && set_value(v),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [key]);
  return value;
}

const numbered = (values: readonly number[], label: (n: number) => string) =>
  values.map((n) => ({ value: String(n), label: label(n) }));

function NumberChoice({
  value,
  values,
  label,
  onChange,
  size,
}: {
  value: number;
  values: readonly number[];
  label: (n: number) => string;
  onChange: (n: number) => void;
  size?: 'sm' | 'md';
}) {
  return (
    <Segmented
      size={size}
      value={String(value)}
      options={numbered(values, label)}
      onChange={(v) => onChange(Number(v))}
    />
  );
}

export function AccountDescription() {
  const sync_on = useSettings((m) => m.s.sync.enabled);
  return sync_on
    ? 'Words and review progress also sync with your phone; decks stay on this computer.'
    : 'Words, decks and progress stay on this computer.';
}

export function LanguagesSection() {
  const s = useSettings((m) => m.s);
  const targets: Choice<string>[] = language_list()
    .filter((l) => l.code !== s.nativeLang)
    .map((l) => ({ value: l.code, label: `${l.flag}  ${l.name}` }));
  const natives: Choice<string>[] = NATIVE_LANGUAGES.map((code) => {
    const l = language_of(code);
    return { value: code, label: `${l.flag}  ${l.name}` };
  });
  const levels: Choice<string>[] = CEFR_LEVELS.map((l) => ({ value: l.id, label: `${l.id} · ${l.name}` }));
  return (
    <Section id="languages" title="Languages & level">
      <Row label="I'm learning" hint="Used for OCR, lookups and reviews">
        {/* The main window's effects send the watch list whenever the language changes. */}
        <Select
          label="I'm learning"
          value={s.targetLang}
          options={targets}
          onChange={(code) => set({ targetLang: code })}
        />
      </Row>
      <OcrNotice lang={s.targetLang} className="mx-5 my-3" />
      <Row label="I speak" hint="Explanations and translations use this language">
        <Select
          label="I speak"
          value={s.nativeLang}
          options={natives}
          onChange={(code) => set({ nativeLang: code as (typeof NATIVE_LANGUAGES)[number] })}
        />
      </Row>
      <Row label="My level" hint="Talvenix adapts explanations, examples and generated content">
        <Select
          label="My level"
          value={s.level}
          options={levels}
          onChange={(id) => set({ level: id as typeof s.level })}
        />
      </Row>
      <Row label="Explain in" hint="Immersion mode explains everything in the language you're learning">
        <Segmented
          value={s.ai.explainIn}
          options={[
            { value: 'native', label: language_of(s.nativeLang).name },
            { value: 'target', label: `${language_of(s.targetLang).name} (immersion)` },
          ]}
          onChange={(v) => set({ ai: { explainIn: v } })}
        />
      </Row>
      <Row label="Your name" hint="For a friendlier greeting">
        <Input
          aria-label="Your name"
          placeholder="Optional"
          value={s.userName}
          onChange={(e) => set({ userName: e.target.value })}
          className="w-52"
        />
      </Row>
      <Row label="Daily goal" hint="XP per day to keep your streak glowing">
        <NumberChoice
          value={s.dailyGoal}
          values={[30, 60, 120, 200]}
          label={(n) => `${n} XP`}
          onChange={(n) => set({ dailyGoal: n })}
        />
      </Row>
    </Section>
  );
}

function ScreenAccess() {
  const screen = useAnswer(() => NativeApi.permissionsStatus().then((p) => p.screen), false);
  // Granted is not enough: the watcher's own scans say whether the screen can be read.
  const failure = scan_failure(useWatchStatus()[0]);
  if (screen)
    return (
      <Row label="Screen access" hint={failure ?? 'Talvenix can read your screen'}>
        {failure ? <Badge tone="danger">Failing</Badge> : <Badge tone="known">Granted</Badge>}
      </Row>
    );
  return (
    <Row label="Screen access" hint="Required for the Lens and Encounters">
      <Button
        size="sm"
        onClick={async () => {
          await NativeApi.permissionsRequest('screen').catch(() => {});
          await NativeApi.openPrivacy('screen').catch(() => {});
        }}
      >
        Grant access
      </Button>
    </Row>
  );
}

export function LensSection() {
  const s = useSettings((m) => m.s);
  const monitors = useAnswer<MonitorInfo[]>(() => NativeApi.monitors(), []);
  const toggle = (label: string, hint: string, on: boolean, patch: (on: boolean) => SettingsPatch) => (
    <Row label={label} hint={hint}>
      <Switch checked={on} label={label} onChange={(v) => set(patch(v))} />
    </Row>
  );
  return (
    <Section id="lens" title="Lens" description="The overlay that reads text from your game.">
      <Row label="Lens shortcut" hint="Works in any app, including full-screen games">
        <ShortcutRecorder
          label="Lens shortcut"
          value={s.hotkeys.lens}
          onChange={(combo) => set({ hotkeys: { lens: combo } })}
        />
      </Row>
      <ScreenAccess />
      <Row label="Capture display" hint="Which monitor the Lens reads">
        <Select
          label="Capture display"
          value={s.capture.monitorId ?? 0}
          options={display_choices(monitors)}
          onChange={(id) => set({ capture: { monitorId: monitor_setting(id) } })}
        />
      </Row>
      {toggle(
        'Freeze frame',
        "Show the captured frame so moving scenes don't shift under your cursor",
        s.capture.freeze,
        (v) => ({
          capture: { freeze: v },
        }),
      )}
      {toggle(
        'Pre-translate the screen',
        'Translate every text block as soon as the Lens opens — hover any word for an instant gloss',
        s.lens.prefetch,
        (v) => ({ lens: { prefetch: v } }),
      )}
      {toggle(
        'Show translations by default',
        'Subtitles under each text block (toggle with T)',
        s.lens.showTranslations,
        (v) => ({
          lens: { showTranslations: v },
        }),
      )}
      {toggle('Reading aids', 'Furigana / pinyin above words', s.lens.readings, (v) => ({ lens: { readings: v } }))}
      {toggle(
        'Underline new words',
        "Dotted underline under words that aren't in your library yet",
        s.lens.highlightNew,
        (v) => ({
          lens: { highlightNew: v },
        }),
      )}
      <Row label="Dim background" hint="Spotlight on the text">
        <Slider
          label="Dim background"
          value={s.lens.dim}
          min={0}
          max={0.8}
          step={0.05}
          onChange={(v) => set({ lens: { dim: v } })}
        />
      </Row>
      {toggle(
        'Keep a history of moments',
        'Save explored screens so you can revisit them',
        s.lens.autoSaveCaptures,
        (v) => ({
          lens: { autoSaveCaptures: v },
        }),
      )}
    </Section>
  );
}

export function EncountersSection() {
  const s = useSettings((m) => m.s);
  const switch_encounters = (on: boolean) => {
    // As the sidebar's switch: the native side stores and broadcasts the new state.
    NativeApi.watchSetEnabled(on).catch((e) =>
      toast.error('Could not switch encounters', { description: error_message(e) }),
    );
    void sync_watch_terms();
  };
  return (
    <Section
      id="encounters"
      title="Encounters"
      description="Talvenix watches the screen for words you're learning and quizzes you right in the game."
    >
      <Row
        label="Enable encounters"
        hint={
          <span className="inline-flex items-center gap-1.5">
            Toggle anytime with <HotkeyDisplay combo={s.hotkeys.encounters} />
          </span>
        }
      >
        <Switch checked={s.encounters.enabled} label="Enable encounters" onChange={switch_encounters} />
      </Row>
      <Row label="Toggle shortcut">
        <ShortcutRecorder
          label="Toggle shortcut"
          value={s.hotkeys.encounters}
          onChange={(combo) => set({ hotkeys: { encounters: combo } })}
        />
      </Row>
      <Row label="Scan every" hint="Faster scans catch more words but use more CPU">
        <NumberChoice
          value={s.encounters.intervalMs}
          values={[1500, 2500, 4000, 8000]}
          label={(ms) => `${ms / 1000}s`}
          onChange={(n) => set({ encounters: { intervalMs: n } })}
        />
      </Row>
      <Row label="Quiz the same word at most every">
        <NumberChoice
          value={s.encounters.cooldownMinutes}
          values={[5, 15, 30, 60]}
          label={(n) => `${n} min`}
          onChange={(n) => set({ encounters: { cooldownMinutes: n } })}
        />
      </Row>
      <Row label="Graduation" hint="Correct answers needed: multiple choice → typed → known">
        <NumberChoice
          size="sm"
          value={s.encounters.mcToTyped}
          values={[1, 2, 3]}
          label={(n) => `${n}× choice`}
          onChange={(n) => set({ encounters: { mcToTyped: n } })}
        />
        <NumberChoice
          size="sm"
          value={s.encounters.typedToKnown}
          values={[1, 2, 3]}
          label={(n) => `${n}× typed`}
          onChange={(n) => set({ encounters: { typedToKnown: n } })}
        />
      </Row>
      <Row label="Preview" hint="See what an encounter looks like over your screen">
        <Button size="sm" onClick={() => void preview_newest_word(s.targetLang)}>
          Show encounter
        </Button>
      </Row>
    </Section>
  );
}

export function ReviewSection() {
  const srs = useSettings((m) => m.s.srs);
  return (
    <Section
      id="review"
      title="Review"
      description="Spaced repetition powered by FSRS — the modern algorithm behind Anki."
    >
      <Row label="New cards per day">
        <NumberChoice
          value={srs.newPerDay}
          values={[10, 20, 30, 50]}
          label={String}
          onChange={(n) => set({ srs: { newPerDay: n } })}
        />
      </Row>
      <Row label="Target retention" hint="Higher = more reviews, fewer forgotten words">
        <NumberChoice
          value={srs.retention}
          values={[0.85, 0.9, 0.95]}
          label={(r) => `${Math.round(r * 100)}%`}
          onChange={(n) => set({ srs: { retention: n } })}
        />
      </Row>
      <Row label="Production cards" hint="Also practice recalling the word from its meaning">
        <Switch checked={srs.production} label="Production cards" onChange={(v) => set({ srs: { production: v } })} />
      </Row>
    </Section>
  );
}

export function VoiceSection() {
  const target = useSettings((m) => m.s.targetLang);
  const tts = useSettings((m) => m.s.tts);
  const voices = useAnswer(() => voices_for_language(target), [] as SystemVoice[], target);
  const lang = language_of(target);
  const options: Choice<string>[] = [
    { value: '', label: 'Automatic (best available)' },
    ...voices.map((v) => ({ value: v.voiceURI, label: v.name })),
  ];
  return (
    <Section id="voice" title="Voice">
      <Row label="Voice engine">
        <Segmented
          value={tts.provider}
          options={[
            { value: 'system', label: 'System voices' },
            { value: 'elevenlabs', label: 'ElevenLabs' },
          ]}
          onChange={(v) => set({ tts: { provider: v } })}
        />
      </Row>
      <Row
        label={`Voice for ${lang.flag} ${lang.name}`}
        hint="Install more voices for speech-dispatcher from your distribution’s packages (such as espeak-ng or RHVoice) for best quality"
      >
        <Select
          label="Voice"
          value={tts.voices[target] ?? ''}
          options={options}
          onChange={(id) => set({ tts: { voices: { ...tts.voices, [target]: id } } })}
        />
        <Button
          size="icon-sm"
          variant="ghost"
          title="Play"
          aria-label="Play"
          icon={<Play className="size-4" />}
          onClick={() => void speak(voice_line(target), target)}
        />
      </Row>
      <Row label="Speaking rate">
        <Slider
          label="Speaking rate"
          value={tts.rate}
          min={0.6}
          max={1.2}
          step={0.05}
          onChange={(v) => set({ tts: { rate: v } })}
        />
      </Row>
    </Section>
  );
}

export function AppearanceSection() {
  const theme = useSettings((m) => m.s.ui.theme);
  return (
    <Section id="appearance" title="Appearance">
      <Row label="Theme">
        <Segmented
          value={theme}
          options={[
            { value: 'dark', label: 'Dark' },
            { value: 'light', label: 'Light' },
            { value: 'system', label: 'System' },
          ]}
          onChange={(v) => set({ ui: { theme: v } })}
        />
      </Row>
    </Section>
  );
}

async function open_data_folder() {
  try {
    const paths = await NativeApi.appPaths();
    if (paths.config) await open_path(paths.config);
  } catch (e) {
    console.error('could not open the data folder', error_message(e));
  }
}

export function DataSection() {
  const usage = useSettings((m) => m.s.privacy.usageStats);
  return (
    <Section id="data" title="Data">
      <Row label="Data folder" hint="Your library database, moments and crops live here">
        <Button size="sm" onClick={() => void open_data_folder()}>
          Open
        </Button>
      </Row>
      <Row
        label="Share anonymous usage statistics"
        hint="Which steps and features get used (never words, text, screenshots or game names), counted on our own server so we can see where Talvenix gets in the way"
      >
        <Switch
          checked={usage}
          label="Share anonymous usage statistics"
          onChange={(v) => set({ privacy: { usageStats: v } })}
        />
      </Row>
      <Row label="Replay onboarding">
        <Button size="sm" onClick={() => set({ onboarded: false, onboardingStep: 0 })}>
          Start
        </Button>
      </Row>
    </Section>
  );
}
