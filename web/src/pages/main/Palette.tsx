// The command palette: saved words, a few actions and every page, one keystroke away.
import { Command } from 'cmdk';
import { Dialog as D } from 'radix-ui';
import { ArrowRight, Camera, Layers, Moon, Radar, ScanText, Search, Sparkles, Sun } from 'lucide-react';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useNavigate } from 'react-router';
import { error_message } from '../../bridge';
import { NativeApi } from '../../bridge/native_api';
import { type Item, list_items, sync_watch_terms } from '../../engine/items';
import { case_fold } from '../../lib/text';
import { useSettings } from '../../stores/settings';
import { save_setting } from './save_setting';
import { UiState } from './ui_state';
import { Kbd, toast } from '../../ui/kit';
import { StatusDot } from '../../ui/learning';
import { open_sample_scene } from './sample_scene';

const PAGES: [string, string][] = [
  ['Home', '/'],
  ['Moments', '/moments'],
  ['Translator', '/translator'],
  ['Learning paths', '/paths'],
  ['Library', '/library'],
  ['Decks', '/decks'],
  ['Tutor', '/tutor'],
  ['Grammar', '/grammar'],
  ['Journal', '/journal'],
  ['Settings', '/settings'],
];

const SEARCH_DELAY_MS = 80;

// Entries match by their label; a word by its term, meaning and reading (never by its id).
function palette_filter(value: string, search: string, keywords?: string[]): number {
  const needle = case_fold(search.trim());
  if (!needle) return 1;
  const haystack = value.startsWith('word:') ? (keywords ?? []).join(' ') : value;
  return case_fold(haystack).includes(needle) ? 1 : 0;
}

function Entry({
  value,
  keywords,
  icon,
  hint,
  onSelect,
  children,
}: {
  value: string;
  keywords?: string[];
  icon?: ReactNode;
  hint?: ReactNode;
  onSelect: () => void;
  children: ReactNode;
}) {
  return (
    <Command.Item
      value={value}
      keywords={keywords}
      onSelect={onSelect}
      className="flex cursor-default items-center gap-3 rounded-[12px] px-3 py-2 text-[13.5px] text-fg-muted outline-none data-[selected=true]:bg-surface-3 data-[selected=true]:text-fg"
    >
      <span className="text-fg-subtle">{icon}</span>
      <span className="min-w-0 flex-1 truncate">{children}</span>
      {hint && <span className="text-[11px] text-fg-muted">{hint}</span>}
    </Command.Item>
  );
}

