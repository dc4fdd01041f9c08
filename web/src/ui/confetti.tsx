// Confetti on a canvas of the screen's own, laid under its content: the pieces fall behind the figures
// they celebrate instead of across them. The screen that shows `layer` sets `isolate` on it, so the
// canvas stays above what lies under the screen.
import confetti from 'canvas-confetti';
import { useCallback, useEffect, useRef } from 'react';

export type ConfettiOptions = confetti.Options;

export function useConfettiLayer() {
  const canvas = useRef<HTMLCanvasElement>(null);
  const shooter = useRef<confetti.CreateTypes | null>(null);
  useEffect(
    () => () => {
      shooter.current?.reset();
      shooter.current = null;
    },
    [],
  );
  const shoot = useCallback((options: ConfettiOptions) => {
    if (!canvas.current) return;
    shooter.current ??= confetti.create(canvas.current, { resize: true });
    void shooter.current(options);
  }, []);
  const layer = (
    <canvas
      ref={canvas}
      aria-hidden
      data-testid="confetti"
      className="pointer-events-none fixed inset-0 -z-10 size-full"
    />
  );
  return { layer, shoot };
}
