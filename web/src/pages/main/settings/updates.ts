// Keeping Talvenix current: the main window looks for a newer release 20 s after start and every 6 h,
// downloads it in the background (the shell verifies its signature), and offers a restart that installs
// it. One controller per main page; the About row of the settings reads its store.
import { create } from 'zustand';
import { Channel } from '../../../bridge/channel';
import { in_shell } from '../../../bridge/shell';
import {
  process_restart,
  updater_check,
  updater_download,
  updater_install,
  type DownloadEvent,
  type UpdateHandle,
} from '../../../bridge/services';
import { coded_failure, error_message } from '../../../bridge/errors';
import { toast } from '../../../ui/kit';

export type UpdatePhase = 'idle' | 'checking' | 'current' | 'downloading' | 'ready' | 'error' | 'unavailable';

export interface UpdateState {
  phase: UpdatePhase;
  /** The release being downloaded or ready; kept once a release was found. */
  version: string | null;
}

export const UpdateStore = create<UpdateState>()(() => ({ phase: 'idle', version: null }));

export const FIRST_CHECK_MS = 20_000;
export const CHECK_EVERY_MS = 21_600_000;

let pending: { update: UpdateHandle; bytesRid: number; installed: boolean } | null = null;
let in_flight = false;

export function show_update_ready(): void {
  const version = UpdateStore.getState().version ?? '';
  toast(`Talvenix ${version} is ready`, {
    id: 'update-ready',
    description: 'Restart to finish updating. Your library stays as it is.',
    duration: Infinity,
    action: { label: 'Restart', onClick: () => void restart_to_update() },
    cancel: { label: 'Later', onClick: () => {} },
  });
}

export async function check_for_update(manual = false): Promise<void> {
  if (!in_shell() || in_flight) return;
  if (pending) {
    // Once a release is downloaded nothing is asked again; a manual check only repeats the offer.
    if (manual) show_update_ready();
    return;
  }
  in_flight = true;
  UpdateStore.setState({ phase: 'checking' });
  try {
    const update = await updater_check();
    if (!update) {
      UpdateStore.setState({ phase: 'current' });
      if (manual) toast.success('Talvenix is up to date');
    } else {
      UpdateStore.setState({ phase: 'downloading', version: update.version });
      const bytesRid = await updater_download(update.rid, new Channel<DownloadEvent>());
      pending = { update, bytesRid, installed: false };
      UpdateStore.setState({ phase: 'ready' });
      show_update_ready();
    }
  } catch (error) {
    // The shell's own texts stay in the console, but for a build without updates and a program that
    // cannot replace itself: there the connection is not the reason, and the text says what is.
    const said = coded_failure(error);
    UpdateStore.setState({ phase: said?.code === 'updates_not_set_up' ? 'unavailable' : 'error' });
    console.warn('update check failed', error);
    if (manual)
      toast.error("Couldn't check for updates", {
        description: said?.reason ?? 'Check your connection and try again.',
      });
  } finally {
    in_flight = false;
  }
}

/**
 * Installs the downloaded release and starts the program anew. A failure keeps the offer; once the
 * file is in place, trying again only restarts.
 */
export async function install_update(): Promise<void> {
  if (!pending) return;
  if (!pending.installed) {
    await updater_install(pending.update.rid, pending.bytesRid);
    pending.installed = true;
  }
  await process_restart();
}

/** `install_update` for the buttons: a failure is said, and the offer stays for another try. */
export async function restart_to_update(): Promise<void> {
  try {
    await install_update();
  } catch (error) {
    console.error('update install failed', error);
    toast.error("Couldn't install the update", {
      description: coded_failure(error)?.reason ?? error_message(error),
    });
  }
}

/** Schedules the automatic checks at 20 s, 6 h, 12 h … from now; answers the function that stops them. */
export function start_update_timer(): () => void {
  if (!in_shell()) return () => {};
  const first = setTimeout(() => void check_for_update(false), FIRST_CHECK_MS);
  const every = setInterval(() => void check_for_update(false), CHECK_EVERY_MS);
  return () => {
    clearTimeout(first);
    clearInterval(every);
  };
}
