// Work that must not delay the window's first frame.

/**
 * A window that stays hidden draws no frames, so the work runs after this long even without one.
 * Long enough for a shown window to have drawn its first frame on a busy machine.
 */
const WITHOUT_FRAME_MS = 1_500;

/**
 * Runs `work` once, just after the next frame has been drawn (a task queued from the frame runs after its
 * paint). Returns a function that cancels it if it has not run yet.
 */
export function after_next_paint(work: () => void): () => void {
  let done = false;
  const run = () => {
    if (done) return;
    done = true;
    cancelAnimationFrame(frame);
    clearTimeout(fallback);
    work();
  };
  const frame = requestAnimationFrame(() => setTimeout(run, 0));
  const fallback = setTimeout(run, WITHOUT_FRAME_MS);
  return () => {
    done = true;
    cancelAnimationFrame(frame);
    clearTimeout(fallback);
  };
}
