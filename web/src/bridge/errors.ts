// A failed native call answers {code?, message}: the message is the text to show as it stands, the code
// (service failures and a few of the program's own) what pages react to. The bridge reads the answer once,
// where the call is made, into a NativeError; pages read its fields.

export type { CodedError } from './native_types';

/** A failure as the native side answers it: a reply, or the error message of a streamed chat. */
export interface NativeFailure {
  message: string;
  code?: string | null;
}

/** A failure of the native side. */
export class NativeError extends Error {
  override readonly name = 'NativeError';
  /** The machine-readable code, when the failure has one. */
  readonly code: string | undefined;
  /** What a coded failure says, trimmed; for an uncoded one, the whole text. */
  readonly reason: string;

  /** `message` is the text to show, as the native side gave it. */
  constructor(failure: NativeFailure, options?: ErrorOptions) {
    super(failure.message, options);
    this.code = typeof failure.code === 'string' && failure.code !== '' ? failure.code : undefined;
    this.reason = this.code === undefined ? failure.message : failure.message.trim();
  }

  /** The text as it came. */
  override toString(): string {
    return this.message;
  }
}

/** Whether a value is a failure as the native side answers it (not an Error of the page's own). */
function is_native_failure(value: unknown): value is NativeFailure {
  if (typeof value !== 'object' || value === null || value instanceof Error) return false;
  const { message, code } = value as { message?: unknown; code?: unknown };
  return typeof message === 'string' && (code === undefined || code === null || typeof code === 'string');
}

/**
 * The error for a rejection of the shell: its answer {code?, message}, a text, or an error's message, is
 * read into a NativeError; any other value by its JSON text. A NativeError stays as it is.
 */
export function native_error(failure: unknown): NativeError {
  if (failure instanceof NativeError) return failure;
  if (is_native_failure(failure)) return new NativeError(failure);
  if (failure instanceof Error) return new NativeError({ message: failure.message }, { cause: failure });
  if (typeof failure === 'string') return new NativeError({ message: failure });
  return new NativeError({ message: json_text(failure) });
}

/** A native failure that carries a code. */
export type CodedNativeError = NativeError & { readonly code: string };

/** A native failure that carries a code, to read its code and reason from; nothing for any other value. */
export function coded_failure(error: unknown): CodedNativeError | undefined {
  return error instanceof NativeError && error.code !== undefined ? (error as CodedNativeError) : undefined;
}

/** The text to show for any thrown value. */
export function error_message(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'string') return error;
  if (is_native_failure(error)) return error.message;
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
