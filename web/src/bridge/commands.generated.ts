// The native commands, shell service operations and events as the pages use them, printed from
// the native tables (native/commands/command_table.cpp, the service tables, native/shell/ipc_table.cpp).
// Do not edit: change a table, then run `cmake --build build --target command_types`.
import type { Channel } from './channel';
import type {
  AccountStatus,
  AnkiPackage,
  AppPaths,
  Box,
  ChatEvent,
  ChatRequest,
  CodedError,
  DbChangedPayload,
  DownloadEvent,
  EncounterPayload,
  HotkeyFailure,
  LensSession,
  MonitorInfo,
  OcrResult,
  OcrSupport,
  OpenDialogOptions,
  PopupToastPayload,
  ProviderKeyStatus,
  RawBody,
  SaveDialogOptions,
  SettingsDocument,
  SpeechEvent,
  SqlRow,
  SqlValue,
  SyncExchange,
  SystemVoice,
  Transcription,
  UpdateHandle,
  VoiceRecording,
  WatchStatus,
  WatchTerm,
} from './native_types';

/** Every native command: its JSON arguments (or raw body and headers) and its reply. */
export interface Commands {
  settings_get: { args: Record<string, never>; reply: SettingsDocument };
  settings_set: { args: { patch: unknown }; reply: SettingsDocument };
  settings_kept_aside: { args: Record<string, never>; reply: string | null };
  hotkey_failures: { args: Record<string, never>; reply: HotkeyFailure[] };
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
  lens_picture_shown: { args: { id: string }; reply: null };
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
  account_sync: { args: { body: unknown; account: string }; reply: SyncExchange };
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
  anki_read_apkg_bytes: { args: RawBody<never>; reply: AnkiPackage };
  voice_start: { args: { onLevel: Channel<number> }; reply: number };
  voice_stop: { args: { id: number }; reply: VoiceRecording | null };
  voice_cancel: { args: { id: number }; reply: null };
}

/** Every command name, in the table's order. */
export const COMMAND_NAMES = [
  'settings_get',
  'settings_set',
  'settings_kept_aside',
  'hotkey_failures',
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
  'lens_picture_shown',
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
  'anki_read_apkg_bytes',
  'voice_start',
  'voice_stop',
  'voice_cancel',
] as const;

