// The gallery of explored screens: search and bookmark them, open one again in the Lens, delete it
// with its picture, or start the Lens from a picture file, the sample scene or the screen.
import { Bookmark, ImagePlus, MoreHorizontal, ScanText, Trash2, Wand2 } from 'lucide-react';
import { useState } from 'react';
import { error_message } from '../../../bridge';
import { dialog_open } from '../../../bridge/services';
import { file_url, in_desktop_program } from '../../../bridge/shell';
import { useLiveQuery } from '../../../db';
import { delete_capture, list_captures, set_capture_bookmarked, type Moment } from '../../../engine/moments';
import { useSettings } from '../../../stores/settings';
import { UiState } from '../ui_state';
import { pick_browser_file } from '../../../ui/file_picker';
import { Button, EmptyState, Menu, Segmented, Skeleton, Tip, cn, toast } from '../../../ui/kit';
import { command_shortcut } from '../../../ui/keys';
import { Page, PageHeader } from '../../../ui/page';
import { SearchBox } from '../../../ui/search_box';
import { plural, time_ago } from '../../../ui/utils';
import { open_sample_scene } from '../sample_scene';

export const MOMENTS_SHOWN = 300;
export const IMAGE_FILTER = { name: 'Images', extensions: ['png', 'jpg', 'jpeg', 'webp', 'bmp', 'gif', 'tiff'] };

type Filter = 'all' | 'bookmarked';

/** The title under a moment's picture: the game, else what kind of picture it is. */
export function moment_title(moment: Pick<Moment, 'source' | 'kind'>): string {
  return moment.source || (moment.kind === 'image' ? 'Image' : 'Screen');
}

/** The text shown over a moment's picture: its first three lines. */
export function moment_excerpt(text: string): string {
  return text.split('\n').slice(0, 3).join(' · ');
}

async function open_image_file() {
  if (!in_desktop_program()) {
    // In a browser the desktop program's dialog answers nothing: the browser's own picker does.
    const file = await pick_browser_file(IMAGE_FILTER.extensions.map((e) => `.${e}`).join(','));
    if (file) await UiState.getState().openImage(file);
    return;
  }
  let path: string | null;
  try {
    path = await dialog_open({ filters: [IMAGE_FILTER] });
  } catch (error) {
    toast.error("Couldn't open the file picker", { description: error_message(error) });
    return;
  }
  if (path) await UiState.getState().openImage(path);
}

export default function MomentsPage() {
  const lang = useSettings((m) => m.s.targetLang);
  const [filter, set_filter] = useState<Filter>('all');
  const [search, set_search] = useState('');
  const moments = useLiveQuery(
    () => list_captures({ lang, bookmarked: filter === 'bookmarked', search, limit: MOMENTS_SHOWN }),
    [lang, filter, search],
    ['captures'],
  );
  const sample = () => void open_sample_scene(lang);

  return (
    <Page wide>
      <PageHeader
        title="Moments"
        subtitle="Every screen you've explored — revisit the scene, re-read the dialogue, pick up words you missed."
        actions={
          <>
            <Button variant="secondary" icon={<Wand2 className="size-4" />} onClick={sample}>
              Sample scene
            </Button>
            <Button variant="secondary" icon={<ImagePlus className="size-4" />} onClick={() => void open_image_file()}>
              Open image
            </Button>
            <Button
              variant="primary"
              icon={<ScanText className="size-4" />}
              onClick={() => void UiState.getState().lensOverScreen()}
            >
              Lens over screen
            </Button>
          </>
        }
      />
      <div className="mb-5 flex flex-wrap items-center gap-3">
        <Segmented
          value={filter}
          onChange={set_filter}
          size="sm"
          options={[
            { value: 'all', label: 'All' },
            { value: 'bookmarked', label: 'Bookmarked' },
          ]}
        />
        <SearchBox value={search} onChange={set_search} placeholder="Search text or game…" className="h-9 w-72" />
        <span className="ml-auto text-[12.5px] text-fg-subtle">
          Tip: paste ({command_shortcut('V')}) or drop a screenshot anywhere
        </span>
      </div>
      {moments.data === undefined ? (
        <div
          className="grid grid-cols-[repeat(auto-fill,minmax(300px,1fr))] gap-4"
          aria-busy="true"
          aria-label="Loading moments"
        >
          {Array.from({ length: 6 }, (_, i) => (
            <div key={i} className="raised overflow-hidden rounded-card bg-surface/90">
              <div className="aspect-video animate-pulse bg-surface-3" />
              <div className="flex flex-col gap-2 p-3.5">
                <Skeleton className="w-1/3" />
                <Skeleton className="w-1/2" />
              </div>
            </div>
          ))}
        </div>
      ) : moments.data.length === 0 ? (
        <EmptyState
          icon={<ScanText className="size-5" />}
          title={filter === 'bookmarked' ? 'No bookmarks yet' : 'No moments yet'}
          body="Open the Lens in a game, drop a screenshot here, or try the sample scene to see how it works."
          action={
            <Button variant="primary" icon={<Wand2 className="size-4" />} onClick={sample}>
              Try a sample scene
            </Button>
          }
        />
      ) : (
        <div className="grid grid-cols-[repeat(auto-fill,minmax(300px,1fr))] gap-4">
          {moments.data.map((moment) => (
            <MomentCard key={moment.id} moment={moment} />
          ))}
        </div>
      )}
    </Page>
  );
}

