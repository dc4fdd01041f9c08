// What the Lens's hand-run timing scripts share: the figures they print and the in-page timing of
// streamed Ask answers.
import { summary } from '../stats.mjs';

/** The figures of a list of milliseconds, to a hundredth: the Lens's steps take a few each. */
export const stats = (list) => summary(list, { digits: 2 });

/**
 * Runs in the page (pass it to a page's evaluate): every picture handed to the image import is timed
 * from `window.__bench.pressed` into `window.__bench.handed`, and refused at once while
 * `window.__bench.refuse` is set, so no OCR runs.
 */
export function time_image_reads() {
  const bench = (window.__bench = { pressed: 0, handed: [], refuse: true });
  const bridge = window.__VORN__;
  window.__VORN__ = Object.freeze({
    ...bridge,
    invoke: (cmd, args, options) => {
      if (cmd === 'lens_image_bytes') {
        bench.handed.push(performance.now() - bench.pressed);
        if (bench.refuse) return Promise.reject(new Error('not read in this run'));
      }
      return bridge.invoke(cmd, args, options);
    },
  });
}

/**
 * Runs in the page (pass it to a page's evaluate): from now on every channel the page opens times each
 * answer delta, into `window.__ask_committed` (its text in the page) and `window.__ask` (the frame
 * that shows it).
 */
export function time_ask_deltas() {
  const delays = (window.__ask = []);
  const committed = (window.__ask_committed = []);
  const bridge = window.__VORN__;
  const Raw = bridge.Channel;
  // Each delta is timed from the moment its packet reaches the page until a frame starts with its text in place.
  class Timed extends Raw {
    constructor(onmessage) {
      super((packet) => {
        const t0 = performance.now();
        onmessage?.(packet);
        const text = packet?.message?.type === 'delta' ? packet.message.text.trim() : null;
        if (!text) return;
        const shown = () => (document.querySelector('[data-role="streaming"]')?.textContent ?? '').includes(text);
        // In the page once React has committed it; on the screen with the frame that follows.
        const observer = new MutationObserver(() => {
          if (!shown()) return;
          observer.disconnect();
          committed.push(performance.now() - t0);
        });
        observer.observe(document.body, { subtree: true, childList: true, characterData: true });
        const look = () => {
          if (shown()) delays.push(performance.now() - t0);
          else if (performance.now() - t0 < 5_000) requestAnimationFrame(look);
        };
        requestAnimationFrame(look);
      });
    }
  }
  window.__VORN__ = Object.freeze({ ...bridge, Channel: Timed });
}

/**
 * Runs in the overlay page with a Lens open (pass it to a page's evaluate): `n` waits for the n-th
 * `lens://open` and `lens://image` recorded by `record_lens_events`, then for the picture painted;
 * answers both delays in milliseconds.
 */
export async function time_picture_painted(n) {
  while (window.__bench.image.length <= n) await new Promise((r) => setTimeout(r, 5));
  const img = await new Promise((resolve) => {
    const look = () => {
      const found = document.querySelector('[data-testid="lens-picture"] img');
      if (found?.complete && found.naturalWidth > 0) resolve(found);
      else requestAnimationFrame(look);
    };
    look();
  });
  await img.decode();
  await new Promise((r) => requestAnimationFrame(() => r()));
  const painted = performance.now();
  return { open: painted - window.__bench.open[n], image: painted - window.__bench.image[n] };
}

/** Runs in the overlay page: records when each `lens://open` (and of which capture) and `lens://image` arrives. */
export async function record_lens_events() {
  window.__bench = { open: [], image: [], ids: [] };
  await window.__VORN__.listen('lens://open', (e) => {
    window.__bench.open.push(performance.now());
    window.__bench.ids.push(e.payload?.capture?.id);
  });
  await window.__VORN__.listen('lens://image', () => window.__bench.image.push(performance.now()));
}

/**
 * Runs in the overlay page with a Lens open: sets `runs` OCR results of 60 lines through the Lens's
 * store, each timed until its word buttons are laid out.
 */
