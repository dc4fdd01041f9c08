// Markdown from AI answers or imported files, always sanitised before it reaches the page. Its links
// never load inside the window: the shell's opener hands them to the desktop's browser or mail program.
import DOMPurify from 'dompurify';
import { marked } from 'marked';
import { useMemo, type MouseEvent } from 'react';
import { open_url } from '../bridge/services';
import { cn } from './kit';

const OPENABLE = ['http:', 'https:', 'mailto:', 'tel:'];

/** A link's target when it is a web, mail or phone address; relative ones lead nowhere outside the app. */
function openable_url(href: string | null): string | undefined {
  if (!href) return undefined;
  try {
    const url = new URL(href);
    return OPENABLE.includes(url.protocol) ? url.href : undefined;
  } catch {
    return undefined;
  }
}

function open_link(event: MouseEvent<HTMLDivElement>) {
  const link = (event.target as Element).closest?.('a');
  if (!link || !event.currentTarget.contains(link)) return;
  event.preventDefault();
  // Primary and middle clicks open it; the opener refuses what it may not open, and that is all.
  if (event.button > 1) return;
  const url = openable_url(link.getAttribute('href'));
  if (url) open_url(url).catch(() => {});
}

export function MarkdownView({ text, className }: { text: string; className?: string }) {
  const html = useMemo(
    () => DOMPurify.sanitize(marked.parse(text, { gfm: true, async: false }) as string),
    [text],
  );
  return (
    <div
      className={cn('prose-vorn selectable', className)}
      onClick={open_link}
      onAuxClick={open_link}
      dangerouslySetInnerHTML={{ __html: html }}
    />
  );
}
