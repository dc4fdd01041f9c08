// The native commands as the pages call them: one typed call over the closed table of names with
// their arguments and replies (printed from the native command table), and `NativeApi` with a method
// per command. A misspelt command, an undeclared member or a wrong argument fails to compile.
import type { Channel } from './channel';
import type { Commands } from './commands.generated';
import type { ChatEvent, ChatRequest, RawBody, SpeechEvent, WatchTerm } from './native_types';
import { invoke } from './shell';

export type { Commands } from './commands.generated';
export type { RawBody } from './native_types';

export type CommandName = keyof Commands;

/** Calls one native command; rejects with the command's error text. */
export function call_native<C extends CommandName>(
  command: C,
  args: Commands[C]['args'],
): Promise<Commands[C]['reply']> {
  if (is_raw(args)) return invoke(command, args.bytes, { headers: present(args.headers) as Record<string, string> });
  return invoke(command, present(args));
}

/**
 * Calls one native command with its arguments already written as JSON text (UTF-8), for arguments so
 * big that writing them in one go would hold the page up; the caller keeps the text to the command's
 * arguments.
 */
export function call_native_json<C extends CommandName>(command: C, args_json: Uint8Array): Promise<Commands[C]['reply']> {
  return invoke(command, args_json, { json: true });
}

function is_raw(args: unknown): args is RawBody {
  return typeof args === 'object' && args !== null && (args as RawBody).bytes instanceof Uint8Array;
}

/** The arguments without the members the caller left out, so the command applies its own default. */
function present(args: object): Record<string, unknown> {
  return Object.fromEntries(Object.entries(args).filter(([, value]) => value !== undefined));
}

type Bytes = Blob | ArrayBuffer | Uint8Array;

async function bytes_of(data: Bytes): Promise<Uint8Array> {
  if (data instanceof Uint8Array) return data;
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  return new Uint8Array(await data.arrayBuffer());
}

function lang_header(lang: string | undefined): { 'x-lang'?: string } {
  return lang ? { 'x-lang': lang } : {};
}

/** One method per native command; the reply is the command's JSON value. */
export const NativeApi = {
  settingsGet: () => call_native('settings_get', {}),
  settingsSet: (patch: unknown) => call_native('settings_set', { patch }),

  aiStatus: () => call_native('ai_status', {}),
  aiSetKey: (provider: string, key?: string) => call_native('ai_set_key', { provider, key }),
  aiChat: (req: ChatRequest, onEvent: Channel<ChatEvent>) => call_native('ai_chat', { req, onEvent }),
  aiCancel: (id: string) => call_native('ai_cancel', { id }),
  aiTranscribe: async (audio: Blob, lang?: string) =>
    call_native('ai_transcribe', {
      bytes: await bytes_of(audio),
      headers: { 'x-mime': audio.type || 'audio/webm', ...lang_header(lang) },
    }),
  aiEmbed: (texts: string[]) => call_native('ai_embed', { texts }),
  voiceStart: (onLevel: Channel<number>) => call_native('voice_start', { onLevel }),
  voiceStop: (id: number) => call_native('voice_stop', { id }),
  voiceCancel: (id: number) => call_native('voice_cancel', { id }),
  aiTts: (text: string, lang: string, voice?: string) => call_native('ai_tts', { text, lang, voice }),
  aiPing: (provider: string) => call_native('ai_ping', { provider }),
  speechVoices: (lang: string) => call_native('speech_voices', { lang }),
  speechSpeak: (text: string, lang: string, voice: string | undefined, rate: number, onEvent: Channel<SpeechEvent>) =>
    call_native('speech_speak', { text, lang, voice, rate, onEvent }),
  speechStop: () => call_native('speech_stop', {}),

  accountStatus: () => call_native('account_status', {}),
  accountStart: (email: string) => call_native('account_start', { email }),
  accountVerify: (email: string, code: string, marketing = false) =>
    call_native('account_verify', { email, code, marketing }),
  accountSetMarketing: (on: boolean) => call_native('account_set_marketing', { on }),
  accountMe: () => call_native('account_me', {}),
  accountFeedback: (body: unknown, email?: string) => call_native('account_feedback', { body, email }),
  accountLogout: () => call_native('account_logout', {}),
  accountDelete: () => call_native('account_delete', {}),
  accountSync: (body: unknown) => call_native('account_sync', { body }),
  accountSyncDelete: () => call_native('account_sync_delete', {}),

  lensOpen: (delayMs?: number) => call_native('lens_open', { delayMs }),
  lensClose: (reactivate: boolean) => call_native('lens_close', { reactivate }),
  lensSession: () => call_native('lens_session', {}),
  lensImagePath: (path: string, lang?: string) => call_native('lens_image_path', { path, lang }),
  lensImageBytes: async (image: Bytes, lang?: string) =>
    call_native('lens_image_bytes', { bytes: await bytes_of(image), headers: lang_header(lang) }),
  lensRerunOcr: (id: string, imagePath: string | null | undefined, lang: string) =>
    call_native('lens_rerun_ocr', { id, imagePath, lang }),
  captureCrop: (
    id: string,
    imagePath: string | null | undefined,
    rect: [number, number, number, number],
    pad?: number,
  ) => call_native('capture_crop', { id, imagePath, rect, pad }),
  monitors: () => call_native('monitors', {}),
  ocrLanguages: () => call_native('ocr_languages', {}),
  ocrSupport: (lang: string) => call_native('ocr_support', { lang }),

  watchSetTerms: (terms: WatchTerm[]) => call_native('watch_set_terms', { terms }),
  watchSetEnabled: (enabled: boolean) => call_native('watch_set_enabled', { enabled }),
  watchStatus: () => call_native('watch_status', {}),
  watchResetCooldown: (itemId?: string) => call_native('watch_reset_cooldown', { itemId }),
  popupClose: (reactivate: boolean) => call_native('popup_close', { reactivate }),
  encounterPreview: (itemId: string, form: string) => call_native('encounter_preview', { itemId, form }),

  permissionsStatus: () => call_native('permissions_status', {}),
  permissionsRequest: (kind: string) => call_native('permissions_request', { kind }),
  openPrivacy: (kind: string) => call_native('open_privacy', { kind }),
  appPaths: () => call_native('app_paths', {}),
  showMain: (route?: string) => call_native('show_main', { route }),
  deleteFiles: (paths: string[]) => call_native('delete_files', { paths }),
  saveTextFile: (path: string, contents: string) => call_native('save_text_file', { path, contents }),

  ankiReadApkg: (path: string) => call_native('anki_read_apkg', { path }),
  ankiConnect: (action: string, params?: unknown) => call_native('anki_connect', { action, params }),
} as const;

export type NativeApiMethods = typeof NativeApi;
