// What the desktop Lens bench (lens_overlay_gtk_bench.mjs) runs in the overlay page: the watchers that
// tell it when a Lens's picture and words are on the screen, and what changed in the page meanwhile.

/**
 * Runs in the overlay page, again and again from the hotkey on (a page still loading loses what the
 * last call put in): watches for the Lens's picture drawn at the screen's size; answers when it was
 * (milliseconds since the epoch), and whether it was there already at the first look.
 */
export function watch_first_picture() {
  const epoch = () => performance.timeOrigin + performance.now();
  if (!window.__first) {
    const img = () => document.querySelector('[data-testid="lens-picture"] img');
    const shown = () =>
      img()?.complete && img().naturalWidth > 0 && innerWidth >= screen.width && innerHeight >= screen.height;
    const first = (window.__first = { at: null, already: !!shown() });
    const look = async () => {
      if (!shown()) return requestAnimationFrame(look);
      await img().decode();
      requestAnimationFrame(() => (first.at = epoch()));
    };
    look();
  }
  return window.__first.at ? window.__first : null;
}

/** Runs in the overlay page: records its changes (nodes, attributes, text, size) in `window.__changes`. */
export async function watch_page_changes() {
  const log = (window.__changes = []);
  let opened = 0;
  const at = () => (performance.now() - opened).toFixed(0);
  const name = (node) => {
    if (!(node instanceof Element)) return node?.nodeName;
    const id = node.dataset?.testid ? `#${node.dataset.testid}` : '';
    return `${node.tagName.toLowerCase()}${id}.${String(node.className?.baseVal ?? node.className).slice(0, 40)}`;
  };
  await window.__VORN__.listen('lens://open', () => {
    opened = performance.now();
    log.push(`0 lens://open, the window ${innerWidth}x${innerHeight}`);
  });
  for (const event of ['lens://image', 'lens://ocr'])
    await window.__VORN__.listen(event, () => log.push(`${at()} ${event}`));
  new ResizeObserver(() => log.push(`${at()} the window ${innerWidth}x${innerHeight}`)).observe(
    document.documentElement,
  );
  new MutationObserver((list) => {
    for (const m of list) {
      const text = m.type === 'characterData' ? JSON.stringify(m.target.data) : '';
      const added = [...m.addedNodes].map(name).join(',').slice(0, 120);
      log.push(
        `${at()} ${m.type} ${name(m.target)} ${m.attributeName ?? ''}${text} +${m.addedNodes.length} ${added} -${m.removedNodes.length}`,
      );
    }
  }).observe(document.documentElement, { childList: true, subtree: true, attributes: true, characterData: true });
  document.addEventListener('focusin', (e) => log.push(`${at()} focus ${name(e.target)}`));
}

/**
 * Runs in the overlay page, after `record_lens_events`: records, by capture id, when each session opened,
 * its words arrived, its picture was painted at the screen's size and its word buttons were drawn
 * (`window.__bench.at`), and times each OCR result to its word buttons laid out (`window.__bench.layout`).
 */
export async function record_lens_sessions() {
  const at = (window.__bench.at = { open: {}, ocr: {}, last: null });
  await window.__VORN__.listen('lens://open', (e) => {
    at.last = e.payload.capture.id;
    at.open[at.last] = performance.now();
  });
  at.lines = {};
  await window.__VORN__.listen('lens://ocr', (e) => {
    at.ocr[e.payload.id] = performance.now();
    at.lines[e.payload.id] = e.payload.ocr?.lines.length ?? 0;
    at.look?.(); // the page may have put its words in before this listener ran
  });
  // The OCR result to its word buttons laid out. The page hears lens://ocr in a task of its own before
  // any listener of ours, and renders the buttons in that task's microtasks: a chain of message tasks
  // runs while a Lens is reading (see `tick`), and the last of them before the buttons appeared marks
  // that task's start; the layout is forced as the buttons appear.
  window.__bench.layout = [];
  const ticks = { last: 0, on: false };
  const channel = new MessageChannel();
  channel.port1.onmessage = () => {
    ticks.last = performance.now();
    if (ticks.on) channel.port2.postMessage(0);
  };
  // Started once a Lens left open until its words has painted its picture: the chain competes with
  // the page's own tasks.
  window.__bench.tick = () => {
    ticks.on = true;
    channel.port2.postMessage(0);
  };
  new MutationObserver(() => {
    if (!ticks.on || !document.querySelector('[data-word]')) return;
    ticks.on = false;
    document.body.getBoundingClientRect();
    window.__bench.layout.push({
      ms: performance.now() - ticks.last,
      buttons: document.querySelectorAll('[data-word]').length,
    });
  }).observe(document.body, { childList: true, subtree: true });
  await window.__VORN__.listen('lens://ocr', (e) => {
    ticks.on = false; // no words in this result
    const lines = e.payload.ocr?.lines ?? [];
    Object.assign(window.__bench.layout.at(-1) ?? {}, {
      lines: lines.length,
      chars: lines.reduce((n, l) => n + [...l.text].length, 0),
    });
  });
  // When each session's picture was first drawn with the window at the screen's size: a window still
  // being resized draws its first frames at a stale size, which the figure above does not see.
  at.full = {};
  at.size = {};
  await window.__VORN__.listen('lens://open', (e) => (at.size[e.payload.capture.id] = `${innerWidth}x${innerHeight}`));
  await window.__VORN__.listen('lens://image', async (e) => {
    const frame = () => new Promise((r) => requestAnimationFrame(r));
    const find = () => document.querySelector('[data-testid="lens-picture"] img');
    // Looked for as the page puts it in, not frame by frame: a page that draws no picture of its own
    // (the shell's copy beneath it) would be kept drawing frames for nothing.
    const img =
      find() ??
      (await new Promise((resolve) => {
        const seen = new MutationObserver(() => {
          const found = at.last === e.payload.id ? find() : null;
          if (found || at.last !== e.payload.id) {
            seen.disconnect();
            resolve(found);
          }
        });
        seen.observe(document.body, { childList: true, subtree: true });
      }));
    while (!(img?.complete && img.naturalWidth > 0)) {
      if (at.last !== e.payload.id) return; // closed or replaced before its picture showed
      await frame();
    }
    await img.decode();
    while (innerWidth < screen.width || innerHeight < screen.height) await frame();
    await frame();
    at.full[e.payload.id] = performance.now() - at.open[e.payload.id];
    at.painted[e.payload.id] = performance.timeOrigin + performance.now();
    at.tell();
  });
  // When the hotkey's timings end, on the same clock as this script's (milliseconds since the epoch):
  // each session's picture drawn at the screen's size, and its word buttons drawn.
  at.painted = {};
  at.drawn = {};
  const epoch = () => performance.timeOrigin + performance.now();
  // Waiters for a session's picture painted or its words drawn (see `page_event`), told by the page
  // itself: a bench asking every few milliseconds would add its own work to the web process's figures.
  at.waiters = [];
  at.tell = () => (at.waiters = at.waiters.filter((settled) => !settled()));
  at.look = () => {
    const id = at.last;
    if (!(id in at.ocr) || id in at.drawn || !document.querySelector('[data-word]')) return;
    at.drawn[id] = null;
    requestAnimationFrame(() => {
      at.drawn[id] = epoch();
      at.tell();
    });
  };
  new MutationObserver(at.look).observe(document.body, { childList: true, subtree: true });
  // When each picture finished loading into the page, before it is decoded and drawn.
  window.__bench.loaded = [];
  document.addEventListener(
    'load',
    (e) => e.target instanceof HTMLImageElement && window.__bench.loaded.push(performance.now()),
    true,
  );
}
