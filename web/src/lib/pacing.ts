// Long page work cut into short tasks, so the page paints and answers input in between.

/** A window that draws no frames (hidden, minimised) still gets its work done after this long. */
const NO_FRAME_MS = 200;

type Scheduler = { yield?: () => Promise<void> };

/** Ends the current task: resolves at the start of a later one, after pending input and paint. */
export function yield_to_page(): Promise<void> {
  const scheduler = (globalThis as { scheduler?: Scheduler }).scheduler;
  if (typeof scheduler?.yield === 'function') return scheduler.yield();
  if (typeof MessageChannel === 'function') {
    return new Promise((resolve) => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        channel.port1.close();
        resolve();
      };
      channel.port2.postMessage(null);
    });
  }
  return new Promise((resolve) => setTimeout(resolve, 0));
}

/**
 * Runs `work` once, just after the next frame has been painted (a task queued from a frame callback runs
 * after its paint), or after `no_frame_ms` in a window that draws no frames. Returns a function that
 * cancels it if it has not run yet.
 */
export function after_next_paint(work: () => void, no_frame_ms = NO_FRAME_MS): () => void {
  let done = false;
  const run = () => {
    if (done) return;
    done = true;
    cancelAnimationFrame(frame);
    clearTimeout(fallback);
    work();
  };
  const frame = requestAnimationFrame(() => setTimeout(run, 0));
  const fallback = setTimeout(run, no_frame_ms);
  return () => {
    done = true;
    cancelAnimationFrame(frame);
    clearTimeout(fallback);
  };
}

/** Resolves once the page has painted its next frame (or after a short while where no frame comes). */
export function after_paint(): Promise<void> {
  return new Promise((resolve) => void after_next_paint(resolve));
}

/**
 * Runs `work` once what the page shows now has reached its window: at the second animation frame from
 * now (the first draws it; the next one starts only once that frame has been composited). A window that
 * draws no frames never runs it. Returns a function that cancels it if it has not run yet.
 */
export function after_frame_shown(work: () => void): () => void {
  let frame = requestAnimationFrame(() => {
    frame = requestAnimationFrame(work);
  });
  return () => cancelAnimationFrame(frame);
}

/** A web view without idle callbacks runs idle work after this long instead. */
const NO_IDLE_CALLBACK_MS = 50;

/**
 * Runs `work` once the page is idle (no input, frame or task waiting), at the latest after `timeout_ms`.
 * Returns a function that cancels it if it has not run yet.
 */
export function when_idle(work: () => void, timeout_ms = 1_000): () => void {
  if (typeof requestIdleCallback === 'function') {
    const handle = requestIdleCallback(work, { timeout: timeout_ms });
    return () => cancelIdleCallback(handle);
  }
  const timer = setTimeout(work, NO_IDLE_CALLBACK_MS);
  return () => clearTimeout(timer);
}
