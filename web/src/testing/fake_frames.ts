import { afterEach, beforeEach, vi } from 'vitest';

/**
 * Frames the test draws itself, under fake timers: `draw()` runs the frame callbacks asked for so far
 * (the ones cancelled meanwhile excepted).
 */
export function use_fake_frames(): { draw(): void } {
  let waiting = new Map<number, FrameRequestCallback>();
  let last_id = 0;
  beforeEach(() => {
    vi.useFakeTimers();
    waiting = new Map();
    vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => {
      waiting.set(++last_id, callback);
      return last_id;
    });
    vi.stubGlobal('cancelAnimationFrame', (id: number) => waiting.delete(id));
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.useRealTimers();
  });
  return {
    draw() {
      const due = [...waiting.values()];
      waiting.clear();
      due.forEach((callback) => callback(performance.now()));
    },
  };
}
