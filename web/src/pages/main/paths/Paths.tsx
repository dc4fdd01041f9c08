// Learning paths: every deck of the target language as a winding trail of lessons, with a summary card
// that continues the path or polishes the weakest lesson.
import { Sparkles } from 'lucide-react';
import { useState, type ReactNode } from 'react';
import { useNavigate, useSearchParams } from 'react-router';
import { language_of } from '../../../lib/languages';
import { useLiveQuery } from '../../../db';
import type { DeckInfo } from '../../../engine/decks';
import { type LessonPath, load_path, paths_overview } from '../../../engine/lesson_paths';
import { useSettings } from '../../../stores/settings';
import { Button, Card, EmptyState } from '../../../ui/kit';
import { Page, PageHeader } from '../../../ui/page';
import { DeckStrip } from './DeckStrip';
import { theme_of } from './deck_look';
import { early_results, take_overview, take_path } from './early_reads';
import { NotEnoughWords } from './NotEnoughWords';
import { PagePlaceholder, TrailPlaceholder } from './Placeholders';
import { Summary } from './Summary';
import { Trail } from './LessonTrail';
import { selected_summary } from './trail';

export default function Paths() {
  const lang = useSettings((m) => m.s.targetLang);
  const [params, set_params] = useSearchParams();
  const navigate = useNavigate();
  const wanted = params.get('deck');
  // Reads started before the page mounted: what has come already is drawn in the first render, until
  // the page's own runs answer.
  const [early] = useState(() => early_results(lang, wanted));
  const overview = useLiveQuery(
    () => take_overview(lang) ?? paths_overview(lang),
    [lang],
    ['decks', 'lessons', 'items'],
  );
  if (!overview.loading) early.overview = undefined;
  const summaries = overview.data ?? early.overview;
  const selected = summaries ? selected_summary(summaries, wanted) : undefined;
  const has_lessons = !!selected && selected.lessons > 0;
  const selected_id = selected?.deck.id;
  // Until the decks are known, the deck the address names is the likeliest to be shown: its trail is
  // read alongside them rather than after.
  const trail_id = summaries ? (has_lessons ? selected_id : undefined) : (wanted ?? undefined);
  const path_view = useLiveQuery(
    () => (trail_id ? (take_path(trail_id) ?? load_path(trail_id)) : Promise.resolve(null)),
    [trail_id],
    ['lessons', 'decks', 'items'],
  );
  if (!path_view.loading) early.path = undefined;
  const path_data = path_view.data ?? early.path;
  const path = path_data && path_data.deck.id === selected_id ? path_data : undefined;
  const select = (id: string) => set_params({ deck: id }, { replace: true });

  const header = (
    <PageHeader
      eyebrow="Learning paths"
      title="Paths"
      subtitle="Bite-sized lessons built from your decks — listen, match, write and build sentences with the words you saved. Each lesson unlocks the next."
      actions={<Button onClick={() => navigate('/decks')}>Manage decks</Button>}
    />
  );

  let body: ReactNode;
  if (!summaries && overview.loading) body = <PagePlaceholder />;
  else if (!summaries || summaries.length === 0)
    body = (
      <Card>
        <EmptyState
          icon={<Sparkles className="size-6" />}
          title={`No ${language_of(lang).name} decks yet`}
          body="Paths turn a deck into a trail of short lessons. Save words from the Lens or create a deck to get started."
          action={
            <Button variant="primary" onClick={() => navigate('/decks')}>
              Create a deck
            </Button>
          }
        />
      </Card>
    );
  else
    body = (
      <>
        <DeckStrip summaries={summaries} selected={selected_id} onSelect={select} />
        {selected && !has_lessons && <NotEnoughWords summary={selected} />}
        {selected && has_lessons && (path ? <PathView key={path.deck.id} path={path} /> : <TrailPlaceholder />)}
      </>
    );

  return (
    <Page wide>
      <Glow deck={selected?.deck} />
      <div className="relative">
        {header}
        {body}
      </div>
    </Page>
  );
}

function Glow({ deck }: { deck?: DeckInfo }) {
  if (!deck) return null;
  return (
    <div
      aria-hidden
      className="pointer-events-none absolute inset-x-0 top-0 h-80 opacity-60 transition-[background] duration-500"
      style={{ background: `radial-gradient(60% 100% at 50% 0%, ${theme_of(deck).glow}, transparent 70%)` }}
    />
  );
}

function PathView({ path }: { path: LessonPath }) {
  return (
    <div className="flex flex-col-reverse gap-6 lg:flex-row lg:items-start">
      <div className="min-w-0 flex-1">
        <Trail path={path} />
      </div>
      <div className="lg:sticky lg:top-12 lg:w-[300px] lg:shrink-0">
        <Summary path={path} />
      </div>
    </div>
  );
}
