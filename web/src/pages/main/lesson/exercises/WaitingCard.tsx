// The screen shown while an exercise still waits for its sentence; the learner may skip it.
import { Play } from 'lucide-react';
import { useRef } from 'react';
import { Button, Skeleton, Spinner } from '../../../../ui/kit';
import { type ViewProps, Chips } from './parts';

export function WaitingCard({ exercise, locked, paused, report }: ViewProps) {
  const sent = useRef(false);
  return (
    <div data-testid="exercise-waiting">
      <Chips label={exercise.kind === 'build' ? 'Build the sentence' : 'Fill in the blank'} retry={exercise.retry} />
      <div className="flex items-center gap-2 text-fg-muted">
        <Spinner /> Writing a fresh sentence
      </div>
      <div className="mt-6 space-y-3">
        <Skeleton className="h-6 w-4/5" />
        <Skeleton className="h-4 w-3/5" />
        <Skeleton className="h-12 w-full" />
        <Skeleton className="h-12 w-full" />
      </div>
      <div className="mt-8 flex justify-end">
        <Button
          variant="secondary"
          icon={<Play className="size-4" />}
          disabled={locked || paused}
          onClick={() => {
            if (sent.current) return;
            sent.current = true;
            report({ type: 'skip' });
          }}
        >
          Skip this one
        </Button>
      </div>
    </div>
  );
}
