// What a drop or a paste onto the main window opens.

const IMAGE_PATH = /\.(png|jpe?g|webp|bmp|gif|tiff?)$/i;

export type DropAction = { kind: 'image'; path: string } | { kind: 'anki'; route: string } | null;

/** A dropped picture opens in the Lens; otherwise a dropped Anki package opens the importer. */
export function drop_action(paths: readonly string[]): DropAction {
  const image = paths.find((p) => IMAGE_PATH.test(p));
  if (image) return { kind: 'image', path: image };
  const apkg = paths.find((p) => p.endsWith('.apkg'));
  if (apkg) return { kind: 'anki', route: `/decks?import=${encodeURIComponent(apkg)}` };
  return null;
}

/** Whether a paste lands where the user types, so it must paste normally. */
export function pastes_into_text(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  return !!target.closest('input, textarea, [contenteditable=""], [contenteditable="true"]');
}
