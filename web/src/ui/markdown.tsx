// Markdown from AI answers or imported files, always sanitised before it reaches the page.
import DOMPurify from 'dompurify';
import { marked } from 'marked';
import { useMemo } from 'react';
import { cn } from './kit';

export function MarkdownView({ text, className }: { text: string; className?: string }) {
  const html = useMemo(
    () => DOMPurify.sanitize(marked.parse(text, { gfm: true, async: false }) as string),
    [text],
  );
  return <div className={cn('prose-vorn selectable', className)} dangerouslySetInnerHTML={{ __html: html }} />;
}
