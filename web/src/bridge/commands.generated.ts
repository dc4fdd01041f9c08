// The native commands as the pages call them, printed from the native command table
// (native/commands/command_table.cpp). Do not edit: change the table, then run
// `cmake --build build --target command_types`.
import type { Channel } from './channel';
import type {
  AccountStatus,
  AnkiPackage,
  AppPaths,
  Box,
  ChatEvent,
  ChatRequest,
  LensSession,
  MonitorInfo,
  OcrResult,
  OcrSupport,
  ProviderKeyStatus,
  RawBody,
  SettingsDocument,
  SpeechEvent,
  SyncExchange,
  SystemVoice,
  Transcription,
  VoiceRecording,
  WatchStatus,
  WatchTerm,
} from './native_types';

/** Every native command: its JSON arguments (or raw body and headers) and its reply. */
export interface Commands {
  settings_get: { args: Record<string, never>; reply: SettingsDocument };
  settings_set: { args: { patch: unknown }; reply: SettingsDocument };
  app_paths: { args: Record<string, never>; reply: AppPaths };
  show_main: { args: { route?: string | null }; reply: null };
  open_privacy: { args: { kind: string }; reply: boolean };
  delete_files: { args: { paths: string[] }; reply: number };
  save_text_file: { args: { path: string; contents: string }; reply: null };
  permissions_status: { args: Record<string, never>; reply: { screen: boolean } };
  permissions_request: { args: { kind: string }; reply: boolean };
  watch_status: { args: Record<string, never>; reply: WatchStatus };
  watch_set_terms: { args: { terms: WatchTerm[] }; reply: WatchStatus };
  watch_set_enabled: { args: { enabled: boolean }; reply: WatchStatus };
  watch_reset_cooldown: { args: { itemId?: string | null }; reply: null };
  popup_close: { args: { reactivate: boolean }; reply: null };
  encounter_preview: { args: { itemId: string; form: string }; reply: null };
  monitors: { args: Record<string, never>; reply: MonitorInfo[] };
  ocr_languages: { args: Record<string, never>; reply: string[] };
  ocr_support: { args: { lang: string }; reply: OcrSupport & { package: string | null } };
  lens_open: { args: { delayMs?: number | null }; reply: null };
  lens_close: { args: { reactivate: boolean }; reply: null };
  lens_session: { args: Record<string, never>; reply: LensSession | null };
  lens_image_path: { args: { path: string; lang?: string | null }; reply: LensSession };
  lens_image_bytes: { args: RawBody<'x-lang'>; reply: LensSession };
  lens_rerun_ocr: { args: { id: string; imagePath?: string | null; lang: string }; reply: OcrResult };
  capture_crop: { args: { id: string; imagePath?: string | null; rect: Box; pad?: number | null }; reply: string };
  account_status: { args: Record<string, never>; reply: AccountStatus };
  account_start: { args: { email: string }; reply: string | null };
  account_verify: { args: { email: string; code: string; marketing?: boolean | null }; reply: AccountStatus };
  account_set_marketing: { args: { on: boolean }; reply: { marketing?: boolean; [member: string]: unknown } };
  account_me: { args: Record<string, never>; reply: Record<string, unknown> };
  account_feedback: { args: { body: unknown; email?: string | null }; reply: null };
  account_logout: { args: Record<string, never>; reply: null };
  account_delete: { args: Record<string, never>; reply: null };
  account_sync: { args: { body: unknown }; reply: SyncExchange };
  account_sync_delete: { args: Record<string, never>; reply: null };
  ai_status: { args: Record<string, never>; reply: ProviderKeyStatus[] };
  ai_set_key: { args: { provider: string; key?: string | null }; reply: ProviderKeyStatus[] };
  ai_chat: { args: { req: ChatRequest; onEvent: Channel<ChatEvent> }; reply: null };
  ai_cancel: { args: { id: string }; reply: null };
  ai_transcribe: { args: RawBody<'x-mime' | 'x-lang'>; reply: Transcription };
  ai_embed: { args: { texts: string[] }; reply: number[][] };
  ai_tts: { args: { text: string; lang: string; voice?: string | null }; reply: string };
  ai_ping: { args: { provider: string }; reply: number };
  speech_voices: { args: { lang: string }; reply: SystemVoice[] | null };
  speech_speak: { args: { text: string; lang: string; voice?: string | null; rate?: number | null; onEvent: Channel<SpeechEvent> }; reply: null };
  speech_stop: { args: Record<string, never>; reply: null };
  anki_connect: { args: { action: string; params?: unknown }; reply: unknown };
  anki_read_apkg: { args: { path: string }; reply: AnkiPackage };
  voice_start: { args: { onLevel: Channel<number> }; reply: number };
  voice_stop: { args: { id: number }; reply: VoiceRecording | null };
  voice_cancel: { args: { id: number }; reply: null };
}

/** Every command name, in the table's order. */
export const COMMAND_NAMES = [
  'settings_get',
  'settings_set',
  'app_paths',
  'show_main',
  'open_privacy',
  'delete_files',
  'save_text_file',
  'permissions_status',
  'permissions_request',
  'watch_status',
  'watch_set_terms',
  'watch_set_enabled',
  'watch_reset_cooldown',
  'popup_close',
  'encounter_preview',
  'monitors',
  'ocr_languages',
  'ocr_support',
  'lens_open',
  'lens_close',
  'lens_session',
  'lens_image_path',
  'lens_image_bytes',
  'lens_rerun_ocr',
  'capture_crop',
  'account_status',
  'account_start',
  'account_verify',
  'account_set_marketing',
  'account_me',
  'account_feedback',
  'account_logout',
  'account_delete',
  'account_sync',
  'account_sync_delete',
  'ai_status',
  'ai_set_key',
  'ai_chat',
  'ai_cancel',
  'ai_transcribe',
  'ai_embed',
  'ai_tts',
  'ai_ping',
  'speech_voices',
  'speech_speak',
  'speech_stop',
  'anki_connect',
  'anki_read_apkg',
  'voice_start',
  'voice_stop',
  'voice_cancel',
] as const;
