// What the Lens's hand-run timing scripts share: the figures they print and the in-page timing of
// streamed Ask answers.

/** Median and p95 of a list of milliseconds. */
export function stats(list) {
  if (list.length === 0) return 'no samples';
  const sorted = [...list].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return `median ${at(0.5).toFixed(2)} ms, p95 ${at(0.95).toFixed(2)} ms, n ${sorted.length}`;
}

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
