// The intro card: a new word shown before any exercise asks for it.
import { Sparkles } from 'lucide-react';
import { useRef } from 'react';
import { speak } from '../../../../ai/speech';
import { meaning_text, own_example } from '../../../../engine/lessons';
import { Badge, Button, Kbd, Skeleton, cn } from '../../../../ui/kit';
import { ListenButton } from '../../../../ui/learning';
import { useLessonKeys } from '../keys';
import { LESSON_TIMES } from '../timing';
import { type ViewProps, type Of, useDelay, Chips, Term, term_style, Highlighted, KeyHint } from './parts';

export function IntroCard({ exercise, locked, paused, sentences, report }: ViewProps<Of<'intro'>>) {
  const { item } = exercise;
  const sent = useRef(false);
  const say = () => void speak(item.term, item.lang);
  useDelay(say, LESSON_TIMES.introSpeak);
  const done = () => {
    if (sent.current || locked || paused) return;
    sent.current = true;
    report({ type: 'intro_done' });
  };
  useLessonKeys((e) => {
    if (e.key === 'Enter' && !e.repeat) {
      done();
      return true;
    }
    if (e.key === ' ') {
      say();
      return true;
    }
    return false;
  }, !locked && !paused);

  const own = own_example(item);
  const ai = sentences.status === 'ready' ? sentences.sentences.get(item.id) : undefined;
  const example = own ?? (ai ? { text: ai.sentence, translation: ai.translation || null } : null);
  const waiting = !own && sentences.status === 'loading';
  const meaning = meaning_text(item);
  const tip = typeof item.data?.tip === 'string' ? item.data.tip.trim() : '';

  return (
    <div data-testid="exercise-intro">
      <Chips label="New word" retry={exercise.retry} right={`${exercise.n} / ${exercise.of}`} />
      <div className="flex items-end gap-3">
        <span style={term_style(item.term, true)}>
          <Term item={item} />
        </span>
        <ListenButton text={item.term} lang={item.lang} className="mb-2" />
      </div>
      <div className="mt-3 flex flex-wrap items-center gap-2">
        {item.pos && <Badge>{item.pos}</Badge>}
        <span className={cn('text-xl', meaning ? 'text-fg' : 'text-fg-subtle')}>
          {meaning || 'No meaning saved yet'}
        </span>
      </div>
      {(example || waiting) && (
        <div className="mt-6 rounded-card border border-line bg-surface-2 p-4">
          <div className="mb-2 text-xs font-semibold uppercase tracking-wide text-fg-muted">Example</div>
          {example ? (
            <>
              <div className="flex items-start gap-2">
                <p lang={item.lang} className="flex-1 text-lg">
                  <Highlighted text={example.text} item={item} />
                </p>
                <ListenButton text={example.text} lang={item.lang} size="sm" />
              </div>
              {example.translation && <p className="mt-1 text-sm italic text-fg-muted">{example.translation}</p>}
            </>
          ) : (
            <div className="space-y-2" aria-label="Loading an example">
              <Skeleton className="h-4 w-4/5" />
              <Skeleton className="h-3 w-3/5" />
            </div>
          )}
        </div>
      )}
      {tip && (
        <p className="mt-4 flex gap-2 text-sm text-fg-muted">
          <Sparkles className="mt-0.5 size-4 shrink-0 text-gold" />
          {tip}
        </p>
      )}
      <div className="mt-8 flex items-center justify-between gap-4">
        <span className="text-sm text-fg-muted">
          <Kbd>Space</Kbd> to listen again
        </span>
        <Button variant="primary" size="lg" onClick={done} disabled={locked}>
          Got it <KeyHint>↵</KeyHint>
        </Button>
      </div>
    </div>
  );
}
