// The route of one lesson: loads it once per deck, index and attempt, shows why it cannot be played, or plays it.
import { MotionConfig, useReducedMotion } from 'motion/react';
import { useState } from 'react';
import { useNavigate, useParams } from 'react-router';
import { error_message } from '../../../bridge';
import { useLiveQuery } from '../../../db';
import { type LessonLoad, load_lesson } from '../../../engine/lessons';
import { settings_now, useSettings } from '../../../stores/settings';
import { Button, Skeleton } from '../../../ui/kit';
import { LessonPlayer } from './Player';
import { DragStrip } from '../../../ui/drag_strip';

const path_of = (deck_id: string) => `/paths?deck=${encodeURIComponent(deck_id)}`;

function Message({ title, body, onBack }: { title: string; body: string; onBack: () => void }) {
  return (
    <div className="flex h-full flex-col">
      <DragStrip className="h-6 shrink-0" />
      <div className="mx-auto mt-[18vh] max-w-[480px] px-8 text-center" data-testid="lesson-message">
        <h1 className="font-display text-2xl font-bold">{title}</h1>
        <p className="mt-2 text-fg-muted">{body}</p>
        <Button variant="primary" className="mt-6" onClick={onBack}>
          Back to path
        </Button>
      </div>
    </div>
  );
}

function Loading() {
  return (
    <div className="flex h-full flex-col" aria-busy="true" data-testid="lesson-loading">
      <DragStrip className="h-6 shrink-0" />
      <div className="mx-auto flex w-full max-w-[820px] items-center gap-4 px-8 pt-2">
        <Skeleton className="size-8 rounded-full" />
        <Skeleton className="h-3 flex-1 rounded-full" />
        <Skeleton className="h-7 w-14 rounded-full" />
        <Skeleton className="h-7 w-14 rounded-full" />
      </div>
      <div className="mx-auto w-full max-w-[720px] space-y-4 px-8 pt-10">
        <Skeleton className="h-5 w-28" />
        <Skeleton className="h-14 w-2/3" />
        <Skeleton className="h-4 w-1/2" />
        <Skeleton className="mt-8 h-14 w-full" />
        <Skeleton className="h-14 w-full" />
      </div>
    </div>
  );
}

export default function LessonPage() {
  const params = useParams();
  const deck_id = params.deckId ?? '';
  const index = params.index ?? '';
  const navigate = useNavigate();
  const [attempt, set_attempt] = useState(0);
  const setting_calm = useSettings((m) => m.s.ui?.reduceMotion ?? false);
  const system_calm = !!useReducedMotion();
  const key = `${deck_id}\n${index}\n${attempt}`;
  // Read once per deck, index and attempt: a lesson in play never reloads on database changes.
  const view = useLiveQuery(
    async (): Promise<{ key: string; load: LessonLoad }> => ({
      key,
      load: await load_lesson(deck_id, index, settings_now().targetLang),
    }),
    [key],
    [],
  );
  const back = (target: string) => () => navigate(target);

  let body;
  if (view.error && !view.loading) {
    body = (
      <Message title="Couldn't load this lesson" body={error_message(view.error)} onBack={back(path_of(deck_id))} />
    );
  } else if (!view.data || view.data.key !== key) {
    body = <Loading />;
  } else {
    const load = view.data.load;
    if (!load.ok) {
      if (load.reason === 'missing')
        body = <Message title="Deck not found" body="It may have been deleted." onBack={back('/paths')} />;
      else if (load.reason === 'locked')
        body = (
          <Message
            title="This lesson is still locked"
            body={`Finish Lesson ${load.index} first — each lesson unlocks the next.`}
            onBack={back(path_of(deck_id))}
          />
        );
      else
        body = (
          <Message
            title="Lesson not found"
            body={`This path has ${load.total} lesson${load.total === 1 ? '' : 's'} right now.`}
            onBack={back(path_of(deck_id))}
          />
        );
    } else {
      const calm = setting_calm || system_calm;
      body = (
        <LessonPlayer
          key={key}
          load={load}
          calm={calm}
          onExit={back(path_of(load.deckId))}
          onReplay={() => set_attempt((a) => a + 1)}
          onNext={back(`/lesson/${encodeURIComponent(load.deckId)}/${load.index + 1}`)}
        />
      );
    }
  }
  return <MotionConfig reducedMotion={setting_calm ? 'always' : 'user'}>{body}</MotionConfig>;
}