function MomentCard({ moment }: { moment: Moment }) {
  const [broken, set_broken] = useState(false);
  // The hover controls (a tooltip and a menu each) are built once the pointer or the focus first comes
  // to the card: hundreds of cards stay light, and Tab from the title still reaches them.
  const [armed, set_armed] = useState(false);
  const arm = () => set_armed(true);
  const url = file_url(moment.imagePath);
  const excerpt = moment_excerpt(moment.text);
  const lines = moment.ocr?.lines.length ?? 0;
  const title = moment_title(moment);
  // A failed write leaves the card as it was; there is nothing to tell.
  const toggle_bookmark = () => void set_capture_bookmarked(moment.id, !moment.bookmarked).catch(() => {});
  const remove = () => void delete_capture(moment.id).catch(() => {});

  return (
    <article
      data-testid="moment-card"
      onPointerEnter={arm}
      onFocus={arm}
      className="raised group relative overflow-hidden rounded-card bg-surface/90 transition-shadow hover:shadow-xl"
    >
      <div className="relative aspect-video overflow-hidden bg-surface-3">
        {url && !broken && (
          <img
            src={url}
            alt=""
            loading="lazy"
            decoding="async"
            onError={() => set_broken(true)}
            className="absolute inset-0 size-full object-cover transition-transform duration-300 group-hover:scale-[1.03]"
          />
        )}
        {moment.bookmarked && (
          <span
            aria-label="Bookmarked"
            className="absolute left-2.5 top-2.5 grid size-7 place-items-center rounded-full bg-black/45 text-amber-300 backdrop-blur-sm transition-opacity group-focus-within:opacity-0 group-hover:opacity-0"
          >
            <Bookmark className="size-3.5 fill-current" />
          </span>
        )}
      </div>
      <div className="px-3.5 py-3">
        {/* The title's button stretches over the card: a click or Enter anywhere opens the moment. */}
        <button
          type="button"
          onClick={() => UiState.getState().openCapture(moment)}
          className="block w-full truncate text-left text-[14px] font-semibold outline-none after:absolute after:inset-0 after:rounded-card focus-visible:after:ring-2 focus-visible:after:ring-ring"
        >
          {title}
        </button>
        {/* Under the picture, not on it: the picture's own dialogue sits at its bottom. */}
        {excerpt && (
          <p lang={moment.lang} className="mt-1 line-clamp-2 text-[13px] leading-snug text-fg-muted">
            {excerpt}
          </p>
        )}
        <div className="mt-0.5 text-xs text-fg-muted">
          {time_ago(moment.createdAt)} · {plural(lines, 'line')}
        </div>
      </div>
      {armed && (
        <div className="absolute right-2.5 top-2.5 z-10 flex gap-1.5 opacity-0 transition-opacity focus-within:opacity-100 group-hover:opacity-100 has-[[data-state=open]]:opacity-100">
          <Tip label="Bookmark">
            <button
              type="button"
              aria-label="Bookmark"
              aria-pressed={moment.bookmarked}
              onClick={toggle_bookmark}
              className={cn(
                'grid size-8 place-items-center rounded-full bg-black/55 backdrop-blur-sm transition hover:bg-black/75 focus-visible:outline focus-visible:outline-2 focus-visible:outline-white',
                moment.bookmarked ? 'text-amber-300' : 'text-white',
              )}
            >
              <Bookmark className={cn('size-4', moment.bookmarked && 'fill-current')} />
            </button>
          </Tip>
          <Menu
            trigger={
              <button
                type="button"
                aria-label="More"
                className="grid size-8 place-items-center rounded-full bg-black/55 text-white backdrop-blur-sm transition hover:bg-black/75 focus-visible:outline focus-visible:outline-2 focus-visible:outline-white"
              >
                <MoreHorizontal className="size-4" />
              </button>
            }
            items={[{ label: 'Delete moment', icon: <Trash2 className="size-4" />, danger: true, onSelect: remove }]}
          />
        </div>
      )}
    </article>
  );
}
