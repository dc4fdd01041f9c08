// Code a view needs, fetched once when first asked for (a page, an overlay, a screen of the main window).
import type { ComponentType } from 'react';

/**
 * Code fetched once however often it is asked for; `ready` answers it once it has come. A fetch that
 * failed is tried again by the next ask.
 */
export function fetched_once<T>(load: () => Promise<T>) {
  let value: T | null = null;
  let loading: Promise<T> | null = null;
  return {
    load: () =>
      (loading ??= load().then(
        (loaded) => {
          value = loaded;
          return loaded;
        },
        (error: unknown) => {
          loading = null;
          throw error;
        },
      )),
    ready: () => value,
  };
}

export type Loaded<T> = ReturnType<typeof fetched_once<T>>;

export const named =
  <K extends string>(key: K) =>
  (module: Record<K, ComponentType>): ComponentType =>
    module[key];
export const main_export = (module: { default: ComponentType }): ComponentType => module.default;
