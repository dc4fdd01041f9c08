// The Lens inside the main window: the picture that was read and its text. The full Lens interface
// (glosses, word look-ups, Ask) draws here once it exists.
import { Bookmark, X } from 'lucide-react';
import { useEffect } from 'react';
import { file_url } from '../../bridge';
import { UiState } from '../../stores/ui';
import { Button, cn } from '../../ui/kit';

export function EmbeddedLens() {
  const lens = UiState((s) => s.lens);
  const close = UiState((s) => s.closeLens);
  useEffect(() => {
    const on_key = (e: KeyboardEvent) => e.key === 'Escape' && close();
    window.addEventListener('keydown', on_key);
    return () => window.removeEventListener('keydown', on_key);
  }, [close]);
  if (!lens) return null;
  const url = file_url(lens.session.capture.imagePath);
  const lines = lens.session.ocr?.lines ?? [];
  return (
    <div className="anim-fade fixed inset-0 z-30 flex flex-col bg-black/80 backdrop-blur-sm" role="dialog" aria-label="Lens">
      <div className="flex items-center justify-end gap-2 p-3">
        <Button
          variant="glass"
          size="icon"
          aria-label="Bookmark"
          onClick={() =>
            UiState.setState((s) => (s.lens ? { lens: { ...s.lens, bookmarked: !s.lens.bookmarked } } : {}))
          }
        >
          <Bookmark className={cn('size-4', lens.bookmarked && 'fill-current text-gold')} />
        </Button>
        <Button variant="glass" size="icon" aria-label="Close Lens" onClick={close}>
          <X className="size-4" />
        </Button>
      </div>
      <div className="flex min-h-0 flex-1 gap-4 px-6 pb-6">
        <div className="grid min-w-0 flex-1 place-items-center">
          {url && <img src={url} alt="" className="max-h-full max-w-full rounded-card object-contain" />}
        </div>
        <div className="selectable w-80 overflow-y-auto rounded-card bg-surface p-4 text-sm" lang={lens.session.lang}>
          {lines.length ? lines.map((l, i) => <p key={i} className="mb-2">{l.text}</p>) : (
            <p className="text-fg-muted">{lens.session.ocrError ?? 'No text found on this picture.'}</p>
          )}
        </div>
      </div>
    </div>
  );
}