export async function time_ocr_layout({ runs, japanese = false }) {
  const store = window.__vorn_lens__;
  // English: 60 lines of 25 characters (about 360 words). Japanese: 60 lines of 25 characters, 1,500
  // characters in all (about 1,160 words), the story's text shifted by a character on each line.
  const story =
    '昔々ある所に古い塔の番人が住んでいて毎晩北の空を見上げては遠い国から来る旅人の話を静かに待っていました';
  const sentence = 'The old keeper of the northern tower said that';
  const lines = Array.from({ length: 60 }, (_, i) => {
    const text = japanese ? (story + story).slice(i % 25, (i % 25) + 25) : `${sentence} ${i}`.slice(0, 25);
    const y = 0.01 + i * 0.0163;
    const cps = [...text];
    const w = 0.3;
    return {
      text,
      conf: 1,
      bbox: [0.05 + (i % 3) * 0.31, y, w, 0.012],
      chars: cps.map((c, k) =>
        c === ' ' ? [0, 0, 0, 0] : [0.05 + (i % 3) * 0.31 + (k * w) / cps.length, y, w / cps.length, 0.012],
      ),
    };
  });
  const out = [];
  for (let r = 0; r < runs; r++) {
    const { session } = store.getState();
    const ocr = {
      width: 1920,
      height: 1080,
      lines: japanese ? lines : lines.map((l) => ({ ...l, text: l.text.replace(/\d+$/, String(r)) })),
      elapsedMs: 1,
      engine: 'bench',
    };
    // From a Lens without words, as a Lens's result arrives: buttons kept from the run before would
    // only be compared, not drawn.
    store.getState().setOcr(session.capture.id, { ...ocr, lines: [] }, null);
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    const t0 = performance.now();
    store.getState().setOcr(session.capture.id, ocr, null);
    await Promise.resolve();
    const count = document.querySelectorAll('[data-word]').length;
    document.body.getBoundingClientRect();
    out.push({ ms: performance.now() - t0, count });
  }
  return out;
}

/** Runs in the overlay page with a Lens open: `runs` streamed gloss partials of block 0, each timed to the block laid out again. */
export async function time_gloss_partials(runs) {
  const store = window.__vorn_lens__;
  const out = [];
  const words = ['The', 'old', 'keeper', 'of', 'the', 'northern', 'tower', 'said', 'that'];
  for (let r = 0; r < runs; r++) {
    const n = 2 + (r % (words.length - 2));
    const tokens = words.slice(0, n).map((t) => ({ t, g: `${t}-gloss-${r}` }));
    const t0 = performance.now();
    store.getState().setGloss(0, { status: 'loading', data: { translation: `part ${r}`, tokens } });
    await Promise.resolve();
    document.body.getBoundingClientRect();
    out.push(performance.now() - t0);
  }
  return out;
}

/**
 * Runs in the overlay page with a Lens open: a click on the first word to its panel shown, with the
 * word's analysis already cached; the panel is closed again with Escape. Answers milliseconds.
 */
export async function time_panel_click() {
  const button = document.querySelector('[data-word]');
  const t0 = performance.now();
  button.dispatchEvent(new MouseEvent('click', { bubbles: true, button: 0 }));
  const shown = () => document.querySelector('[data-testid="word-panel"]');
  for (let k = 0; !shown() && k < 1000; k++) await Promise.resolve();
  while (!shown()) await new Promise((r) => setTimeout(r, 0));
  document.body.getBoundingClientRect();
  const ms = performance.now() - t0;
  window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
  return ms;
}

/**
 * Starts the desktop program for a Lens benchmark: onboarded in Japanese, no lookups prefetched, its
 * AI through the service double `ports` and signed in there.
 */
export async function start_signed_in_desktop(app, ports) {
  const { service_double_env } = await import('../../tests/e2e/harness.mjs');
  await app.start({
    env: service_double_env(ports),
    settings: { onboarded: true, targetLang: 'ja', nativeLang: 'en', lens: { prefetch: false } },
  });
  await app.evaluate('main', async () => {
    const code = await window.__VORN__.invoke('account_start', { email: 'bench@example.com' });
    await window.__VORN__.invoke('account_verify', { email: 'bench@example.com', code });
  });
}
