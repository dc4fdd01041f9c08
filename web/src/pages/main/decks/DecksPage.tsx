// The decks overview: every deck of the target language with its progress and the cards it could
// study now, a filter once there are several kinds or many decks, new decks, and the Anki hand-over.
import { Download, PenLine, Plus, Search, Sparkles } from 'lucide-react';
import { MotionConfig } from 'motion/react';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useNavigate, useSearchParams } from 'react-router';
import { AnkiImportDialog } from './AnkiImportDialog';
import { pick_anki_package, type AnkiPackageSource } from '../../../anki/package_picker';
import { error_message } from '../../../bridge';
import { useLiveQuery } from '../../../db';
import { create_deck, list_decks_with_ready } from '../../../engine/decks';
import { useSettings } from '../../../stores/settings';
import { Button, Card, EmptyState, Segmented, Skeleton, cn, toast } from '../../../ui/kit';
import { useCalm } from '../../../ui/motion';
import { Page, PageHeader } from '../../../ui/page';
import { SearchBox } from '../../../ui/search_box';
import { GenerateDeckDialog } from './GenerateDeckDialog';
import { ALL_KINDS, effective_kind, filter_decks, filter_row, type DeckFormValues } from './deck_rules';
import { DeckCard, DeckFormDialog, type DeckCardDeck } from './visuals';

const GRID = 'grid grid-cols-[repeat(auto-fill,minmax(250px,1fr))] gap-4';

export default function DecksPage() {
  const lang = useSettings((m) => m.s.targetLang);
  const navigate = useNavigate();
  const calm = useCalm();
  const decks = useLiveQuery(() => list_decks_with_ready(lang), [lang], ['decks', 'items', 'cards']);
  const [kind, set_kind] = useState<string>(ALL_KINDS);
  const [search, set_search] = useState('');
  const [form_open, set_form_open] = useState(false);
  const [generate_open, set_generate_open] = useState(false);
  const [import_source, set_import_source] = useState<AnkiPackageSource | null>(null);
  const import_ref = useRef(import_source);
  import_ref.current = import_source;

  // A package dropped on the window arrives in the address; it is taken once and the address cleaned.
  const [params, set_params] = useSearchParams();
  const incoming = params.get('import');
  useEffect(() => {
    if (!incoming) return;
    if (import_ref.current !== null) toast('Finish the current import first');
    else set_import_source({ path: incoming });
    set_params(
      (p) => {
        p.delete('import');
        return p;
      },
      { replace: true },
    );
  }, [incoming, set_params]);

  const import_anki = async () => {
    try {
      const source = await pick_anki_package();
      if (source) set_import_source(source);
    } catch (error) {
      toast.error("Couldn't open the file picker", { description: error_message(error) });
    }
  };

  const create = async (values: DeckFormValues) => {
    const id = await create_deck({
      name: values.name,
      description: values.description || null,
      icon: values.icon,
      color: values.color,
      lang,
      kind: 'custom',
    });
    toast.success(`Created “${values.name}”`, { description: 'Add words from your library to start studying it.' });
    navigate(`/decks/${encodeURIComponent(id)}`);
  };

  const generate = (
    <Button variant="secondary" icon={<Sparkles className="size-4" />} onClick={() => set_generate_open(true)}>
      Generate with AI
    </Button>
  );

  return (
    <MotionConfig reducedMotion={calm ? 'always' : 'never'}>
      <Page wide>
        <PageHeader
          title="Decks"
          subtitle="Themed sets of words for focused study — build your own, let AI draft one, or bring your Anki decks."
          actions={
            <>
              <Button variant="secondary" icon={<Download className="size-4" />} onClick={() => void import_anki()}>
                Import Anki
              </Button>
              {generate}
              <Button variant="primary" icon={<Plus className="size-4" />} onClick={() => set_form_open(true)}>
                New deck
              </Button>
            </>
          }
        />
        {decks.data === undefined ? (
          <div className={GRID} aria-busy="true" aria-label="Loading decks">
            {Array.from({ length: 6 }, (_, i) => (
              <DeckSkeleton key={i} />
            ))}
          </div>
        ) : decks.data.length === 0 ? (
          <FirstDeck
            onGenerate={() => set_generate_open(true)}
            onScratch={() => set_form_open(true)}
            onAnki={() => void import_anki()}
          />
        ) : (
          <DeckGrid
            decks={decks.data}
            kind={kind}
            search={search}
            onKind={set_kind}
            onSearch={set_search}
            onNew={() => set_form_open(true)}
            onOpen={(id) => navigate(`/decks/${encodeURIComponent(id)}`)}
            onStudy={(id) => navigate(`/review?deck=${encodeURIComponent(id)}`)}
          />
        )}
        <DeckFormDialog
          open={form_open}
          onOpenChange={set_form_open}
          title="New deck"
          description="Group words for focused reviews and learning paths."
          submitLabel="Create deck"
          onSubmit={create}
        />
        <GenerateDeckDialog open={generate_open} onOpenChange={set_generate_open} />
        <AnkiImportDialog source={import_source} onSourceChange={set_import_source} />
      </Page>
    </MotionConfig>
  );
}

