// One recap in the journal's timeline: closed, its story and a few key words; open, the marked story,
// its translation, the words to save, the grammar, the quiz and the moments it was written from.
import { BookmarkPlus, Image as ImageIcon, MoreHorizontal } from 'lucide-react';
import { useMemo, useState } from 'react';
import { error_message } from '../../../bridge/errors';
import { file_url } from '../../../bridge/shell';
import { useLiveQuery } from '../../../db';
import { status_index, type ItemStatus } from '../../../engine/items';
import { add_word } from '../../../engine/words';
import { get_capture, type Moment } from '../../../engine/moments';
import { normalize_term } from '../../../lib/text';
import { UiState } from '../ui_state';
import { Badge, Button, Menu, cn, toast } from '../../../ui/kit';
import { ListenButton, STATUS_INFO } from '../../../ui/learning';
import { plural } from '../../../ui/utils';
import { boundary_for, mark_terms } from './mark_terms';
import { QuickQuiz } from './Quiz';
import {
  delete_journal_entry,
  type JournalEntry,
  type JournalHighlight,
  type JournalQuizRecord,
} from '../../../engine/journal';

const TIME = new Intl.DateTimeFormat('en-US', { hour: 'numeric', minute: '2-digit' });
export const MOMENTS_SHOWN = 12;

/** The sentence of a story that holds a term, for the saved word's context. */
export function sentence_with(summary: string, term: string): string | null {
  const needle = term.toLowerCase();
  const sentences = summary
    .split(/(?<=[。！？!?.…])|\n/u)
    .map((s) => s.trim())
    .filter(Boolean);
  return sentences.find((s) => s.toLowerCase().includes(needle)) ?? null;
}

export function story_text(entry: JournalEntry): string {
  return [entry.title, entry.body.summary, entry.body.summaryTr].filter((t) => t.trim() !== '').join('\n\n');
}

function save_entry(entry: JournalEntry, h: JournalHighlight) {
  return add_word({
    lang: entry.lang,
    kind: h.t.includes(' ') ? 'phrase' : 'word',
    term: h.t,
    reading: h.r ?? null,
    meaning: h.g,
    context: sentence_with(entry.body.summary, h.t),
    source: 'Journal',
    gameDeck: false,
  });
}

function MarkedStory({ entry }: { entry: JournalEntry }) {
  const { summary, highlights } = entry.body;
  const pieces = useMemo(
    () =>
      mark_terms(
        summary,
        highlights.map((h) => h.t),
        { boundary: boundary_for(entry.lang) },
      ),
    [summary, highlights, entry.lang],
  );
  return (
    <p lang={entry.lang} className="selectable text-[17px] leading-relaxed">
      {pieces.map((p, i) => {
        if (p.mark === undefined) return <span key={i}>{p.text}</span>;
        const h = highlights[p.mark];
        return (
          <mark
            key={i}
            className="rounded bg-accent-soft px-0.5 text-fg"
            title={`${h.t}${h.r ? ` · ${h.r}` : ''} — ${h.g}`}
          >
            {p.text}
          </mark>
        );
      })}
    </p>
  );
}

function Thumb({ moment, className }: { moment: Moment | undefined; className?: string }) {
  const url = file_url(moment?.imagePath);
  return url ? (
    <img src={url} alt="" className={cn('rounded-md object-cover', className)} />
  ) : (
    <div className={cn('grid place-items-center rounded-md bg-surface-3 text-fg-subtle', className)}>
      <ImageIcon className="size-4" />
    </div>
  );
}