/** One method per command, its arguments in the table's order, over the page's typed call. */
export function native_methods(
  call: <C extends keyof Commands>(command: C, args: Commands[C]['args']) => Promise<Commands[C]['reply']>,
) {
  return {
    settingsGet: () => call('settings_get', {}),
    settingsSet: (patch: unknown) => call('settings_set', { patch }),
    settingsKeptAside: () => call('settings_kept_aside', {}),
    hotkeyFailures: () => call('hotkey_failures', {}),
    appPaths: () => call('app_paths', {}),
    showMain: (route?: string | null) => call('show_main', { route }),
    openPrivacy: (kind: string) => call('open_privacy', { kind }),
    deleteFiles: (paths: string[]) => call('delete_files', { paths }),
    saveTextFile: (path: string, contents: string) => call('save_text_file', { path, contents }),
    permissionsStatus: () => call('permissions_status', {}),
    permissionsRequest: (kind: string) => call('permissions_request', { kind }),
    watchStatus: () => call('watch_status', {}),
    watchSetTerms: (terms: WatchTerm[]) => call('watch_set_terms', { terms }),
    watchSetEnabled: (enabled: boolean) => call('watch_set_enabled', { enabled }),
    watchResetCooldown: (itemId?: string | null) => call('watch_reset_cooldown', { itemId }),
    popupClose: (reactivate: boolean) => call('popup_close', { reactivate }),
    encounterPreview: (itemId: string, form: string) => call('encounter_preview', { itemId, form }),
    monitors: () => call('monitors', {}),
    ocrLanguages: () => call('ocr_languages', {}),
    ocrSupport: (lang: string) => call('ocr_support', { lang }),
    lensOpen: (delayMs?: number | null) => call('lens_open', { delayMs }),
    lensClose: (reactivate: boolean) => call('lens_close', { reactivate }),
    lensSession: () => call('lens_session', {}),
    lensPictureShown: (id: string) => call('lens_picture_shown', { id }),
    lensImagePath: (path: string, lang?: string | null) => call('lens_image_path', { path, lang }),
    lensImageBytes: (body: Commands['lens_image_bytes']['args']) => call('lens_image_bytes', body),
    lensRerunOcr: (id: string, imagePath: string | null | undefined, lang: string) => call('lens_rerun_ocr', { id, imagePath, lang }),
    captureCrop: (id: string, imagePath: string | null | undefined, rect: Box, pad?: number | null) => call('capture_crop', { id, imagePath, rect, pad }),
    accountStatus: () => call('account_status', {}),
    accountStart: (email: string) => call('account_start', { email }),
    accountVerify: (email: string, code: string, marketing?: boolean | null) => call('account_verify', { email, code, marketing }),
    accountSetMarketing: (on: boolean) => call('account_set_marketing', { on }),
    accountMe: () => call('account_me', {}),
    accountFeedback: (body: unknown, email?: string | null) => call('account_feedback', { body, email }),
    accountLogout: () => call('account_logout', {}),
    accountDelete: () => call('account_delete', {}),
    accountSync: (body: unknown, account: string) => call('account_sync', { body, account }),
    accountSyncDelete: () => call('account_sync_delete', {}),
    aiStatus: () => call('ai_status', {}),
    aiSetKey: (provider: string, key?: string | null) => call('ai_set_key', { provider, key }),
    aiChat: (req: ChatRequest, onEvent: Channel<ChatEvent>) => call('ai_chat', { req, onEvent }),
    aiCancel: (id: string) => call('ai_cancel', { id }),
    aiTranscribe: (body: Commands['ai_transcribe']['args']) => call('ai_transcribe', body),
    aiEmbed: (texts: string[]) => call('ai_embed', { texts }),
    aiTts: (text: string, lang: string, voice?: string | null) => call('ai_tts', { text, lang, voice }),
    aiPing: (provider: string) => call('ai_ping', { provider }),
    speechVoices: (lang: string) => call('speech_voices', { lang }),
    speechSpeak: (text: string, lang: string, voice: string | null | undefined, rate: number | null | undefined, onEvent: Channel<SpeechEvent>) => call('speech_speak', { text, lang, voice, rate, onEvent }),
    speechStop: () => call('speech_stop', {}),
    ankiConnect: (action: string, params?: unknown) => call('anki_connect', { action, params }),
    ankiReadApkg: (path: string) => call('anki_read_apkg', { path }),
    ankiReadApkgBytes: (body: Commands['anki_read_apkg_bytes']['args']) => call('anki_read_apkg_bytes', body),
    voiceStart: (onLevel: Channel<number>) => call('voice_start', { onLevel }),
    voiceStop: (id: number) => call('voice_stop', { id }),
    voiceCancel: (id: number) => call('voice_cancel', { id }),
  } as const;
}

