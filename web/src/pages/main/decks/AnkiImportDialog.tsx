// The Anki import dialog: reads a package, shows what it holds, lets the learner pick decks, check the
// guessed field roles against a live preview, choose deck name, language and status, then imports
// with progress and Stop.
import { ChevronDown } from 'lucide-react';
import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useNavigate } from 'react-router';
import { LANGUAGES, language_of } from '../../../lib/languages';
import { error_message } from '../../../bridge';
import type { AnkiPackage } from '../../../bridge/native_types';
import { DeckIconChip } from './visuals';
import { settings_now, useSettings } from '../../../stores/settings';
import { Checkbox } from '../../../ui/controls';
import {
  Button,
  Dialog,
  EmptyState,
  FieldLabel,
  Input,
  ProgressBar,
  ProgressCircle,
  SectionTitle,
  Segmented,
  Spinner,
  Switch,
  cn,
  toast,
} from '../../../ui/kit';
import { ReadingText } from '../../../ui/learning';
import { field_labels, guess_field_mapping, note_to_entry, type FieldMapping } from '../../../anki/fields';
import type { ImportStats } from '../../../anki/import_notes';
import { format_count, import_toast, run_anki_import } from '../../../anki/import_run';
import {
  package_source_name,
  pick_anki_package,
  read_anki_package,
  type AnkiPackageSource,
} from '../../../anki/package_picker';
import {
  deck_path_label,
  field_samples,
  group_by_note_type,
  package_file_name,
  package_title,
  proposed_deck_name,
} from '../../../anki/package_view';

type Load = { kind: 'loading' } | { kind: 'error'; message: string } | { kind: 'ready'; pkg: AnkiPackage };
type Status = 'learning' | 'new';
interface Progress {
  done: number;
  total: number;
  stats: ImportStats;
}

const GUESS_SAMPLES = 30;
const PREVIEW_NOTES = 200;
const PREVIEW_ENTRIES = 5;
const FORM_ID = 'anki-import-form';

