// Sessions, OCR results and token lists for the Lens's tests.
import type { WordToken } from '../../ai/client';
import type { Box, LensSession, OcrLine, OcrResult } from '../../bridge/native_types';

/** What the AI client's token normaliser keeps, for tests that fake the client. */
export function plain_tokens(list: unknown): WordToken[] {
  if (!Array.isArray(list)) return [];
  return list
    .filter((t): t is WordToken => !!t && typeof t === 'object' && typeof (t as WordToken).t === 'string')
    .map((t) => ({ ...t }));
}

/** A line with one box per code point, laid out evenly across its box. */
export function line(text: string, bbox: Box, chars = true): OcrLine {
  const cps = Array.from(text);
  const [x, y, w, h] = bbox;
  const step = w / Math.max(1, cps.length);
  return {
    text,
    conf: 1,
    bbox,
    chars: chars ? cps.map((c, i): Box => (c === ' ' ? [0, 0, 0, 0] : [x + i * step, y, step, h])) : [],
  };
}

export function ocr_of(lines: OcrLine[]): OcrResult {
  return { width: 1920, height: 1080, lines, elapsedMs: 5, engine: 'test' };
}

export function session_of(
  id: string,
  lang: string,
  ocr: OcrResult | null = null,
  options: { app?: string | null; source?: 'screen' | 'image' } = {},
): LensSession {
  const app = options.app === undefined ? 'Star Quest' : options.app;
  return {
    capture: {
      id,
      width: 1920,
      height: 1080,
      monitor: null,
      app: app === null ? null : { name: app, bundleId: null, handle: 1 },
      createdAt: 1_700_000_000_000,
      imagePath: `/data/captures/${id}.jpg`,
      source: options.source ?? 'screen',
    },
    ocr,
    ocrError: null,
    lang,
    safeTop: 0,
  };
}
