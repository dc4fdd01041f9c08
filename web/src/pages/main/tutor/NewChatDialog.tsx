// Starting a conversation: a tutor chat, or a roleplay from a preset, typed by hand or suggested from the
// last game screen read with the Lens. The fields outlive closing the dialog until a roleplay starts.
import { GraduationCap, Sparkles, Theater } from 'lucide-react';
import { useEffect, useRef } from 'react';
import { create } from 'zustand';
import { suggest_roleplay } from '../../../ai/chat_tasks';
import { language_of } from '../../../lib/languages';
import { normalize_translation, translate_text } from '../../../ai/study_tasks';
import { error_message } from '../../../bridge/errors';
import { list_captures } from '../../../engine/moments';
import { useSettings } from '../../../stores/settings';
import type { RoleplayStart } from './chats';
import { Button, Dialog, FieldLabel, Input, Textarea, cn, toast } from '../../../ui/kit';
import { HotkeyDisplay } from '../../../ui/learning';
import { time_ago } from '../../../ui/utils';
import { character_name, explanation_language } from './texts';
import { command_key_held } from '../../../ui/keys';

export const PRESETS = [
  {
    label: 'Innkeeper',
    character: 'Marta, a cheerful innkeeper',
    scenario: 'I arrive at her inn late at night, tired and short on gold, and need a room.',
  },
  {
    label: 'Merchant',
    character: 'Old Gil, a sly weapons merchant',
    scenario: 'I want a better sword, but his prices are suspiciously high — I try to haggle.',
  },
  {
    label: 'Party member',
    character: 'Rin, a bold swordswoman in my party',
    scenario: "We're camping before the final dungeon, talking about our plan and our fears.",
  },
  {
    label: 'Quest giver',
    character: 'Captain Aldo of the town guard',
    scenario: 'Monsters keep raiding the farms; he explains the quest and I ask questions.',
  },
  {
    label: 'Rival',
    character: 'Kai, my cocky rival',
    scenario: 'We meet again at the tournament gates and trade taunts before the match.',
  },
] as const;

export type ChatMode = 'tutor' | 'roleplay';

interface DialogFields {
  mode: ChatMode;
  character: string;
  scenario: string;
  opening: string;
  info: string | null;
  suggesting: boolean;
  starting: boolean;
}

const EMPTY = { character: '', scenario: '', opening: '', info: null, suggesting: false };

/** What the dialog holds while the tutor page lives (not persisted). */
export const NewChatFields = create<DialogFields>()(() => ({ mode: 'tutor', ...EMPTY, starting: false }));
let suggestion_seq = 0;

/** The translation the opening line is shown with, in the roleplay reply form. */
async function opening_with_translation(opening: string, native: string): Promise<string> {
  try {
    const first = normalize_translation(await translate_text(opening, native)).options[0]?.text.trim();
    return first ? `${opening}\n~~~\n${first}` : opening;
  } catch {
    return opening;
  }
}

export async function suggest_from_last_moment(lang: string, native: string): Promise<void> {
  const seq = ++suggestion_seq;
  const set = NewChatFields.setState;
  set({ suggesting: true });
  try {
    const moment = (await list_captures({ lang, limit: 1 }))[0] ?? (await list_captures({ limit: 1 }))[0];
    if (!moment || !moment.text.trim()) {
      toast('No moments yet', { description: 'Capture a game screen with the Lens first — or pick a preset.' });
      return;
    }
    const answer = await suggest_roleplay(moment.text);
    if (seq !== suggestion_seq) return;
    set({
      character: answer.character,
      scenario: answer.scenario,
      opening: answer.opening,
      info: `${moment.source?.trim() || 'your last moment'} · ${time_ago(moment.createdAt)}`,
    });
    // Asked ahead so the start finds the translation cached.
    if (answer.opening) void translate_text(answer.opening, native).catch(() => {});
  } catch (error) {
    if (seq === suggestion_seq) toast.error("Couldn't suggest a roleplay", { description: error_message(error) });
  } finally {
    if (seq === suggestion_seq) set({ suggesting: false });
  }
}

export function pick_preset(preset: (typeof PRESETS)[number]): void {
  suggestion_seq++;
  NewChatFields.setState({
    suggesting: false,
    character: preset.character,
    scenario: preset.scenario,
    opening: '',
    info: null,
  });
}

