// Everything known about one word: reading, dictionary form, gloss, its meaning here, and tabs with
// meanings, grammar, forms, examples and characters; the footer saves it or sets its status. It only
// shows what it is given, so the main window's lookup box and item drawer draw it too.
import { BookmarkPlus, Lightbulb, MessageCircleQuestion, X } from 'lucide-react';
import { useState, type ReactNode } from 'react';
import type { WordToken } from '../../ai/client';
import { uses_ideographs } from '../../lib/languages';
import type { WordAnalysis } from '../../ai/lens_tasks';
import type { ItemStatus } from '../../engine/items';
import { Button, Skeleton, cn } from '../../ui/kit';
import { ListenButton, ReadingText, SavedMark, StatusToggle } from '../../ui/learning';

export interface WordPanelProps {
  word: string;
  lang: string;
  token?: WordToken;
  analysis?: Partial<WordAnalysis>;
  loading?: boolean;
  error?: string | null;
  status?: ItemStatus | null;
  saved?: boolean;
  saving?: boolean;
  onSave?: () => void;
  onStatus?: (status: ItemStatus) => void;
  onAsk?: () => void;
  onClose?: () => void;
  onRetry?: () => void;
  showReading?: boolean;
  /** Shown in place of the gloss and the tabs, when no answer can come (nobody signed in). */
  notice?: ReactNode;
  footer?: ReactNode;
  className?: string;
}

type Tab = 'meaning' | 'grammar' | 'forms' | 'examples' | 'chars';

function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

function list<T>(value: unknown): T[] {
  return Array.isArray(value) ? (value as T[]) : [];
}

/** The IPA without the slashes it may already carry. */
function bare_ipa(ipa: string): string {
  return ipa.replace(/^\/+|\/+$/g, '');
}

