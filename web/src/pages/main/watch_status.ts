// The encounter watcher's status as the native side last told it: how many words it watches, and why its
// scans fail while they do.
import { useEffect, useState } from 'react';
import { in_shell } from '../../bridge';
import { listen_native } from '../../bridge/events';
import { NativeApi } from '../../bridge/native_api';
import type { WatchStatus } from '../../bridge/native_types';

export function useWatchStatus(): [WatchStatus | null, (status: WatchStatus) => void] {
  const [status, set_status] = useState<WatchStatus | null>(null);
  useEffect(() => {
    if (!in_shell()) return;
    let live = true;
    NativeApi.watchStatus().then(
      (s) => live && set_status(s),
      () => {},
    );
    const stop = listen_native('watchStatus', (e) => set_status(e.payload));
    return () => {
      live = false;
      stop();
    };
  }, []);
  return [status, set_status];
}

/** Why the switched-on watcher cannot scan, as the pages say it; null while it can, or while it is off. */
export function scan_failure(status: WatchStatus | null): string | null {
  return status?.enabled && status.scanError ? `Encounter scans fail: ${status.scanError}` : null;
}
