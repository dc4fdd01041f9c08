import { describe, expect, it, vi } from 'vitest';
import { use_fake_frames } from '../testing/fake_frames';
import { after_next_paint } from './pacing';

describe('after_next_paint', () => {
  const { draw: draw_frame } = use_fake_frames();

  it('runs once, in a task after the next frame, and not again when the fallback comes', () => {
    const work = vi.fn();
    after_next_paint(work);
    vi.advanceTimersByTime(0);
    expect(work).not.toHaveBeenCalled();
    draw_frame();
    expect(work).not.toHaveBeenCalled();
    vi.advanceTimersByTime(0);
    expect(work).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(10_000);
    expect(work).toHaveBeenCalledTimes(1);
  });

  it('runs in a window that draws no frame, once', () => {
    const work = vi.fn();
    after_next_paint(work);
    vi.advanceTimersByTime(10_000);
    expect(work).toHaveBeenCalledTimes(1);
    draw_frame();
    vi.advanceTimersByTime(0);
    expect(work).toHaveBeenCalledTimes(1);
  });

  it('never runs once cancelled, with or without a frame', () => {
    const work = vi.fn();
    after_next_paint(work)();
    draw_frame();
    vi.advanceTimersByTime(10_000);
    expect(work).not.toHaveBeenCalled();
  });
});