function DeckGrid({
  decks,
  kind,
  search,
  onKind,
  onSearch,
  onNew,
  onOpen,
  onStudy,
}: {
  decks: DeckCardDeck[];
  kind: string;
  search: string;
  onKind: (kind: string) => void;
  onSearch: (text: string) => void;
  onNew: () => void;
  onOpen: (id: string) => void;
  onStudy: (id: string) => void;
}) {
  const row = filter_row(decks);
  const active_kind = effective_kind(decks, kind);
  // Without the search box there is no search, whatever was typed before the decks thinned out.
  const text = row.search ? search : '';
  const shown = filter_decks(decks, active_kind, text);
  const everything = active_kind === ALL_KINDS && text.trim() === '';
  return (
    <>
      {row.shown && (
        <div className="mb-5 flex flex-wrap items-center gap-3" data-testid="deck-filters">
          {row.kinds.length > 1 && (
            <Segmented
              value={active_kind}
              onChange={onKind}
              size="sm"
              options={[
                { value: ALL_KINDS, label: 'All' },
                ...row.kinds.map((k) => ({
                  value: k.kind,
                  label: (
                    <>
                      {k.label} <span className="tabular-nums text-fg-subtle">{k.count}</span>
                    </>
                  ),
                })),
              ]}
            />
          )}
          {row.search && (
            <SearchBox value={search} onChange={onSearch} placeholder="Find a deck…" className="h-9 w-64" />
          )}
          <span className="ml-auto text-[13px] text-fg-muted" data-testid="deck-total">
            {row.total}
          </span>
        </div>
      )}
      {shown.length === 0 ? (
        <EmptyState icon={<Search className="size-5" />} title="No decks match" body="Try another filter or search." />
      ) : (
        <div className={GRID}>
          {shown.map((deck, i) => (
            <DeckCard
              key={deck.id}
              deck={deck}
              index={i}
              onOpen={() => onOpen(deck.id)}
              onStudy={() => onStudy(deck.id)}
            />
          ))}
          {everything && (
            <button
              type="button"
              onClick={onNew}
              className="flex min-h-[220px] flex-col items-center justify-center gap-2 rounded-card border-2 border-dashed border-line-strong text-fg-muted outline-none transition hover:border-accent hover:text-fg focus-visible:ring-2 focus-visible:ring-ring"
            >
              <span className="grid size-11 place-items-center rounded-full bg-surface-2">
                <Plus className="size-5" />
              </span>
              <span className="font-display text-[15px] font-semibold text-fg">New deck</span>
              <span className="text-[13px]">Group words for focused study</span>
            </button>
          )}
        </div>
      )}
    </>
  );
}

function DeckSkeleton() {
  return (
    <div className="raised overflow-hidden rounded-card bg-surface/90" data-testid="deck-skeleton">
      <div className="h-[112px] animate-pulse bg-surface-3" />
      <div className="flex flex-col gap-2.5 p-4">
        <Skeleton className="h-4 w-2/3" />
        <Skeleton className="w-full" />
        <Skeleton className="w-1/2" />
        <Skeleton className="mt-2 h-1.5 w-full" />
      </div>
    </div>
  );
}

function FirstDeck({
  onGenerate,
  onScratch,
  onAnki,
}: {
  onGenerate: () => void;
  onScratch: () => void;
  onAnki: () => void;
}) {
  return (
    <Card className="px-8 py-10">
      <div className="mx-auto max-w-xl text-center">
        <h2 className="font-display text-2xl font-bold">Build your first deck</h2>
        <p className="mt-2 text-[15px] text-fg-muted">
          Decks group words for focused reviews and learning paths. Start from a theme, your own picks, or an Anki deck
          you already love.
        </p>
      </div>
      <div className="mt-8 grid gap-3 sm:grid-cols-3">
        <Choice
          icon={<Sparkles className="size-5" />}
          title="Generate with AI"
          body="Describe a theme and get a ready-made deck for your level."
          onClick={onGenerate}
        />
        <Choice
          icon={<PenLine className="size-5" />}
          title="Start from scratch"
          body="Create an empty deck, then add words from your library."
          onClick={onScratch}
        />
        <Choice
          icon={<Download className="size-5" />}
          title="Import from Anki"
          body="Bring in any .apkg — or simply drop one onto this window."
          onClick={onAnki}
        />
      </div>
    </Card>
  );
}

function Choice({
  icon,
  title,
  body,
  onClick,
  disabled,
}: {
  icon: ReactNode;
  title: string;
  body: string;
  onClick?: () => void;
  disabled?: boolean;
}) {
  return (
    <button
      type="button"
      onClick={onClick}
      disabled={disabled}
      className={cn(
        'flex flex-col items-start gap-2 rounded-card border border-line bg-surface-2 p-5 text-left outline-none transition focus-visible:ring-2 focus-visible:ring-ring',
        disabled ? 'cursor-not-allowed opacity-50' : 'hover:border-accent hover:bg-surface-3',
      )}
    >
      <span className="grid size-10 place-items-center rounded-xl bg-accent-soft text-accent">{icon}</span>
      <span className="font-display text-[15px] font-semibold">{title}</span>
      <span className="text-[13px] leading-snug text-fg-muted">{body}</span>
    </button>
  );
}