export function WordPanel({
  word,
  lang,
  token,
  analysis,
  loading = false,
  error = null,
  status = null,
  saved = false,
  saving = false,
  onSave,
  onStatus,
  onAsk,
  onClose,
  onRetry,
  showReading = true,
  notice,
  footer,
  className,
}: WordPanelProps) {
  const [tab, set_tab] = useState<Tab>('meaning');
  const reads = uses_ideographs(lang);
  const reading = text(analysis?.reading) || text(token?.r);
  const lemma = text(analysis?.lemma) || text(token?.l);
  const gloss = text(analysis?.gloss) || text(token?.g);
  const pos = text(analysis?.pos) || text(token?.p);
  const ipa = bare_ipa(text(analysis?.ipa));
  const register = text(analysis?.register);
  const meanings = list<string>(analysis?.meanings).filter((m) => typeof m === 'string');
  const related = list<{ t: string; g?: string }>(analysis?.related);
  const examples = list<{ t: string; r?: string; tr?: string }>(analysis?.examples);
  const chars = list<{ c: string; m?: string; r?: string; parts?: string }>(analysis?.chars);
  const table = analysis?.table && list<string[]>(analysis.table.rows).length > 0 ? analysis.table : null;
  const grammar = text(analysis?.grammar);

  const tabs: { id: Tab; label: string }[] = [
    { id: 'meaning', label: 'Meaning' },
    { id: 'grammar', label: 'Grammar' },
    ...(table ? [{ id: 'forms' as const, label: 'Forms' }] : []),
    { id: 'examples', label: 'Examples' },
    ...(chars.length > 0 ? [{ id: 'chars' as const, label: reads ? 'Kanji' : 'Characters' }] : []),
  ];
  const active = tabs.some((t) => t.id === tab) ? tab : 'meaning';

  return (
    <div lang={lang} className={cn('flex min-h-0 flex-col text-fg', className)} data-testid="word-panel">
      <header className="flex items-start gap-3 px-5 pt-4">
        <div className="min-w-0 flex-1">
          <div className="flex items-center gap-2">
            <ReadingText
              text={word}
              reading={showReading ? reading : null}
              lang={lang}
              className={cn('selectable font-bold leading-tight', reads ? 'text-[30px]' : 'text-[28px]')}
            />
            <ListenButton text={word} lang={lang} size="sm" />
          </div>
          <div className="mt-1 flex flex-wrap items-center gap-x-1.5 gap-y-1 text-[12.5px] text-fg-muted">
            {pos ? <span data-testid="word-pos">{pos}</span> : loading ? <Skeleton className="h-2.5 w-14" /> : null}
            {lemma && lemma !== word && (
              <span>
                · from{' '}
                <ReadingText
                  text={lemma}
                  reading={text(analysis?.lemmaReading)}
                  lang={lang}
                  className="font-semibold text-fg"
                />
              </span>
            )}
            {ipa && <span className="font-mono">/{ipa}/</span>}
            {register && register !== 'neutral' && (
              <span className="rounded-full bg-surface-3 px-2 py-0.5 text-[11px] font-semibold text-fg-muted">
                {register}
              </span>
            )}
          </div>
        </div>
        {onClose && (
          <Button variant="ghost" size="icon-sm" title="Close (Esc)" aria-label="Close (Esc)" onClick={onClose}>
            <X className="size-4" />
          </Button>
        )}
      </header>

      {notice ? (
        <div className="mx-5 my-3">{notice}</div>
      ) : (
        <>
          <div className="mx-5 mt-3 rounded-ctl bg-surface-2 px-4 py-3">
            {gloss ? (
              <p className="text-[19px] font-semibold leading-snug">{gloss}</p>
            ) : (
              <Skeleton className="h-5 w-40" />
            )}
            {text(analysis?.form) && <p className="mt-1 text-[12.5px] text-fg-muted">{text(analysis?.form)}</p>}
            {text(analysis?.inContext) ? (
              <p className="mt-1.5 text-[13.5px] text-fg-muted">{text(analysis?.inContext)}</p>
            ) : loading ? (
              <Skeleton className="mt-2 h-3 w-56" />
            ) : null}
          </div>

          {error && (
            <div
              role="alert"
              className="mx-5 mt-3 flex items-center gap-2 rounded-ctl border border-danger/40 bg-danger/10 px-3 py-2 text-[13px] text-danger"
            >
              <span className="flex-1">{error}</span>
              {onRetry && (
                <button type="button" className="font-semibold underline underline-offset-2" onClick={onRetry}>
                  Retry
                </button>
              )}
            </div>
          )}

          <div role="tablist" className="mx-5 mt-3 flex gap-1 border-b border-line">
            {tabs.map((t) => (
              <button
                key={t.id}
                type="button"
                role="tab"
                aria-selected={active === t.id}
                onClick={() => set_tab(t.id)}
                className={cn(
                  '-mb-px border-b-2 px-2.5 py-1.5 text-[13px] font-semibold transition-colors',
                  active === t.id ? 'border-accent text-fg' : 'border-transparent text-fg-muted hover:text-fg',
                )}
              >
                {t.label}
              </button>
            ))}
          </div>

          <div
            role="tabpanel"
            className="selectable min-h-0 flex-1 overflow-y-auto px-5 py-3 text-[13.5px] leading-relaxed"
          >
            {active === 'meaning' && (
              <div className="space-y-3">
                {meanings.length > 0 ? (
                  <ol className="list-decimal space-y-1 pl-5">
                    {meanings.map((m, i) => (
                      <li key={i}>{m}</li>
                    ))}
                  </ol>
                ) : loading ? (
                  <div className="space-y-2">
                    <Skeleton className="w-3/4" />
                    <Skeleton className="w-1/2" />
                  </div>
                ) : null}
                {related.length > 0 && (
                  <div className="flex flex-wrap gap-1.5">
                    {related.map((r, i) => (
                      <span key={i} className="rounded-full bg-surface-3 px-2.5 py-0.5 text-[12px]">
                        {r.g ? `${r.t} · ${r.g}` : r.t}
                      </span>
                    ))}
                  </div>
                )}
                {text(analysis?.tip) && (
                  <p className="flex gap-2 text-fg-muted">
                    <Lightbulb className="mt-0.5 size-4 shrink-0 text-accent" />
                    {text(analysis?.tip)}
                  </p>
                )}
              </div>
            )}
            {active === 'grammar' &&
              (grammar ? (
                <p className="whitespace-pre-line">{grammar}</p>
              ) : (
                <div className="space-y-2">
                  <Skeleton className="w-full" />
                  <Skeleton className="w-5/6" />
                  <Skeleton className="w-2/3" />
                </div>
              ))}
            {active === 'forms' && table && (
              <div>
                {table.title && (
                  <p className="mb-2 text-[11px] font-semibold uppercase tracking-wide text-fg-subtle">{table.title}</p>
                )}
                {list<string[]>(table.rows).map((row, i) => {
                  const [label, ...forms] = row;
                  return (
                    <div
                      key={i}
                      className={cn(
                        'flex gap-3 rounded-md px-2 py-1',
                        i % 2 === 1 && 'bg-surface-2',
                        forms[0] === word && 'font-semibold text-accent',
                      )}
                    >
                      <span className="w-28 shrink-0 text-fg-muted">{label}</span>
                      <span>{forms.join(' · ')}</span>
                    </div>
                  );
                })}
              </div>
            )}
            {active === 'examples' &&
              (examples.length > 0 ? (
                <ul className="space-y-3">
                  {examples.map((ex, i) => (
                    <li key={i} className="flex gap-2">
                      <div className="min-w-0 flex-1">
                        <p className="font-medium">{ex.t}</p>
                        {ex.r && <p className="text-[12px] text-fg-subtle">{ex.r}</p>}
                        {ex.tr && <p className="text-fg-muted">{ex.tr}</p>}
                      </div>
                      <ListenButton text={ex.t} lang={lang} size="sm" />
                    </li>
                  ))}
                </ul>
              ) : (
                <div className="space-y-2">
                  <Skeleton className="h-10 w-full" />
                  <Skeleton className="h-10 w-full" />
                </div>
              ))}
            {active === 'chars' && (
              <div className="grid grid-cols-2 gap-2">
                {chars.map((c, i) => (
                  <div key={i} className="flex gap-3 rounded-ctl bg-surface-2 p-2.5">
                    <span className="text-[30px] leading-none">{c.c}</span>
                    <div className="min-w-0 text-[12.5px]">
                      {c.m && <p className="font-semibold">{c.m}</p>}
                      {c.r && <p className="text-fg-muted">{c.r}</p>}
                      {c.parts && <p className="text-fg-subtle">{c.parts}</p>}
                    </div>
                  </div>
                ))}
              </div>
            )}
          </div>
        </>
      )}

      {(onSave || onStatus || onAsk || footer) && (
        <footer className="flex flex-wrap items-center gap-x-1.5 gap-y-2 border-t border-line px-3 py-3">
          {/* Two rows in the panel's width: the status buttons, then the save actions at the right. */}
          {onStatus && (
            <div className="basis-full">
              <StatusToggle status={status} saved={saved} onChange={onStatus} />
            </div>
          )}
          <span className="flex-1" />
          {footer}
          {onAsk && (
            <Button
              variant="ghost"
              size="icon-sm"
              title="Ask about this word"
              aria-label="Ask about this word"
              onClick={onAsk}
            >
              <MessageCircleQuestion className="size-4" />
            </Button>
          )}
          {onSave &&
            (saved ? (
              <SavedMark />
            ) : (
              <Button
                variant="primary"
                size="sm"
                loading={saving}
                icon={<BookmarkPlus className="size-4" />}
                onClick={onSave}
              >
                Save
              </Button>
            ))}
        </footer>
      )}
    </div>
  );
}
