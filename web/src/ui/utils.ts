// Small page helpers shared by every window. Ids and local days live with the database layer.

const SHORT_DATE = new Intl.DateTimeFormat('en-US', { month: 'short', day: 'numeric' });

export function time_ago(at: number, now = Date.now()): string {
  const s = Math.round((now - at) / 1000);
  if (s < 45) return 'just now';
  const m = Math.round(s / 60);
  if (m < 60) return `${m}m ago`;
  const h = Math.round(m / 60);
  if (h < 24) return `${h}h ago`;
  const d = Math.round(h / 24);
  if (d < 7) return `${d}d ago`;
  return SHORT_DATE.format(new Date(at));
}

/** The compact age of a list row: now, 5m, 3h, 2d, then the date. */
export function short_age(at: number, now = Date.now()): string {
  const s = Math.round((now - at) / 1000);
  if (s < 45) return 'now';
  const m = Math.round(s / 60);
  if (m < 60) return `${m}m`;
  const h = Math.round(m / 60);
  if (h < 24) return `${h}h`;
  const d = Math.round(h / 24);
  if (d < 7) return `${d}d`;
  return SHORT_DATE.format(new Date(at));
}

export function time_until(at: number, now = Date.now()): string {
  const t = at - now;
  if (t <= 0) return 'now';
  const m = Math.round(t / 60_000);
  // Under half a minute rounds to nothing: "0m" reads as "now" while the card is still ahead.
  if (m < 1) return '<1m';
  if (m < 60) return `${m}m`;
  const h = Math.round(m / 60);
  if (h < 24) return `${h}h`;
  const d = Math.round(h / 24);
  if (d < 31) return `${d}d`;
  const months = Math.round(d / 30);
  if (months < 12) return `${months}mo`;
  return `${(d / 365).toFixed(1)}y`;
}

// Only a bare <br> (an attributed one is left to the parser) and tight closing tags end a line.
const LINE_BREAK_TAGS = /<br\s*\/?>|<\/(div|p|li)>/gi;
const SOUND_MARKER = /\[sound:[^\]]+\]/g;

/** Plain text of an HTML field (Anki notes); parsed, never assigned as HTML to the page. */
export function html_to_text(html: string | null | undefined): string {
  if (!html) return '';
  const marked = html.replace(LINE_BREAK_TAGS, '\n');
  const text = new DOMParser().parseFromString(marked, 'text/html').body.textContent ?? '';
  return text
    .replace(SOUND_MARKER, '')
    .replace(/\n{3,}/g, '\n\n')
    .trim();
}

export function plural(n: number, word: string, plural_word = `${word}s`): string {
  return `${n} ${n === 1 ? word : plural_word}`;
}

export function greeting(date: Date = new Date()): string {
  const h = date.getHours();
  if (h < 5) return 'Burning the midnight oil';
  if (h < 12) return 'Good morning';
  if (h < 18) return 'Good afternoon';
  return 'Good evening';
}

const HOTKEY_NAMES: Record<string, string> = {
  commandorcontrol: 'Ctrl',
  cmdorctrl: 'Ctrl',
  command: 'Super',
  cmd: 'Super',
  super: 'Super',
  control: 'Ctrl',
  ctrl: 'Ctrl',
  shift: 'Shift',
  alt: 'Alt',
  option: 'Alt',
  space: 'Space',
};

/** A stored accelerator as this platform names its keys ("Ctrl+Shift+Space"). */
export function format_hotkey(combo: string): string {
  return combo
    .split('+')
    .map((part) => part.trim())
    .map((part) => {
      const named = HOTKEY_NAMES[part.toLowerCase()];
      if (named) return named;
      return part.length === 1 ? part.toUpperCase() : part;
    })
    .join('+');
}
