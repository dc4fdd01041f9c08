// The native commands as the pages call them: one typed call over the closed table of names with
// their arguments and replies, and `NativeApi` with a method per command, both printed from the
// native command table. A misspelt command, an undeclared member or a wrong argument fails to compile.
import { native_methods, type Commands } from './commands.generated';
import type { RawBody } from './native_types';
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
export function call_native_json<C extends CommandName>(
  command: C,
  args_json: Uint8Array,
): Promise<Commands[C]['reply']> {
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

/**
 * One method per native command (printed from the table); the reply is the command's JSON value.
 * The raw-body commands take the page's own bytes, and signing in states its marketing choice.
 */
export const NativeApi = {
  ...native_methods(call_native),
  aiTranscribe: async (audio: Blob, lang?: string) =>
    call_native('ai_transcribe', {
      bytes: await bytes_of(audio),
      headers: { 'x-mime': audio.type || 'audio/webm', ...lang_header(lang) },
    }),
  lensImageBytes: async (image: Bytes, lang?: string) =>
    call_native('lens_image_bytes', { bytes: await bytes_of(image), headers: lang_header(lang) }),
  ankiReadApkgBytes: async (pkg: Bytes) =>
    call_native('anki_read_apkg_bytes', { bytes: await bytes_of(pkg), headers: {} }),
  accountVerify: (email: string, code: string, marketing = false) =>
    call_native('account_verify', { email, code, marketing }),
} as const;

export type NativeApiMethods = typeof NativeApi;
