// A deck without a lesson yet: how many words it still needs, and where to add them.
import { Lock, Plus } from 'lucide-react';
import { useNavigate } from 'react-router';
import { LESSON_SIZE, type PathSummary } from '../../../engine/lesson_paths';
import { Button, Card, ProgressBar } from '../../../ui/kit';
import { DeckIcon, gradient_of, more_words, words } from './deck_look';

export function NotEnoughWords({ summary }: { summary: PathSummary }) {
  const navigate = useNavigate();
  const { deck, need } = summary;
  return (
    <Card className="mx-auto max-w-xl p-8 text-center">
      <div
        className="relative mx-auto mb-4 grid size-16 place-items-center rounded-2xl text-3xl text-white"
        style={{ background: gradient_of(deck) }}
      >
        <DeckIcon deck={deck} />
        <span className="absolute -bottom-1.5 -right-1.5 grid size-7 place-items-center rounded-full border border-line bg-surface text-fg-muted">
          <Lock className="size-3.5" />
        </span>
      </div>
      <h2 className="font-display text-xl font-semibold">Add {more_words(need)} to unlock a path</h2>
      <p className="mx-auto mt-2 max-w-md text-sm text-fg-muted">
        “{deck.name}” has {words(deck.count)}. A path needs at least {LESSON_SIZE} — every lesson teaches {LESSON_SIZE}{' '}
        words with listening, writing and sentence practice.
      </p>
      <div className="mx-auto mt-5 max-w-xs">
        <ProgressBar value={deck.count / LESSON_SIZE} />
        <div className="mt-1.5 text-xs tabular-nums text-fg-muted">
          {deck.count}/{LESSON_SIZE} words
        </div>
      </div>
      <div className="mt-6 flex justify-center gap-2">
        <Button
          variant="primary"
          icon={<Plus className="size-4" />}
          onClick={() => navigate(`/decks/${encodeURIComponent(deck.id)}`)}
        >
          Add words
        </Button>
        <Button onClick={() => navigate('/library')}>Browse library</Button>
      </div>
    </Card>
  );
}
