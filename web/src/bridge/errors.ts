// Error values from the native side are texts; the service client's carry a code in front,
// "VORN:{code}:{message}", which pages react to but never show.

import type { CodedError } from './native_types';

export type { CodedError } from './native_types';

const CODED = /VORN:([a-z0-9_]+):([\s\S]*)/;
const CODE_PREFIX = /^VORN:[a-z0-9_]+:/;

/** The text to show for any thrown value. */
export function error_message(error: unknown): string {
  if (error instanceof Error) return error.message.replace(CODE_PREFIX, '');
  if (typeof error === 'string') return error.replace(CODE_PREFIX, '');
  try {
    const json = JSON.stringify(error);
    if (json !== undefined) return json;
  } catch {
    // circular or BigInt: fall through to the plain conversion
  }
  return String(error);
}

/** The code and message of a coded error found anywhere in the value's text, or nothing. */
export function parse_coded_error(error: unknown): CodedError | undefined {
  const text = error instanceof Error ? error.message : String(error);
  const match = CODED.exec(text);
  if (!match) return undefined;
  return { code: match[1], message: match[2].trim() };
}