export function EntryCard({
  entry,
  record,
  open,
  onToggle,
  onRecorded,
}: {
  entry: JournalEntry;
  record: JournalQuizRecord | null;
  open: boolean;
  onToggle(): void;
  onRecorded(): void;
}) {
  const first = useLiveQuery(
    () => (entry.captureIds[0] ? get_capture(entry.captureIds[0]) : Promise.resolve(undefined)),
    [entry.id],
    ['captures'],
  );
  const { body } = entry;
  const quiz_badge =
    body.quiz.length === 0 ? null : record?.done ? `Quiz ${record.best}/${record.total}` : 'Quiz ready';

  const copy_story = async () => {
    try {
      const clipboard = globalThis.navigator?.clipboard;
      if (!clipboard) throw new Error('the clipboard is not available');
      await clipboard.writeText(story_text(entry));
      toast.success('Story copied');
    } catch (error) {
      toast.error("Couldn't copy", { description: error_message(error) });
    }
  };
  const remove = async () => {
    try {
      await delete_journal_entry(entry.id);
      toast.success('Entry deleted');
    } catch (error) {
      toast.error("Couldn't delete", { description: error_message(error) });
    }
  };

  return (
    <article data-entry={entry.id} className="raised rounded-card bg-surface/90">
      <div
        role="button"
        tabIndex={0}
        aria-expanded={open}
        className="flex cursor-pointer items-start gap-3 rounded-card p-4 outline-none focus-visible:ring-2 focus-visible:ring-ring"
        onClick={onToggle}
        onKeyDown={(e) => {
          if (e.target !== e.currentTarget || (e.key !== 'Enter' && e.key !== ' ')) return;
          e.preventDefault();
          onToggle();
        }}
      >
        <div className="relative shrink-0">
          <Thumb moment={first.data} className="h-16 w-24" />
          {entry.captureIds.length > 1 && (
            <span className="absolute bottom-1 right-1 rounded bg-black/60 px-1 text-[11px] font-semibold text-white">
              {entry.captureIds.length}
            </span>
          )}
        </div>
        <div className="min-w-0 flex-1">
          <div className="flex items-start gap-2">
            <h3 className="min-w-0 flex-1 font-display text-[17px] font-semibold leading-snug">{entry.title}</h3>
            {quiz_badge && <Badge tone={record?.done ? 'known' : 'accent'}>{quiz_badge}</Badge>}
          </div>
          <div className="mt-0.5 flex flex-wrap gap-x-2 text-xs text-fg-subtle">
            <span>{TIME.format(entry.createdAt)}</span>
            {entry.source && <span>· {entry.source}</span>}
            <span>· {plural(entry.captureIds.length, 'moment')}</span>
            <span>· {plural(body.highlights.length, 'word')}</span>
          </div>
          {!open && (
            <>
              <p lang={entry.lang} className="mt-2 line-clamp-2 text-sm text-fg-muted">
                {body.summary}
              </p>
              {body.highlights.length > 0 && (
                <div className="mt-2 flex flex-wrap gap-1.5">
                  {body.highlights.slice(0, 5).map((h) => (
                    <Badge key={h.t} tone="neutral">
                      <span lang={entry.lang}>{h.t}</span>
                    </Badge>
                  ))}
                  {body.highlights.length > 5 && <Badge tone="outline">+{body.highlights.length - 5}</Badge>}
                </div>
              )}
            </>
          )}
        </div>
        <div onClick={(e) => e.stopPropagation()} onKeyDown={(e) => e.stopPropagation()}>
          <Menu
            trigger={
              <Button variant="ghost" size="icon-sm" aria-label="Entry actions">
                <MoreHorizontal className="size-4" />
              </Button>
            }
            items={[
              { label: 'Copy story', onSelect: () => void copy_story() },
              { label: 'Delete entry', danger: true, onSelect: () => void remove() },
            ]}
          />
        </div>
      </div>
      {open && <OpenEntry entry={entry} record={record} onRecorded={onRecorded} />}
    </article>
  );
}