/** Every shell service operation the pages may call: its JSON arguments and its reply. */
export interface Services {
  'plugin:app|bundle_type': { args: Record<string, never>; reply: null };
  'plugin:app|identifier': { args: Record<string, never>; reply: string };
  'plugin:app|name': { args: Record<string, never>; reply: string };
  'plugin:app|register_listener': { args: Record<string, never>; reply: null };
  'plugin:app|remove_listener': { args: Record<string, never>; reply: null };
  'plugin:app|shell_version': { args: Record<string, never>; reply: string };
  'plugin:app|supports_multiple_windows': { args: Record<string, never>; reply: boolean };
  'plugin:app|version': { args: Record<string, never>; reply: string };
  'plugin:clipboard-manager|read_image': { args: Record<string, never>; reply: never };
  'plugin:clipboard-manager|read_text': { args: Record<string, never>; reply: string };
  'plugin:clipboard-manager|write_text': { args: { text: string }; reply: null };
  'plugin:dialog|confirm': { args: { message: string }; reply: boolean };
  'plugin:dialog|message': { args: { message: string }; reply: null };
  'plugin:dialog|open': { args: { options?: OpenDialogOptions }; reply: string | string[] | null };
  'plugin:dialog|save': { args: { options?: SaveDialogOptions }; reply: string | null };
  'plugin:event|emit': { args: { event: string; payload?: unknown }; reply: null };
  'plugin:event|emit_to': { args: { target: string | { label: string }; event: string; payload?: unknown }; reply: null };
  'plugin:event|listen': { args: { event: string; target?: unknown; handler: number }; reply: number };
  'plugin:event|unlisten': { args: { event: string; eventId: number }; reply: null };
  'plugin:opener|open_path': { args: { path: string }; reply: null };
  'plugin:opener|open_url': { args: { url: string }; reply: null };
  'plugin:opener|reveal_item_in_dir': { args: { path: string }; reply: null };
  'plugin:process|restart': { args: Record<string, never>; reply: null };
  'plugin:sql|close': { args: { db?: string }; reply: boolean };
  'plugin:sql|execute': { args: { db: string; query: string; values?: readonly SqlValue[] }; reply: [number, number] };
  'plugin:sql|load': { args: { db: string }; reply: string };
  'plugin:sql|select': { args: { db: string; query: string; values?: readonly SqlValue[] }; reply: SqlRow[] };
  'plugin:sql|set_aside': { args: { db: string }; reply: string };
  'plugin:updater|check': { args: Record<string, never>; reply: UpdateHandle | null };
  'plugin:updater|download': { args: { onEvent: Channel<DownloadEvent>; rid: number }; reply: number };
  'plugin:updater|install': { args: { updateRid: number; bytesRid: number }; reply: null };
  'plugin:window|close': { args: { label?: string }; reply: null };
  'plugin:window|hide': { args: { label?: string }; reply: null };
  'plugin:window|is_visible': { args: { label?: string }; reply: boolean };
  'plugin:window|minimize': { args: { label?: string }; reply: null };
  'plugin:window|outer_position': { args: { label?: string }; reply: { x: number; y: number } };
  'plugin:window|outer_size': { args: { label?: string }; reply: { width: number; height: number } };
  'plugin:window|set_focus': { args: { label?: string }; reply: null };
  'plugin:window|set_position': { args: { label?: string; position: { x: number; y: number } }; reply: null };
  'plugin:window|set_size': { args: { label?: string; size: { width: number; height: number } }; reply: null };
  'plugin:window|show': { args: { label?: string }; reply: null };
  'plugin:window|start_dragging': { args: { label?: string }; reply: null };
  'plugin:window|title': { args: { label?: string }; reply: string };
  'plugin:window|unminimize': { args: { label?: string }; reply: null };
}

/** Every event, by the pages' name for it. */
export const NATIVE_EVENTS = {
  settingsChanged: 'settings://changed',
  lensOpen: 'lens://open',
  lensOpened: 'lens://opened',
  lensImage: 'lens://image',
  lensOcr: 'lens://ocr',
  lensRequestClose: 'lens://request-close',
  encounterShow: 'encounter://show',
  encounterHit: 'encounter://hit',
  popupToast: 'popup://toast',
  watchStatus: 'watch://status',
  navigate: 'app://navigate',
  error: 'app://error',
  hotkeyError: 'app://hotkey-error',
  dbChanged: 'db://changed',
  accountChanged: 'account://changed',
  attention: 'account://attention',
  dragEnter: 'vorn://drag-enter',
  dragOver: 'vorn://drag-over',
  dragDrop: 'vorn://drag-drop',
  dragLeave: 'vorn://drag-leave',
} as const;

/** The events a page may send, with the windows it may send each from; the program sends the rest. */
export const PAGE_EVENT_WINDOWS = {
  dbChanged: ['main', 'overlay', 'popup'],
  attention: ['overlay', 'popup'],
} as const;

/** Each event's payload. */
export interface NativeEventPayloads {
  settingsChanged: SettingsDocument;
  lensOpen: LensSession;
  lensOpened: { id: string };
  lensImage: { id: string; path: string };
  lensOcr: { id?: string; ocr?: OcrResult | null; error?: string | null; [member: string]: unknown };
  lensRequestClose: null;
  encounterShow: EncounterPayload;
  encounterHit: { itemId: string };
  popupToast: PopupToastPayload;
  watchStatus: WatchStatus;
  navigate: string;
  error: string;
  hotkeyError: HotkeyFailure;
  dbChanged: DbChangedPayload;
  accountChanged: AccountStatus;
  attention: CodedError & { asked?: boolean };
  dragEnter: { paths: string[]; position: { x: number; y: number } };
  dragOver: { paths: string[]; position: { x: number; y: number } };
  dragDrop: { paths: string[]; position: { x: number; y: number } };
  dragLeave: null;
}