export function AnkiImportDialog({
  source,
  onSourceChange,
}: {
  source: AnkiPackageSource | null;
  onSourceChange: (source: AnkiPackageSource | null) => void;
}) {
  const navigate = useNavigate();
  const target = useSettings((m) => m.s.targetLang);
  const [load, set_load] = useState<Load>({ kind: 'loading' });
  const [selected, set_selected] = useState<ReadonlySet<string>>(new Set());
  const [mappings, set_mappings] = useState<ReadonlyMap<string, FieldMapping>>(new Map());
  const [status, set_status] = useState<Status>('learning');
  const [lang, set_lang] = useState(target);
  const [deck_name, set_deck_name] = useState<{ text: string; edited: boolean }>({ text: '', edited: false });
  const [separate, set_separate] = useState(false);
  const [progress, set_progress] = useState<Progress | null>(null);
  const [stopping, set_stopping] = useState(false);
  const abort = useRef<AbortController | null>(null);

  useEffect(() => {
    if (source === null) return;
    // Every (re)load starts the choices afresh; a read that ends after the dialog moved on is dropped.
    set_load({ kind: 'loading' });
    set_selected(new Set());
    set_mappings(new Map());
    set_status('learning');
    set_lang(settings_now().targetLang);
    set_deck_name({ text: '', edited: false });
    set_separate(false);
    set_progress(null);
    set_stopping(false);
    let current = true;
    read_anki_package(source).then(
      (pkg) => {
        if (!current) return;
        if (!pkg.notes.length) {
          set_load({ kind: 'error', message: "This package doesn't contain any notes." });
          return;
        }
        const guess_lang = settings_now().targetLang;
        const guessed = new Map<string, FieldMapping>();
        for (const group of group_by_note_type(pkg.notes)) {
          const samples = group.notes.slice(0, GUESS_SAMPLES).map((note) => note.fields);
          guessed.set(group.model, guess_field_mapping(field_labels(group.notes[0]), samples, guess_lang));
        }
        set_mappings(guessed);
        set_selected(new Set(pkg.decks));
        set_load({ kind: 'ready', pkg });
      },
      (error) => {
        if (current) set_load({ kind: 'error', message: error_message(error) });
      },
    );
    return () => {
      current = false;
    };
  }, [source]);

  const pkg = load.kind === 'ready' ? load.pkg : null;
  const chosen_decks = useMemo(() => pkg?.decks.filter((deck) => selected.has(deck)) ?? [], [pkg, selected]);
  const notes = useMemo(() => pkg?.notes.filter((note) => selected.has(note.deck)) ?? [], [pkg, selected]);
  const preview = useMemo(() => {
    const entries = [];
    for (const note of notes.slice(0, PREVIEW_NOTES)) {
      const mapping = mappings.get(note.model);
      const entry = mapping ? note_to_entry(note, mapping, lang) : null;
      if (entry) entries.push(entry);
      if (entries.length === PREVIEW_ENTRIES) break;
    }
    return entries;
  }, [notes, mappings, lang]);
  const name = source ? package_source_name(source) : null;
  const proposal = name ? proposed_deck_name(chosen_decks, name) : '';
  const shown_name = deck_name.edited ? deck_name.text : proposal;
  const separate_mode = separate && chosen_decks.length > 1;
  const can_import =
    notes.length > 0 && preview.length > 0 && (separate_mode || shown_name.trim() !== '') && progress === null;

  const close = () => {
    if (progress === null) onSourceChange(null);
  };

  const choose_another = async () => {
    try {
      const next = await pick_anki_package();
      // A new source reads the package afresh, even when it is the same file again.
      if (next !== null) onSourceChange(next);
    } catch (error) {
      toast.error("Couldn't open the file picker", { description: error_message(error) });
    }
  };

  const start = async () => {
    if (!pkg || !name || !notes.length || progress !== null) return;
    const controller = new AbortController();
    abort.current = controller;
    set_stopping(false);
    set_progress({ done: 0, total: notes.length, stats: { created: 0, existing: 0, skipped: 0 } });
    try {
      const outcome = await run_anki_import({
        notes,
        ankiDecks: chosen_decks,
        mapping: mappings,
        lang,
        status,
        separate: separate_mode,
        deckName: shown_name.trim() || proposal,
        title: package_title(name),
        signal: controller.signal,
        onProgress: (done, stats) => set_progress({ done, total: notes.length, stats }),
      });
      const { title, description } = import_toast(outcome, controller.signal.aborted, lang, settings_now().targetLang);
      toast.success(title, { description });
      set_progress(null);
      onSourceChange(null);
      if (outcome.deckIds.length === 1) navigate(`/decks/${encodeURIComponent(outcome.deckIds[0])}`);
    } catch (error) {
      toast.error('Import failed', { description: error_message(error) });
      set_progress(null);
    }
  };

  const stop = () => {
    set_stopping(true);
    abort.current?.abort();
  };

  let body: ReactNode;
  let footer: ReactNode;
  if (load.kind === 'loading') {
    body = (
      <div className="flex flex-col items-center gap-2 py-12 text-center" role="status">
        <Spinner className="mb-2 size-6 text-accent" />
        <div className="font-medium">Reading package…</div>
        <div className="text-sm text-fg-muted">Large decks can take a few seconds.</div>
      </div>
    );
    footer = <Button onClick={close}>Cancel</Button>;
  } else if (load.kind === 'error') {
    body = (
      <EmptyState
        title="Couldn't read this package"
        body={<span className="selectable">{load.message}</span>}
        action={
          <Button variant="primary" onClick={() => void choose_another()}>
            Choose another file
          </Button>
        }
      />
    );
    footer = <Button onClick={close}>Close</Button>;
  } else if (progress) {
    body = <ImportProgress progress={progress} stopping={stopping} />;
    footer = (
      <Button onClick={stop} disabled={stopping}>
        {stopping ? 'Stopping…' : 'Stop'}
      </Button>
    );
  } else {
    const pkg = load.pkg;
    const groups = group_by_note_type(notes);
    const target_name = language_of(target).name;
    body = (
      <form
        id={FORM_ID}
        className="flex flex-col gap-6"
        onSubmit={(e) => {
          e.preventDefault();
          if (can_import) void start();
        }}
      >
        <PackageCard title={package_title(name ?? '') || 'Anki package'} pkg={pkg} />
        {pkg.decks.length > 1 && <AnkiDeckList pkg={pkg} selected={selected} onChange={set_selected} />}
        {notes.length > 0 && (
          <section>
            <SectionTitle>Fields</SectionTitle>
            <p className="-mt-2 mb-3 text-xs text-fg-muted">
              Choose which note fields become the word, its meaning and reading.
            </p>
            <div className="flex flex-col gap-3">
              {groups.map((group) => {
                const labels = field_labels(group.notes[0]);
                return (
                  <FieldRoles
                    key={group.model}
                    heading={groups.length > 1 ? { model: group.model, count: group.notes.length } : null}
                    labels={labels}
                    samples={field_samples(group.notes, labels.length)}
                    mapping={mappings.get(group.model) ?? { term: 0, meaning: -1, reading: -1, example: -1 }}
                    onChange={(mapping) => set_mappings((m) => new Map(m).set(group.model, mapping))}
                  />
                );
              })}
            </div>
          </section>
        )}
        <section>
          <SectionTitle>Preview</SectionTitle>
          {preview.length ? (
            <ul className="divide-y divide-line rounded-card border border-line" aria-label="Preview">
              {preview.map((entry, i) => (
                <li key={i} className="flex flex-col gap-0.5 px-4 py-2.5">
                  <ReadingText
                    text={entry.term}
                    reading={entry.reading}
                    lang={lang}
                    className="text-base font-semibold"
                  />
                  <span className="truncate text-sm text-fg-muted">{entry.meaning}</span>
                  {entry.example && (
                    <span lang={lang} className="truncate text-xs text-fg-subtle">
                      {entry.example}
                    </span>
                  )}
                </li>
              ))}
            </ul>
          ) : (
            <p className="rounded-card border border-dashed border-line px-4 py-6 text-center text-sm text-fg-muted">
              {notes.length
                ? 'No notes have both a word and a meaning with these fields.'
                : 'Select at least one deck.'}
            </p>
          )}
        </section>
        <div className="grid gap-6 sm:grid-cols-2">
          <section>
            <FieldLabel label={separate_mode ? 'Talvenix decks' : 'Talvenix deck'} />
            {separate_mode ? (
              <p className="flex h-10 items-center text-sm text-fg-muted">
                One deck per Anki deck ({chosen_decks.length})
              </p>
            ) : (
              <Input
                aria-label="Deck name"
                maxLength={60}
                value={shown_name}
                onChange={(e) => set_deck_name({ text: e.target.value, edited: true })}
              />
            )}
            {chosen_decks.length > 1 && (
              <label className="mt-2 flex items-center gap-2 text-sm">
                <Switch size="sm" checked={separate} onChange={set_separate} label="Keep Anki decks separate" />
                Keep Anki decks separate
              </label>
            )}
          </section>
          <section>
            <FieldLabel label="Language" />
            <NativeSelect
              label="Language"
              value={lang}
              onChange={set_lang}
              options={LANGUAGES.map((l) => ({ value: l.code, label: `${l.flag}  ${l.name}` }))}
            />
            {lang !== target && (
              <p className="mt-1.5 text-xs text-fg-muted">You're studying {target_name} right now.</p>
            )}
          </section>
        </div>
        <section>
          <FieldLabel label="Add words as" />
          <Segmented<Status>
            value={status}
            onChange={set_status}
            options={[
              { value: 'learning', label: 'Learning' },
              { value: 'new', label: 'New' },
            ]}
          />
          <p className="mt-1.5 text-xs text-fg-muted">
            {status === 'learning'
              ? 'They join your reviews right away — new cards follow your daily limit.'
              : 'Saved to your library without reviews. Start studying any time.'}
          </p>
        </section>
      </form>
    );
    footer = (
      <>
        {!preview.length && notes.length > 0 && (
          <p className="mr-auto self-center text-xs text-learning" role="alert">
            Pick fields that contain a word and its meaning.
          </p>
        )}
        <Button onClick={close}>Cancel</Button>
        <Button variant="primary" type="submit" form={FORM_ID} disabled={!can_import}>
          Import {format_count(notes.length)} {notes.length === 1 ? 'note' : 'notes'}
        </Button>
      </>
    );
  }

  return (
    <Dialog
      open={source !== null}
      onOpenChange={(open) => !open && close()}
      title="Import from Anki"
      description={name ? package_file_name(name) : undefined}
      wide
      footer={footer}
    >
      {body}
    </Dialog>
  );
}