function OpenEntry({
  entry,
  record,
  onRecorded,
}: {
  entry: JournalEntry;
  record: JournalQuizRecord | null;
  onRecorded(): void;
}) {
  const [translation, set_translation] = useState(false);
  const index = useLiveQuery(() => status_index(entry.lang), [entry.lang], ['items']);
  const moments = useLiveQuery(
    () => Promise.all(entry.captureIds.slice(0, MOMENTS_SHOWN).map((id) => get_capture(id))),
    [entry.id],
    ['captures'],
  );
  const open_capture = UiState((s) => s.openCapture);
  const { body } = entry;
  const status_of = (t: string): ItemStatus | null => index.data?.get(normalize_term(t, entry.lang))?.status ?? null;
  const unsaved = body.highlights.filter((h) => status_of(h.t) === null);

  const save_one = async (h: JournalHighlight) => {
    try {
      await save_entry(entry, h);
      toast.success(`Saved “${h.t}”`, { description: 'Added to your reviews' });
    } catch (error) {
      toast.error("Couldn't save", { description: error_message(error) });
    }
  };
  const save_all = async () => {
    let saved = 0;
    try {
      for (const h of unsaved) {
        await save_entry(entry, h);
        saved += 1;
      }
    } catch (error) {
      toast.error("Couldn't save", { description: error_message(error) });
    }
    if (saved > 0) toast.success(`Saved ${plural(saved, 'word')}`, { description: 'Added to your reviews' });
  };

  return (
    <div className="space-y-6 border-t border-line px-5 pb-5 pt-4">
      <div>
        <div className="flex items-start gap-2">
          <div className="min-w-0 flex-1">
            <MarkedStory entry={entry} />
          </div>
          <ListenButton text={body.summary} lang={entry.lang} size="sm" />
        </div>
        {body.summaryTr && (
          <div className="mt-2">
            <Button variant="ghost" size="xs" onClick={() => set_translation((t) => !t)}>
              {translation ? 'Hide translation' : 'Show translation'}
            </Button>
            {translation && <p className="mt-1 text-sm text-fg-muted">{body.summaryTr}</p>}
          </div>
        )}
      </div>

      {body.highlights.length > 0 && (
        <section>
          <div className="mb-2 flex items-center gap-2">
            <h4 className="text-sm font-semibold">Words &amp; phrases</h4>
            {unsaved.length > 1 && (
              <Button variant="soft" size="xs" className="ml-auto" onClick={() => void save_all()}>
                Save all {unsaved.length}
              </Button>
            )}
          </div>
          <ul className="grid gap-2 sm:grid-cols-2">
            {body.highlights.map((h) => {
              const status = status_of(h.t);
              return (
                <li key={h.t} className="flex items-center gap-2 rounded-ctl border border-line bg-surface-2 px-3 py-2">
                  <div className="min-w-0 flex-1">
                    <div lang={entry.lang} className="font-medium">
                      {h.t}
                      {h.r && <span className="ml-2 text-xs font-normal text-fg-subtle">{h.r}</span>}
                    </div>
                    <div className="text-xs text-fg-muted">{h.g}</div>
                    {status && (
                      <div className="mt-0.5 inline-flex items-center gap-1 text-[11px] text-fg-subtle">
                        {STATUS_INFO[status].icon} {STATUS_INFO[status].label} · in your library
                      </div>
                    )}
                  </div>
                  <ListenButton text={h.t} lang={entry.lang} size="sm" />
                  {!status && (
                    <Button
                      variant="ghost"
                      size="icon-sm"
                      title="Save to your library"
                      aria-label={`Save ${h.t}`}
                      onClick={() => void save_one(h)}
                    >
                      <BookmarkPlus className="size-4" />
                    </Button>
                  )}
                </li>
              );
            })}
          </ul>
        </section>
      )}

      {body.grammar.length > 0 && (
        <section>
          <h4 className="mb-2 text-sm font-semibold">Grammar</h4>
          <ul className="space-y-2">
            {body.grammar.map((g, i) => (
              <li key={i} className="rounded-ctl border border-line bg-surface-2 px-3 py-2">
                <div lang={entry.lang} className="font-medium">
                  {g.pattern}
                </div>
                {g.explain && <div className="text-sm text-fg-muted">{g.explain}</div>}
              </li>
            ))}
          </ul>
        </section>
      )}

      {body.quiz.length > 0 && (
        <section>
          <h4 className="mb-2 text-sm font-semibold">Quick quiz</h4>
          <QuickQuiz entryId={entry.id} questions={body.quiz} record={record} onRecorded={onRecorded} />
        </section>
      )}

      <section>
        <h4 className="mb-2 text-sm font-semibold">Written from {plural(entry.captureIds.length, 'moment')}</h4>
        <div className="flex flex-wrap gap-2">
          {(moments.data ?? []).map((m, i) =>
            m ? (
              <button
                key={m.id}
                type="button"
                title={`${m.source ?? (m.kind === 'image' ? 'Image' : 'Screen')} · ${TIME.format(m.createdAt)} — open in the Lens`}
                onClick={() => open_capture(m)}
                className="overflow-hidden rounded-md border border-line"
              >
                {m.imagePath ? (
                  <Thumb moment={m} className="h-14 w-20" />
                ) : (
                  <span className="line-clamp-3 block h-14 w-20 p-1 text-left text-[11px] leading-tight text-fg-muted">
                    {m.text}
                  </span>
                )}
              </button>
            ) : (
              <span key={i} />
            ),
          )}
          {entry.captureIds.length > MOMENTS_SHOWN && (
            <span className="self-center text-xs text-fg-subtle">
              +{entry.captureIds.length - MOMENTS_SHOWN} more in Moments
            </span>
          )}
        </div>
      </section>
    </div>
  );
}
