// The Lens's word buttons, written into the page by hand. A screen of text holds a thousand words or
// more, and they all appear at once: made by React, each button's element, props and fiber cost several
// times what the page's own writes cost, and a <button> costs WebKit about twice the style work of a
// plain element. So each word is a div with the button role, its look is a few classes of the style
// sheet plus its box. All of a screen's words arrive at once and go in as one piece of markup; a redraw
// touches only the words whose look changed.

export type Mark = 'learning' | 'known' | 'new' | null;

export interface Rect {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** Everything a word button shows. */
export interface WordLook {
  key: string;
  text: string;
  rect: Rect;
  selected: boolean;
  /** Inside the range selection: no fill of its own. */
  inRange: boolean;
  /** Inside the selected sentence. */
  inSentence: boolean;
  mark: Mark;
  /** Drawn above the word, at `readingPx`. */
  reading?: string;
  readingPx: number;
}

interface Drawn {
  look: WordLook;
  button: HTMLElement;
  mark: HTMLElement | null;
  reading: HTMLElement | null;
}

const READING_CLASS =
  'lens-reading pointer-events-none absolute whitespace-nowrap text-center font-bold leading-none text-white';

/** Only a word without a fill of its own lights up on hover; a word of the range has none. */
function button_class(look: WordLook): string {
  if (look.selected) return 'lens-word lens-word-selected';
  return look.inSentence && !look.inRange ? 'lens-word lens-word-sentence' : 'lens-word lens-word-plain';
}

function box_css({ left, top, width, height }: Rect): string {
  return `left:${left}px;top:${top}px;width:${width}px;height:${height}px`;
}

function reading_css({ rect, readingPx }: WordLook): string {
  return `left:${rect.left + rect.width / 2}px;top:${rect.top - readingPx * 1.1}px;font-size:${readingPx}px`;
}

function same_rect(a: Rect, b: Rect): boolean {
  return a.left === b.left && a.top === b.top && a.width === b.width && a.height === b.height;
}

/** The mark under a word, never under the selected one. */
function shown_mark(look: WordLook): Mark {
  return look.selected ? null : look.mark;
}

function make_button(look: WordLook): HTMLElement {
  const button = document.createElement('div');
  button.setAttribute('role', 'button');
  button.tabIndex = -1;
  button.dataset.word = look.key;
  return button;
}

/** Keeps a host element's children equal to the buttons (and readings) of the looks it is given. */
export class WordButtons {
  private drawn = new Map<string, Drawn>();

  constructor(private readonly host: HTMLElement) {}

  /** Draws the looks in their order; a word drawn before keeps its elements. */
  draw(looks: readonly WordLook[]): void {
    if (this.drawn.size === 0 && !this.host.firstChild) {
      this.drawn = draw_all(this.host, looks);
      return;
    }
    const before = this.drawn;
    const next = new Map<string, Drawn>();
    let at: ChildNode | null = this.host.firstChild;
    const place = (node: HTMLElement) => {
      if (node === at) at = node.nextSibling;
      else this.host.insertBefore(node, at);
    };
    for (const look of looks) {
      const old = before.get(look.key);
      const drawn = old ? (before.delete(look.key), update(old, look)) : create(look);
      next.set(look.key, drawn);
      place(drawn.button);
      if (drawn.reading) place(drawn.reading);
    }
    for (const gone of before.values()) {
      gone.button.remove();
      gone.reading?.remove();
    }
    this.drawn = next;
  }
}

const ESCAPES: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' };
/** Text the OCR read, safe inside a double-quoted attribute or an element. */
const escape_html = (text: string) => text.replace(/[&<>"]/g, (c) => ESCAPES[c]!);

/**
 * A first draw into an empty host, all words at once: as one piece of markup the browser's parser
 * makes every element in one call, where element-by-element writes cost a dozen calls each.
 */
function draw_all(host: HTMLElement, looks: readonly WordLook[]): Map<string, Drawn> {
  let html = '';
  for (const look of looks) {
    const text = escape_html(look.text);
    const mark = shown_mark(look);
    html +=
      `<div role="button" tabindex="-1" data-word="${escape_html(look.key)}" data-text="${text}" aria-label="${text}"` +
      ` aria-pressed="${look.selected}" class="${button_class(look)}" style="${box_css(look.rect)}">` +
      (mark ? `<span class="lens-mark lens-mark-${mark}"></span>` : '') +
      '</div>';
    if (look.reading)
      html += `<span class="${READING_CLASS}" style="${reading_css(look)}">${escape_html(look.reading)}</span>`;
  }
  host.insertAdjacentHTML('beforeend', html);
  const drawn = new Map<string, Drawn>();
  let element = host.firstElementChild as HTMLElement | null;
  for (const look of looks) {
    const button = element!;
    const reading = look.reading ? (button.nextElementSibling as HTMLElement) : null;
    drawn.set(look.key, { look, button, mark: button.firstElementChild as HTMLElement | null, reading });
    element = (reading ?? button).nextElementSibling as HTMLElement | null;
  }
  return drawn;
}

/** The word button an event happened on, if it happened on one. */
export function word_button_of(target: EventTarget | null): HTMLElement | null {
  return target instanceof Element ? target.closest<HTMLElement>('[data-word]') : null;
}

function create(look: WordLook): Drawn {
  const drawn: Drawn = { look, button: make_button(look), mark: null, reading: null };
  write(drawn, look, null);
  return drawn;
}

function update(drawn: Drawn, look: WordLook): Drawn {
  write(drawn, look, drawn.look);
  drawn.look = look;
  return drawn;
}

/** Writes what differs between the look drawn (`was`, null for a new button) and `look`. */
function write(drawn: Drawn, look: WordLook, was: WordLook | null): void {
  const { button } = drawn;
  if (was?.text !== look.text) {
    button.dataset.text = look.text;
    button.setAttribute('aria-label', look.text);
  }
  if (!was || !same_rect(was.rect, look.rect)) button.style.cssText = box_css(look.rect);
  if (!was || was.selected !== look.selected || was.inRange !== look.inRange || was.inSentence !== look.inSentence) {
    button.className = button_class(look);
    button.setAttribute('aria-pressed', String(look.selected));
  }
  const mark = shown_mark(look);
  if (!was || shown_mark(was) !== mark) {
    if (mark && !drawn.mark) drawn.mark = button.appendChild(document.createElement('span'));
    if (mark) drawn.mark!.className = `lens-mark lens-mark-${mark}`;
    else if (drawn.mark) {
      drawn.mark.remove();
      drawn.mark = null;
    }
  }
  if (!look.reading) {
    drawn.reading?.remove();
    drawn.reading = null;
    return;
  }
  if (!drawn.reading) {
    drawn.reading = document.createElement('span');
    drawn.reading.className = READING_CLASS;
  }
  if (drawn.reading.textContent !== look.reading) drawn.reading.textContent = look.reading;
  if (!was?.reading || was.readingPx !== look.readingPx || !same_rect(was.rect, look.rect))
    drawn.reading.style.cssText = reading_css(look);
}
