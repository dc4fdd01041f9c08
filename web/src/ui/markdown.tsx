// Markdown from AI answers or imported files, always sanitised before it reaches the page. Its links
// never load inside the window: the shell's opener hands them to the desktop's browser or mail program.
import DOMPurify from 'dompurify';
import { marked } from 'marked';
import { useLayoutEffect, useMemo, useRef, type MouseEvent } from 'react';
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
  const html = useMemo(() => render_markdown(text), [text]);
  return (
    <div
      className={cn('prose-vorn selectable', className)}
      onClick={open_link}
      onAuxClick={open_link}
      dangerouslySetInnerHTML={{ __html: html }}
    />
  );
}

// Only what Markdown replies are made of. Replies come from models and imported files: no styles, forms,
// ids or classes that could restyle the page, plant controls or clash with its own elements.
const ALLOWED_TAGS = [
  'p',
  'br',
  'hr',
  'h1',
  'h2',
  'h3',
  'h4',
  'h5',
  'h6',
  'strong',
  'b',
  'em',
  'i',
  'del',
  's',
  'code',
  'pre',
  'blockquote',
  'ul',
  'ol',
  'li',
  'table',
  'thead',
  'tbody',
  'tr',
  'th',
  'td',
  'a',
  'img',
  'ruby',
  'rt',
  'rp',
  'sub',
  'sup',
  'kbd',
  'mark',
  'span',
];
const ALLOWED_ATTR = ['href', 'src', 'alt', 'title', 'align', 'start', 'lang', 'dir'];

/** Pictures from the app itself or inline data; any other host would learn what the page shows. */
function own_picture(src: string): boolean {
  try {
    const url = new URL(src, document.baseURI);
    if (url.protocol === 'data:') return /^data:image\//i.test(src.trim());
    return url.protocol === location.protocol && url.host === location.host;
  } catch {
    return false;
  }
}

DOMPurify.addHook('afterSanitizeAttributes', (node) => {
  if (node.nodeName !== 'IMG') return;
  const src = node.getAttribute('src');
  if (src && own_picture(src)) return;
  node.replaceWith(node.ownerDocument.createTextNode(node.getAttribute('alt') ?? ''));
});

function sanitize(html: string): string {
  return DOMPurify.sanitize(html, { ALLOWED_TAGS, ALLOWED_ATTR });
}

/** Sanitised HTML of a whole Markdown text. */
function render_markdown(text: string): string {
  return sanitize(marked.parse(text, { gfm: true, async: false }) as string);
}

/**
 * Markdown of a text that only grows, rendered so each step costs what changed. Blocks that can no longer
 * change are rendered once; only the last two blocks are lexed and rendered again. Two, because a line that
 * is still arriving can decide what the block before it is (a list item "2." joining the list above). A text
 * with a link definition or a raw HTML block is rendered whole every time: either can reach across blocks.
 */
export class GrowingMarkdown {
  private settled = '';
  private whole = false;

  /** `reset`: throw away what was settled before; `added`: newly settled HTML; `tail`: HTML after it. */
  update(input: string): { reset: boolean; added: string; tail: string } {
    const text = input.replace(/\r\n?/g, '\n');
    let reset = false;
    if (!text.startsWith(this.settled)) {
      this.settled = '';
      this.whole = false;
      reset = true;
    }
    if (this.whole) return { reset, added: '', tail: render_markdown(text) };

    const rest = text.slice(this.settled.length);
    const tokens = marked.lexer(rest, { gfm: true });
    const go_whole = () => {
      reset ||= this.settled !== '';
      this.settled = '';
      this.whole = true;
      return { reset, added: '', tail: render_markdown(text) };
    };
    if (Object.keys(tokens.links).length > 0 || tokens.some((t) => t.type === 'html')) return go_whole();

    const blocks = tokens.flatMap((t, i) => (t.type === 'space' ? [] : [i]));
    const cut = blocks.length >= 3 ? blocks[blocks.length - 2] : 0;
    const source = tokens
      .slice(0, cut)
      .map((t) => t.raw)
      .join('');
    if (!rest.startsWith(source)) return go_whole();
    this.settled += source;
    return {
      reset,
      added: cut > 0 ? sanitize(marked.parser(tokens.slice(0, cut))) : '',
      tail: sanitize(marked.parser(tokens.slice(cut))),
    };
  }
}

function append_html(el: HTMLElement, html: string) {
  const template = document.createElement('template');
  template.innerHTML = html;
  el.append(template.content);
}

/** A reply as it streams in: same output as `MarkdownView`, but settled blocks stay in the page untouched. */
export function GrowingMarkdownView({ text, className }: { text: string; className?: string }) {
  const box = useRef<HTMLDivElement>(null);
  const state = useRef<{ markdown: GrowingMarkdown; nodes: number } | null>(null);
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    state.current ??= { markdown: new GrowingMarkdown(), nodes: 0 };
    const s = state.current;
    const { reset, added, tail } = s.markdown.update(text);
    if (reset) s.nodes = 0;
    while (el.childNodes.length > s.nodes) el.lastChild!.remove();
    if (added) append_html(el, added);
    s.nodes = el.childNodes.length;
    append_html(el, tail);
  }, [text]);
  return (
    <div ref={box} className={cn('prose-vorn selectable', className)} onClick={open_link} onAuxClick={open_link} />
  );
}