function PackageCard({ title, pkg }: { title: string; pkg: AnkiPackage }) {
  const decks = pkg.decks.length;
  const types = pkg.models.length;
  return (
    <div className="flex items-center gap-3 rounded-card border border-line bg-surface-2 p-3">
      <DeckIconChip color="sky" icon="🗂️" />
      <div className="min-w-0">
        <div className="truncate font-semibold">{title}</div>
        <div className="text-sm text-fg-muted">
          {format_count(pkg.notes.length)} notes · {decks} {decks === 1 ? 'deck' : 'decks'} · {types} note{' '}
          {types === 1 ? 'type' : 'types'}
        </div>
      </div>
    </div>
  );
}

function AnkiDeckList({
  pkg,
  selected,
  onChange,
}: {
  pkg: AnkiPackage;
  selected: ReadonlySet<string>;
  onChange: (next: ReadonlySet<string>) => void;
}) {
  const counts = useMemo(() => {
    const map = new Map<string, number>();
    for (const note of pkg.notes) map.set(note.deck, (map.get(note.deck) ?? 0) + 1);
    return map;
  }, [pkg]);
  const all = pkg.decks.every((deck) => selected.has(deck));
  const toggle = (deck: string) => {
    const next = new Set(selected);
    if (!next.delete(deck)) next.add(deck);
    onChange(next);
  };
  return (
    <section>
      <SectionTitle
        action={
          <button
            type="button"
            className="text-xs font-medium text-accent hover:underline"
            onClick={() => onChange(all ? new Set() : new Set(pkg.decks))}
          >
            {all ? 'Select none' : 'Select all'}
          </button>
        }
      >
        Anki decks
      </SectionTitle>
      <ul className="max-h-48 overflow-y-auto rounded-card border border-line">
        {pkg.decks.map((deck) => (
          <li
            key={deck}
            className="flex cursor-pointer items-center gap-3 border-b border-line px-3 py-2 text-sm last:border-b-0 hover:bg-surface-2"
            onClick={() => toggle(deck)}
          >
            <Checkbox checked={selected.has(deck)} onChange={() => toggle(deck)} label={deck} />
            <span className="min-w-0 flex-1 truncate">{deck_path_label(deck)}</span>
            <span className="tabular-nums text-fg-muted">{format_count(counts.get(deck) ?? 0)}</span>
          </li>
        ))}
      </ul>
    </section>
  );
}

