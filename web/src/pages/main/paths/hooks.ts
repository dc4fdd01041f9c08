// Layout hooks the paths page shares: the trail's width and the first frame's passing.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { flushSync } from 'react-dom';
import { expected_trail_width } from './trail';

/**
 * The trail's width: at first the one its place in the window gives, so the first unit is drawn in the
 * page's first layout, not after it; then the measured one. The first measurement comes after that
 * layout and before its frame is drawn, and is applied at once, so a wrong guess is never seen.
 */
export function useWidth(): [React.RefObject<HTMLDivElement | null>, number] {
  const ref = useRef<HTMLDivElement>(null);
  const [width, set_width] = useState(() => expected_trail_width(window.innerWidth));
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element) return;
    const observer = new ResizeObserver(() => {
      const measured = element.clientWidth;
      flushSync(() => set_width(measured));
    });
    observer.observe(element);
    return () => observer.disconnect();
  }, []);
  return [ref, width];
}

/**
 * Whether the page's first frame has come since the component mounted. Long lists draw what fills the
 * window in the first frame and the rest in the next one, so the first view waits for none of it.
 */
export function useAfterFirstFrame(): boolean {
  const [after, set_after] = useState(false);
  useEffect(() => {
    if (after) return;
    const frame = requestAnimationFrame(() => set_after(true));
    return () => cancelAnimationFrame(frame);
  }, [after]);
  return after;
}
