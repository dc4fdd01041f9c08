// The first Lens of a page would pay for what no frame of the empty page has needed yet: a full-screen
// picture decoded, faded in and drawn under the dim and the sweep and the top bar, with the code that does
// it (and, in the desktop program, the compositor's first draws of each at the screen's size), and then
// the learner's language cut into words (the segmenter loads its word lists, a whole dictionary for a
// language written without spaces) and laid out as word buttons by code that has never run. While the
// closed overlay is out of sight (parked at the screen's size, taking no input), the page draws that once
// with a picture and lines of text of its own, then drops it.
import { Gamepad2 } from 'lucide-react';
import { useEffect, useMemo, useState } from 'react';
import { in_desktop_program } from '../../bridge/shell';
import { language_of } from '../../lib/languages';
import type { Box, OcrResult } from '../../bridge/native_types';
import { settings_now } from '../../stores/settings';
import { LogoMark } from '../../ui/learning';
import { build_lens_layout } from './layout';
import { FadingPicture, Spotlight, WordLayer } from './canvas';

/**
 * A screenful of lines a Lens could have read in the language `lang` (its own name for itself, over and
 * over): enough words that the layout's loops have run as often as a game's screen makes them.
 */
function warmup_text(lang: string): OcrResult {
  const language = language_of(lang);
  const text = Array<string>(6)
    .fill(language.native)
    .join(language.spaces ? ' ' : '');
  const cps = [...text];
  const lines = Array.from({ length: 60 }, (_, i) => {
    const [x, y, w, h] = [0.05 + (i % 2) * 0.45, 0.03 + Math.floor(i / 2) * 0.032, 0.4, 0.025];
    const chars = cps.map((c, k): Box => (c === ' ' ? [0, 0, 0, 0] : [x + (k * w) / cps.length, y, w / cps.length, h]));
    return { text, conf: 1, bbox: [x, y, w, h] as Box, chars };
  });
  return { width: 1920, height: 1080, lines, elapsedMs: 0, engine: 'warm-up' };
}

/** A screen-sized JPEG to warm the picture path with; null where the page cannot make one. */
async function warmup_picture(width: number, height: number): Promise<string | null> {
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext('2d');
  if (!context) return null;
  const gradient = context.createLinearGradient(0, 0, width, height);
  gradient.addColorStop(0, '#1d2636');
  gradient.addColorStop(1, '#4a3a2c');
  context.fillStyle = gradient;
  context.fillRect(0, 0, width, height);
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/jpeg', 0.9));
  return blob && blob.size > 0 ? URL.createObjectURL(blob) : null;
}

function next_frame(): Promise<void> {
  return new Promise((resolve) => requestAnimationFrame(() => resolve()));
}

/** Draws the Lens's picture layers and a screenful of word buttons once, then calls `onDone`; unmounted early, it stops. */
export function LensWarmup({ onDone }: { onDone: () => void }) {
  const size = useMemo(() => ({ w: window.screen.width || 1920, h: window.screen.height || 1080 }), []);
  const empty = useMemo(() => build_lens_layout(null, 'en'), []);
  const text = useMemo(() => {
    const lang = settings_now().targetLang;
    return build_lens_layout(warmup_text(lang), lang);
  }, []);
  const [url, set_url] = useState<string | null>(null);
  const [shown, set_shown] = useState(false);

  useEffect(() => {
    let live = true;
    let made: string | null = null;
    void (async () => {
      try {
        made = await warmup_picture(size.w, size.h);
        if (!made || !live) return;
        // Decoded as the Lens's picture is, before it is drawn.
        const image = new Image();
        image.src = made;
        await image.decode();
        if (live) set_url(made);
      } catch {
        // nothing warmed: the first Lens pays as it did
      }
      if (!made && live) onDone();
    })();
    return () => {
      live = false;
      if (made) URL.revokeObjectURL(made);
    };
  }, [size, onDone]);

  useEffect(() => {
    if (!shown) return;
    let live = true;
    // A few frames: the picture drawn, its fade under way and the sweep drawn.
    void (async () => {
      for (let i = 0; i < 4 && live; i++) await next_frame();
      if (live) onDone();
    })();
    return () => {
      live = false;
    };
  }, [shown, onDone]);

  return (
    <div aria-hidden className="pointer-events-none fixed inset-0 overflow-hidden">
      <div
        className="absolute inset-0 overflow-hidden"
        style={{ width: size.w, height: size.h, ['--lens-h' as string]: `${size.h}px` }}
      >
        {url && (
          <>
            <FadingPicture url={url} loaded={shown} fade={!in_desktop_program()} onLoad={() => set_shown(true)} />
            <Spotlight layout={empty} size={size} pending />
            <div className="lens-sweep" />
            {/* The top bar's kind of box: blurred backdrop, shadow, text with an emoji flag and icons. */}
            <div className="raised absolute left-1/2 top-4 z-30 flex -translate-x-1/2 items-center gap-2 rounded-2xl bg-black/75 px-3 py-1.5 text-xs text-white backdrop-blur">
              <LogoMark size={24} />
              <Gamepad2 className="size-3.5" />
              <span className="font-semibold">Screen</span>
              <span className="text-white/70">{'\u{1F1EF}\u{1F1F5}'} Japanese · reading…</span>
            </div>
          </>
        )}
        {/* Needs no picture: drawn from the first render. */}
        <WordLayer layout={text} size={size} />
      </div>
    </div>
  );
}
