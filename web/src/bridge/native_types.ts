// Records the native commands answer with, as the pages read them. Members the pages never read are
// left open rather than guessed.

/** The input of a command that takes a raw byte body with request headers instead of JSON. */
export interface RawBody<Header extends string = string> {
  bytes: Uint8Array;
  headers: Partial<Record<Header, string>>;
}

/** The stored settings document; the settings mirror merges it over the page defaults. */
export type SettingsDocument = Record<string, unknown>;

export interface ProviderKeyStatus {
  id: 'tensorx' | 'cortecs' | 'elevenlabs' | (string & {});
  configured: boolean;
  source: 'app' | 'env' | 'none';
}

export interface ChatRequest {
  id?: string;
  model?: string;
  messages: unknown[];
  temperature?: number;
  maxTokens?: number;
  json?: boolean;
  thinking?: boolean;
  schema?: unknown;
  tools?: unknown;
  task?: string;
}

export type ChatEvent =
  | { type: 'start'; provider: string; model: string }
  | { type: 'delta'; text: string }
  | {
      type: 'done';
      text: string;
      usage: unknown;
      provider: string;
      model: string;
      ms: number;
      toolCalls: unknown[] | null;
    }
  | { type: 'error'; message: string };

export interface Transcription {
  text: string;
  language?: string;
  duration?: number;
  segments?: { no_speech_prob?: number; [member: string]: unknown }[];
}

/** A voice of the system's speech service, in the shape of the web's own voices. */
export interface SystemVoice {
  name: string;
  lang: string;
  voiceURI: string;
  localService: boolean;
}

/** What the system's speech service says of a text it speaks: its end (a stopped text closes silently). */
export type SpeechEvent = { type: 'end' };

/** A recording the desktop program made itself: Base64 of the encoded audio. */
export interface VoiceRecording {
  mime: string;
  audio: string;
  durationMs: number;
}

export interface AccountStatus {
  signedIn: boolean;
  email: string | null;
  apiBase: string;
}

export interface SyncExchange {
  changes: unknown;
  cursor: unknown;
  more: boolean;
}

/** A box [x, y, w, h] as fractions of the picture. */
export type Box = [number, number, number, number];

export interface OcrLine {
  text: string;
  conf: number;
  bbox: Box;
  chars: Box[];
}

export interface OcrResult {
  width: number;
  height: number;
  lines: OcrLine[];
  elapsedMs: number;
  engine: string;
}

export interface MonitorInfo {
  id: number;
  name: string;
  x: number;
  y: number;
  width: number;
  height: number;
  scale: number;
  logical: unknown;
}

export interface ForegroundApp {
  name: string;
  bundleId: string | null;
  handle: number;
}

export interface CaptureInfo {
  id: string;
  width: number;
  height: number;
  monitor: MonitorInfo | null;
  app: ForegroundApp | null;
  createdAt: number;
  imagePath: string | null;
  source: 'screen' | 'image';
}

export interface LensSession {
  capture: CaptureInfo;
  ocr: OcrResult | null;
  ocrError: string | null;
  lang: string;
  safeTop: number;
}

export interface OcrSupport {
  supported: boolean;
  installable: boolean;
  locale: string;
}

export interface WatchTerm {
  itemId: string;
  forms: string[];
}

/** A global hotkey that could not be grabbed; `combo` is the text as the settings hold it. */
export interface HotkeyFailure {
  action: string;
  combo: string;
  error: string;
}

export interface WatchStatus {
  enabled: boolean;
  terms: number;
  scans: number;
  lastOcrMs: number;
  /** Why the last scan failed; null while scans work. */
  scanError: string | null;
}

export interface AppPaths {
  cache: string | null;
  config: string | null;
  data: string | null;
  platform: string;
}

/** One note of an Anki package, its fields in the note type's order. */
export interface AnkiNote {
  id: number;
  /** The note type's name. */
  model: string;
  /** The full name of the note's deck, levels joined with "::". */
  deck: string;
  fieldNames: string[];
  fields: string[];
  tags: string[];
}

/** What `anki_read_apkg` reads from a package: its notes, and the names of its decks and note types. */
export interface AnkiPackage {
  notes: AnkiNote[];
  decks: string[];
  models: string[];
}

// Shell services.

export interface FileFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  multiple?: boolean;
  directory?: boolean;
  defaultPath?: string;
  filters?: FileFilter[];
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: FileFilter[];
}

/**
 * A value bound to a `$n` placeholder: null, a boolean (0/1), a number, a text; an array or object
 * is bound as its JSON text.
 */
export type SqlValue = unknown;
export type SqlRow = Record<string, unknown>;

/** A newer release the updater found; `rid` names it for download and install. */
export interface UpdateHandle {
  rid: number;
  currentVersion: string;
  version: string;
  date: string;
  body: string;
  rawJson: unknown;
}

export type DownloadEvent =
  | { event: 'Started'; data: { contentLength: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

// Event payloads.

/** What a window announces after it wrote to the library database. */
export interface DbChangedPayload {
  tables: string[];
  source: string;
}

/**
 * A word the watcher found on screen, or a preview. `rect` (fractions of the display) and `monitor`
 * place the popup; `app` is the game's executable name.
 */
export interface EncounterPayload {
  itemId: string;
  form: string;
  line: string;
  rect: [number, number, number, number];
  monitor: MonitorInfo | null;
  app?: string | null;
  preview?: boolean;
}

/** The Encounters hotkey's on/off notice. */
export interface PopupToastPayload {
  kind: string;
  enabled: boolean;
  terms: number;
}

/** A failure's machine-readable code beside the message the pages show. */
export interface CodedError {
  code: string;
  message: string;
}
