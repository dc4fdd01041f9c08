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

/** Resolves once the page has painted its next frame (or after a short while where no frame comes). */
export function after_paint(): Promise<void> {
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, NO_FRAME_MS);
    const painted = () => {
      clearTimeout(timer);
      resolve();
    };
    // A frame callback runs just before its paint; a task queued from it runs after.
    if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => void yield_to_page().then(painted));
  });
}