const ROLES = [
  { key: 'term', label: 'Word', optional: false },
  { key: 'meaning', label: 'Meaning', optional: false },
  { key: 'reading', label: 'Reading', optional: true },
  { key: 'example', label: 'Example', optional: true },
] as const;

function FieldRoles({
  heading,
  labels,
  samples,
  mapping,
  onChange,
}: {
  heading: { model: string; count: number } | null;
  labels: readonly string[];
  samples: readonly string[];
  mapping: FieldMapping;
  onChange: (mapping: FieldMapping) => void;
}) {
  const fields = labels.map((label, n) => ({
    value: String(n),
    label: samples[n] ? `${label} · ${samples[n]}` : label,
  }));
  return (
    <div className="rounded-card border border-line p-3">
      {heading && (
        <div className="mb-2 flex items-baseline justify-between gap-2 text-sm">
          <span className="truncate font-semibold">{heading.model}</span>
          <span className="shrink-0 text-xs text-fg-muted">{format_count(heading.count)} notes</span>
        </div>
      )}
      <div className="grid gap-3 sm:grid-cols-2">
        {ROLES.map((role) => {
          const current = mapping[role.key];
          const none = role.optional ? 'None' : current < 0 ? 'Choose a field…' : null;
          return (
            <div key={role.key}>
              <div className="mb-1 text-xs font-medium text-fg-muted">
                {role.label}
                {role.optional && ' · optional'}
              </div>
              <NativeSelect
                label={`${role.label} field`}
                value={String(current)}
                onChange={(value) => onChange({ ...mapping, [role.key]: Number(value) })}
                options={none ? [{ value: '-1', label: none }, ...fields] : fields}
              />
            </div>
          );
        })}
      </div>
    </div>
  );
}

function NativeSelect({
  label,
  value,
  options,
  onChange,
}: {
  label: string;
  value: string;
  options: readonly { value: string; label: string }[];
  onChange: (value: string) => void;
}) {
  return (
    <div className="relative">
      <select
        aria-label={label}
        value={value}
        onChange={(e) => onChange(e.target.value)}
        className={cn(
          'h-10 w-full appearance-none truncate rounded-ctl border border-line bg-surface-2 py-1 pl-3 pr-8 text-sm text-fg outline-none transition focus:border-accent focus:ring-2 focus:ring-ring',
        )}
      >
        {options.map((o) => (
          <option key={o.value} value={o.value}>
            {o.label}
          </option>
        ))}
      </select>
      <ChevronDown className="pointer-events-none absolute right-2.5 top-1/2 size-4 -translate-y-1/2 text-fg-subtle" />
    </div>
  );
}

function ImportProgress({ progress, stopping }: { progress: Progress; stopping: boolean }) {
  const share = progress.done / Math.max(1, progress.total);
  const counters = [
    ['New words', progress.stats.created],
    ['Already in library', progress.stats.existing],
    ['Skipped', progress.stats.skipped],
  ] as const;
  return (
    <div className="flex flex-col items-center gap-4 py-6 text-center" role="status">
      <ProgressCircle value={share} size={96} stroke={8}>
        <span className="text-lg font-semibold tabular-nums">{Math.round(share * 100)}%</span>
      </ProgressCircle>
      <div>
        <div className="font-display text-lg font-semibold">{stopping ? 'Stopping…' : 'Importing words…'}</div>
        <div className="text-sm text-fg-muted tabular-nums">
          {format_count(progress.done)} of {format_count(progress.total)} notes
        </div>
      </div>
      <ProgressBar value={share} className="max-w-sm" />
      <dl className="grid w-full max-w-md grid-cols-3 gap-3">
        {counters.map(([label, value]) => (
          <div key={label} className="rounded-card border border-line px-3 py-2">
            <dt className="text-xs text-fg-muted">{label}</dt>
            <dd className="text-lg font-semibold tabular-nums">{format_count(value)}</dd>
          </div>
        ))}
      </dl>
    </div>
  );
}
