// Hands a text file to the learner: the native save dialog inside the desktop program, a browser
// download in a browser (where that dialog answers nothing) or under a test harness (whose pages cannot
// answer a native dialog by hand).
import { NativeApi, dialog_save, in_desktop_program } from '../bridge';

export type SaveMode = 'downloaded' | 'cancelled';

/** Files start with a byte order mark so spreadsheet programs read them as UTF-8. */
const BOM = '\uFEFF';
const REVOKE_AFTER_MS = 30_000;

function under_harness(): boolean {
  return (window as { __VORN_HARNESS__?: boolean }).__VORN_HARNESS__ === true;
}

/** Whether the file goes through the desktop program's save dialog; tests of that dialog ask for it in a browser. */
function through_save_dialog(): boolean {
  if ((window as { __VORN_SAVE_DIALOG__?: boolean }).__VORN_SAVE_DIALOG__ === true) return true;
  return in_desktop_program() && !under_harness();
}

/** Saves `text` under `file_name`; a closed dialog answers `cancelled`, every failure rejects. */
export async function save_or_download(file_name: string, text: string, mime = 'text/csv'): Promise<SaveMode> {
  if (through_save_dialog()) {
    const extension = file_name.slice(file_name.lastIndexOf('.') + 1);
    const path = await dialog_save({
      defaultPath: file_name,
      filters: [{ name: extension.toUpperCase(), extensions: [extension] }],
    });
    if (!path) return 'cancelled';
    await NativeApi.saveTextFile(path, BOM + text);
    return 'downloaded';
  }
  const url = URL.createObjectURL(new Blob([BOM, text], { type: `${mime};charset=utf-8` }));
  const link = document.createElement('a');
  link.href = url;
  link.download = file_name;
  link.style.display = 'none';
  document.body.append(link);
  link.click();
  link.remove();
  // The download may still be reading the blob: let it go only later.
  setTimeout(() => URL.revokeObjectURL(url), REVOKE_AFTER_MS);
  return 'downloaded';
}
