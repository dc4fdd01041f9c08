// Choosing an Anki package to import.
import { call_service } from '../bridge/services';

/** The chosen package's path; null when the dialog was cancelled or gave anything but one path. */
export async function pick_anki_package(): Promise<string | null> {
  const picked = await call_service('plugin:dialog|open', {
    options: {
      title: 'Import an Anki deck',
      multiple: false,
      directory: false,
      filters: [{ name: 'Anki deck package', extensions: ['apkg', 'colpkg'] }],
    },
  });
  return typeof picked === 'string' ? picked : null;
}
