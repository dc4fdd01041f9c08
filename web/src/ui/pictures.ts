// Pictures of saved words and moments. Only files in the program's own capture and crop folders are
// ever loaded: a stored path may come from an imported or synced library and point anywhere.
import { useEffect, useState } from 'react';
import { in_shell } from '../bridge';
import { NativeApi } from '../bridge/native_api';
import { file_url } from '../bridge/shell';

let folders: string[] | null = null;
let loading: Promise<string[]> | null = null;

function picture_folders(): Promise<string[]> {
  if (folders) return Promise.resolve(folders);
  loading ??= NativeApi.appPaths()
    .then((paths) => {
      const data = paths.data?.replace(/\/+$/, '');
      folders = data ? [`${data}/captures/`, `${data}/crops/`] : [];
      return folders;
    })
    .catch((error) => {
      loading = null;
      console.warn('app paths unavailable', error);
      return [];
    });
  return loading;
}

/** Whether a stored picture path is a plain file path inside one of the given folders. */
export function in_picture_folders(path: string, roots: readonly string[]): boolean {
  if (!path.startsWith('/') || path.split('/').some((part) => part === '..' || part === '.')) return false;
  return roots.some((root) => path.startsWith(root) && path.length > root.length);
}

function url_now(path: string | null | undefined): string | undefined {
  if (!path || !folders || !in_picture_folders(path, folders)) return undefined;
  return file_url(path);
}

/** The address of a stored picture, or nothing when there is none or it lies outside the picture folders. */
export function usePictureUrl(path: string | null | undefined): string | undefined {
  const [url, set_url] = useState(() => url_now(path));
  useEffect(() => {
    if (!path || !in_shell()) {
      set_url(undefined);
      return;
    }
    if (folders) {
      set_url(url_now(path));
      return;
    }
    let live = true;
    void picture_folders().then(() => live && set_url(url_now(path)));
    return () => {
      live = false;
    };
  }, [path]);
  return url;
}