export function NewChatDialog({
  open,
  mode,
  autoSuggest,
  onOpenChange,
  onStartTutor,
  onStartRoleplay,
}: {
  open: boolean;
  mode: ChatMode;
  autoSuggest: boolean;
  onOpenChange(open: boolean): void;
  onStartTutor(): void;
  onStartRoleplay(start: RoleplayStart): Promise<unknown>;
}) {
  const settings = useSettings((m) => m.s);
  const fields = NewChatFields();
  const set = NewChatFields.setState;
  const language = language_of(settings.targetLang).name;
  const explain = explanation_language(settings);
  const opened = useRef(false);

  useEffect(() => {
    if (!open) {
      opened.current = false;
      return;
    }
    if (opened.current) return;
    opened.current = true;
    set({ mode, starting: false });
    if (autoSuggest) void suggest_from_last_moment(settings.targetLang, settings.nativeLang);
  }, [open, mode, autoSuggest, settings.targetLang, settings.nativeLang, set]);

  const can_start = fields.character.trim() !== '' && fields.scenario.trim() !== '' && !fields.suggesting;
  const name = character_name(fields.character) || 'the character';

  const start_roleplay = async () => {
    const now = NewChatFields.getState();
    if (!can_start || now.starting) return;
    set({ starting: true });
    try {
      const opening = now.opening.trim();
      const text = opening ? await opening_with_translation(opening, settings.nativeLang) : '';
      await onStartRoleplay({ character: now.character.trim(), scenario: now.scenario.trim(), opening: text });
      onOpenChange(false);
      set(EMPTY);
    } catch (error) {
      toast.error("Couldn't start the roleplay", { description: error_message(error) });
    } finally {
      set({ starting: false });
    }
  };

  const modes = [
    {
      value: 'tutor' as const,
      icon: <GraduationCap className="size-5" />,
      title: 'Tutor',
      body: `Grammar, nuance, corrections and quizzes — explained in ${explain}.`,
    },
    {
      value: 'roleplay' as const,
      icon: <Theater className="size-5" />,
      title: 'Roleplay',
      body: `Talk to a character in ${language}. Mistakes get gently corrected.`,
    },
  ];

  return (
    <Dialog
      open={open}
      onOpenChange={onOpenChange}
      title="New chat"
      description={`Practice ${language} your way.`}
      wide
      footer={
        <>
          <Button variant="ghost" onClick={() => onOpenChange(false)}>
            Cancel
          </Button>
          {fields.mode === 'tutor' ? (
            <Button
              variant="primary"
              onClick={() => {
                onOpenChange(false);
                onStartTutor();
              }}
            >
              Start chat
            </Button>
          ) : (
            <Button variant="primary" disabled={!can_start} loading={fields.starting} onClick={start_roleplay}>
              Start roleplay
            </Button>
          )}
        </>
      }
    >
      <div className="grid grid-cols-2 gap-3" role="radiogroup" aria-label="Kind of chat">
        {modes.map((m) => (
          <button
            key={m.value}
            type="button"
            role="radio"
            aria-checked={fields.mode === m.value}
            onClick={() => set({ mode: m.value })}
            className={cn(
              'rounded-card border p-4 text-left transition',
              fields.mode === m.value ? 'border-accent bg-accent-soft' : 'border-line bg-surface-2 hover:bg-surface-3',
            )}
          >
            <div className="mb-1 flex items-center gap-2 font-semibold">
              {m.icon}
              {m.title}
            </div>
            <div className="text-sm text-fg-muted">{m.body}</div>
          </button>
        ))}
      </div>

      {fields.mode === 'tutor' ? (
        <div className="mt-5 space-y-3 text-sm text-fg-muted">
          <p>
            Your tutor knows your level ({settings.level}) and the words you're studying. Write in {language} any time
            and it corrects you first, then answers.
          </p>
          <p>
            Scene chats start from the Lens — press <HotkeyDisplay combo={settings.hotkeys.lens} /> in a game and ask
            about the screen.
          </p>
        </div>
      ) : (
        <div className="mt-5 space-y-4">
          <div className="flex items-center justify-between gap-3 rounded-card bg-surface-2 px-4 py-3 text-sm">
            <span className="text-fg-muted">
              {fields.info ? `Built from ${fields.info}` : 'Turn the last screen you read with the Lens into a scene.'}
            </span>
            <Button
              size="sm"
              variant="soft"
              icon={<Sparkles className="size-4" />}
              loading={fields.suggesting}
              onClick={() => void suggest_from_last_moment(settings.targetLang, settings.nativeLang)}
            >
              Suggest from my last moment
            </Button>
          </div>
          <div className="flex flex-wrap gap-2">
            {PRESETS.map((preset) => (
              <Button
                key={preset.label}
                size="xs"
                variant={fields.character === preset.character ? 'soft' : 'secondary'}
                className={cn(fields.character === preset.character && 'ring-1 ring-accent')}
                aria-pressed={fields.character === preset.character}
                onClick={() => pick_preset(preset)}
              >
                {preset.label}
              </Button>
            ))}
          </div>
          <label className="block">
            <FieldLabel label="Character" />
            <Input
              value={fields.character}
              disabled={fields.suggesting}
              placeholder="Who should Talvenix play? e.g. Marta, a cheerful innkeeper"
              onChange={(e) => set({ character: e.target.value })}
            />
          </label>
          <label className="block">
            <FieldLabel label="Scenario" />
            <Textarea
              rows={2}
              value={fields.scenario}
              disabled={fields.suggesting}
              placeholder="Set the scene, e.g. I arrive late at night and need a room."
              onChange={(e) => set({ scenario: e.target.value })}
            />
          </label>
          <label className="block">
            <FieldLabel
              label={
                <>
                  Opening line <span className="font-normal text-fg-subtle">(optional)</span>
                </>
              }
              hint={`Leave empty and ${name} will open the scene.`}
            />
            <Textarea
              rows={2}
              lang={settings.targetLang}
              value={fields.opening}
              disabled={fields.suggesting}
              placeholder={`Their first line, in ${language}`}
              onChange={(e) => set({ opening: e.target.value })}
              onKeyDown={(e) => {
                if (e.key === 'Enter' && command_key_held(e)) {
                  e.preventDefault();
                  void start_roleplay();
                }
              }}
            />
          </label>
        </div>
      )}
    </Dialog>
  );
}
