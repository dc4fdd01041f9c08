// The encounter popup shown on request, over the screen: from a word's drawer and from the settings.
import { error_message } from '../../bridge/errors';
import { NativeApi } from '../../bridge/native_api';
import { type Item, list_items } from '../../engine/items';
import { toast } from '../../ui/kit';

/** Shows the popup's quiz on `item`; a failure is told to the user. */
export function preview_encounter(item: Pick<Item, 'id' | 'term'>): Promise<void> {
  return NativeApi.encounterPreview(item.id, item.term).then(
    () => {},
    (e) => void toast.error(error_message(e)),
  );
}

/** The settings' preview: the newest word being learnt in `lang`, or why there is none to show. */
export async function preview_newest_word(lang: string): Promise<void> {
  const [item] = await list_items({ lang, status: 'learning' }, 'newest', 1).catch(() => []);
  if (!item) {
    toast.error("Save a word first — encounters quiz words you're learning");
    return;
  }
  await preview_encounter(item);
}
