// Choosing an Anki package to import and reading it: the desktop program's file dialog gives a path the
// native side opens; in a browser, where that dialog answers nothing, the browser's own picker gives a
// file whose bytes are sent.
import { NativeApi } from '../bridge';
import type { AnkiPackage } from '../bridge/native_types';
import { call_service } from '../bridge/services';
import { in_desktop_program } from '../bridge/shell';
import { pick_browser_file } from '../ui/file_picker';

export type AnkiPackageSource = { path: string } | { file: File };

const EXTENSIONS = ['apkg', 'colpkg'];

// The bridge takes request bodies up to 256 MiB; a larger one would end the request with no answer.
const MAX_SENT_BYTES = 256 * 2 ** 20;

/** The path or file name the package came as, for titles and the proposed deck name. */
export function package_source_name(source: AnkiPackageSource): string {
  return 'path' in source ? source.path : source.file.name;
}

/** The chosen package; null when the dialog or picker was closed, or gave anything but one path. */
export async function pick_anki_package(): Promise<AnkiPackageSource | null> {
  if (!in_desktop_program()) {
    const file = await pick_browser_file(EXTENSIONS.map((e) => `.${e}`).join(','));
    return file && { file };
  }
  const picked = await call_service('plugin:dialog|open', {
    options: {
      title: 'Import an Anki deck',
      multiple: false,
      directory: false,
      filters: [{ name: 'Anki deck package', extensions: EXTENSIONS }],
    },
  });
  return typeof picked === 'string' ? { path: picked } : null;
}

/** Reads the package natively; rejects with the reader's text (not a package, damaged, too large). */
export async function read_anki_package(source: AnkiPackageSource): Promise<AnkiPackage> {
  if ('path' in source) return NativeApi.ankiReadApkg(source.path);
  if (source.file.size > MAX_SENT_BYTES)
    throw new Error('package too large: a browser can send files up to 256 MiB; open it in the desktop program');
  return NativeApi.ankiReadApkgBytes(source.file);
}
