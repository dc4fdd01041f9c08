// A failed native call answers a text; the service client's failures carry a code in front of it,
// "VORN:{code}:{message}", which pages react to but never show. The bridge reads that text once, where
// the call is made, into a NativeError; pages read its fields.

export type { CodedError } from './native_types';

// The code may stand anywhere (a wrapped failure still counts); only a leading one is hidden from view.
const CODED = /VORN:([a-z0-9_]+):([\s\S]*)/;
const CODE_PREFIX = /^VORN:[a-z0-9_]+:/;

/** A failure of the native side, with the code its text carries read out. */
export class NativeError extends Error {
  override readonly name = 'NativeError';
  /** The failure's text as the native side gave it. */
  readonly text: string;
  /** The machine-readable code, when the text carries one. */
  readonly code: string | undefined;
  /** What a coded failure says after its code, trimmed; for an uncoded one, the whole text. */
  readonly reason: string;

  /** `message` is the text to show: the text without a leading code. */
  constructor(text: string, options?: ErrorOptions) {
    super(text.replace(CODE_PREFIX, ''), options);
    this.text = text;
    const match = CODED.exec(text);
    this.code = match?.[1];
    this.reason = match ? match[2].trim() : text;
  }

  /** The text as it came, as the rejection read before it became an error. */
  override toString(): string {
    return this.text;
  }
}

/**
 * The error for a rejection of the shell: a text, or an error's message, is read into a NativeError; any
 * other value by its JSON text. A NativeError stays as it is.
 */
export function native_error(failure: unknown): NativeError {
  if (failure instanceof NativeError) return failure;
  if (failure instanceof Error) return new NativeError(failure.message, { cause: failure });
  if (typeof failure === 'string') return new NativeError(failure);
  return new NativeError(json_text(failure));
}

/** A native failure whose text carries a code. */
export type CodedNativeError = NativeError & { readonly code: string };

/** A native failure that carries a code, to read its code and reason from; nothing for any other value. */
export function coded_failure(error: unknown): CodedNativeError | undefined {
  return error instanceof NativeError && error.code !== undefined ? (error as CodedNativeError) : undefined;
}

/** The text to show for any thrown value. */
export function error_message(error: unknown): string {
  if (error instanceof NativeError) return error.message;
  if (error instanceof Error) return error.message.replace(CODE_PREFIX, '');
  if (typeof error === 'string') return error.replace(CODE_PREFIX, '');
  return json_text(error);
}

function json_text(value: unknown): string {
  try {
    const json = JSON.stringify(value);
    if (json !== undefined) return json;
  } catch {
    // circular or BigInt: fall through to the plain conversion
  }
  return String(value);
}
