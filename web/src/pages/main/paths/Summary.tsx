// The selected path's summary card: progress, and the lesson to continue or polish.
import { Play, Star } from 'lucide-react';
import type { ReactNode } from 'react';
import { useNavigate } from 'react-router';
import { DEFAULT_DECK_ICON } from '../../../engine/decks';
import { LESSON_SIZE, type LessonPath } from '../../../engine/lesson_paths';
import { Button, Card, ProgressCircle } from '../../../ui/kit';
import { plural } from '../../../ui/utils';
import { deck_band } from '../decks/visuals';
import { lesson_url } from './deck_look';
import { average_best, weakest_done } from './trail';

export function Summary({ path }: { path: LessonPath }) {
  const navigate = useNavigate();
  const { deck, nodes, done } = path;
  const lessons = nodes.length;
  const stars = nodes.reduce((sum, n) => sum + n.stars, 0);
  const avg = average_best(nodes);
  const weakest = weakest_done(nodes);
  const has_current = path.current >= 0;
  const main = has_current
    ? { text: done === 0 ? 'Start the path' : `Continue · Lesson ${path.current + 1}`, index: path.current }
    : { text: `Replay ${weakest ? `Lesson ${weakest.index + 1}` : 'a lesson'}`, index: weakest?.index ?? 0 };
  const percent = Math.round((100 * done) / Math.max(1, lessons));
  return (
    <Card className="overflow-hidden p-0">
      <div className="relative overflow-hidden p-5 text-white" style={{ background: deck_band(deck.color) }}>
        <div className="text-xs font-semibold uppercase tracking-wide opacity-85">Learning path</div>
        <div className="mt-1 line-clamp-2 font-display text-xl font-bold">{deck.name}</div>
        <span aria-hidden className="absolute -bottom-3 -right-2 text-7xl opacity-20">
          {deck.icon || DEFAULT_DECK_ICON}
        </span>
      </div>
      <div className="p-5">
        <div className="flex items-center gap-4">
          <ProgressCircle value={done / Math.max(1, lessons)} size={64}>
            <span className="text-sm font-bold tabular-nums">{percent}%</span>
          </ProgressCircle>
          <div>
            <div className="font-semibold">
              {done} of {plural(lessons, 'lesson')}
            </div>
            <div className="text-sm text-fg-muted">
              {deck.count} words · {LESSON_SIZE} per lesson
            </div>
          </div>
        </div>
        <div className="mt-4 grid grid-cols-3 gap-2 text-center">
          <Tile
            label={`of ${3 * lessons}`}
            value={
              <>
                <Star className="mb-0.5 inline size-4 fill-amber-400 text-amber-400" /> {stars}
              </>
            }
          />
          <Tile label="Avg best" value={avg === null ? '—' : `${avg}%`} />
          <Tile label="Known" value={deck.known} />
        </div>
        <Button
          variant="primary"
          size="lg"
          className="mt-5 w-full"
          icon={<Play className="size-4" />}
          onClick={() => navigate(lesson_url(deck.id, main.index))}
        >
          {main.text}
        </Button>
        {has_current && weakest && weakest.stars < 3 && (
          <Button
            size="sm"
            variant="ghost"
            className="mt-2 w-full"
            onClick={() => navigate(lesson_url(deck.id, weakest.index))}
          >
            Polish Lesson {weakest.index + 1} ({weakest.bestScore}%)
          </Button>
        )}
        <p className="mt-4 text-xs text-fg-muted">
          Listening, translation, writing, sentences, matching and a 30-second speed round.
        </p>
      </div>
    </Card>
  );
}

function Tile({ label, value }: { label: string; value: ReactNode }) {
  return (
    <div className="rounded-xl bg-surface-2 px-2 py-2.5">
      <div className="font-display text-lg font-bold tabular-nums">{value}</div>
      <div className="text-[11px] text-fg-muted">{label}</div>
    </div>
  );
}