export function Palette() {
  const open = UiState((s) => s.paletteOpen);
  const set_open = UiState((s) => s.palette);
  const lang = useSettings((m) => m.s.targetLang);
  const encounters = useSettings((m) => m.s.encounters.enabled);
  const theme = useSettings((m) => m.s.ui.theme);
  const navigate = useNavigate();
  const [text, set_text] = useState('');
  const [words, set_words] = useState<Item[]>([]);
  const request = useRef(0);

  useEffect(() => {
    if (!open) set_text('');
  }, [open]);

  useEffect(() => {
    const number = ++request.current;
    const query = text.trim();
    if (!open || !query) {
      set_words([]);
      return;
    }
    const timer = setTimeout(() => {
      list_items({ lang, search: query }, 'newest', 8).then(
        (found) => number === request.current && set_words(found),
        () => {},
      );
    }, SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [text, lang, open]);

  const run = (action: () => void) => () => {
    set_open(false);
    action();
  };

  return (
    <D.Root open={open} onOpenChange={set_open}>
      <D.Portal>
        <D.Overlay className="anim-fade fixed inset-0 z-40 bg-black/45 backdrop-blur-[2px]" />
        <D.Content
          aria-describedby={undefined}
          className="anim-pop raised fixed left-1/2 top-[14vh] z-50 w-[620px] max-w-[calc(100vw-32px)] -translate-x-1/2 overflow-hidden rounded-dialog bg-surface"
        >
          <D.Title className="sr-only">Command palette</D.Title>
          <Command loop label="Command palette" filter={palette_filter}>
            <div className="flex items-center gap-3 border-b border-line px-4">
              <Search className="size-4 text-fg-subtle" />
              <Command.Input
                value={text}
                onValueChange={set_text}
                autoFocus
                placeholder="Search words, jump anywhere, run an action…"
                className="selectable h-14 flex-1 bg-transparent text-[15px] text-fg outline-none placeholder:text-fg-subtle"
              />
              <Kbd>esc</Kbd>
            </div>
            <Command.List className="max-h-[420px] overflow-y-auto p-2 [&_[cmdk-group-heading]]:px-3 [&_[cmdk-group-heading]]:pb-1 [&_[cmdk-group-heading]]:pt-2 [&_[cmdk-group-heading]]:text-[11px] [&_[cmdk-group-heading]]:font-bold [&_[cmdk-group-heading]]:uppercase [&_[cmdk-group-heading]]:tracking-[0.14em] [&_[cmdk-group-heading]]:text-fg-muted">
              <Command.Empty className="px-3 py-8 text-center text-sm text-fg-muted">Nothing found.</Command.Empty>
              {words.length > 0 && (
                <Command.Group heading="Your words">
                  {words.map((item) => (
                    <Entry
                      key={item.id}
                      value={`word:${item.id}`}
                      keywords={[item.term, item.meaning, item.reading ?? '']}
                      icon={<StatusDot status={item.status} />}
                      hint={item.status}
                      onSelect={run(() => UiState.getState().openItem(item.id))}
                    >
                      <span className="font-semibold text-fg">{item.term}</span>
                      {item.meaning && <span className="ml-2 text-fg-muted">{item.meaning}</span>}
                    </Entry>
                  ))}
                </Command.Group>
              )}
              <Command.Group heading="Actions">
                <Entry
                  value="Open Lens over the screen"
                  icon={<ScanText className="size-4" />}
                  hint="capture"
                  onSelect={run(() => void UiState.getState().lensOverScreen())}
                >
                  Open Lens over the screen
                </Entry>
                <Entry
                  value="Try a sample scene"
                  icon={<Sparkles className="size-4" />}
                  onSelect={run(() => void open_sample_scene(lang))}
                >
                  Try a sample scene
                </Entry>
                <Entry
                  value="Start a review session"
                  icon={<Layers className="size-4" />}
                  onSelect={run(() => navigate('/review'))}
                >
                  Start a review session
                </Entry>
                <Entry
                  value={encounters ? 'Turn encounters off' : 'Turn encounters on'}
                  icon={<Radar className="size-4" />}
                  onSelect={run(() => {
                    NativeApi.watchSetEnabled(!encounters).then(
                      () => void sync_watch_terms(),
                      (e) => toast.error('Could not switch encounters', { description: error_message(e) }),
                    );
                  })}
                >
                  {encounters ? 'Turn encounters off' : 'Turn encounters on'}
                </Entry>
                <Entry
                  value={theme === 'dark' ? 'Switch to light theme' : 'Switch to dark theme'}
                  icon={theme === 'dark' ? <Sun className="size-4" /> : <Moon className="size-4" />}
                  onSelect={run(() => {
                    void save_setting({ ui: { theme: theme === 'dark' ? 'light' : 'dark' } });
                  })}
                >
                  {theme === 'dark' ? 'Switch to light theme' : 'Switch to dark theme'}
                </Entry>
              </Command.Group>
              <Command.Group heading="Go to">
                {PAGES.map(([label, to]) => (
                  <Entry
                    key={to}
                    value={label}
                    icon={to === '/moments' ? <Camera className="size-4" /> : <ArrowRight className="size-4" />}
                    onSelect={run(() => navigate(to))}
                  >
                    {label}
                  </Entry>
                ))}
              </Command.Group>
            </Command.List>
          </Command>
        </D.Content>
      </D.Portal>
    </D.Root>
  );
}
