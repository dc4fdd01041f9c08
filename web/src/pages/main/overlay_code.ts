// The overlays' code on its own, so the shell that draws them and the first view that preloads them share it
// without the shell importing the module that loads the shell.
import type { ComponentType } from 'react';
import { fetched_once, named, type Loaded } from './fetched_code';

/** The views the shell lays over any page: their code too is fetched before they first open. */
export const OVERLAY_CODE = {
  drawer: fetched_once(() => import('./library/ItemDrawer').then(named('ItemDrawer'))),
  palette: fetched_once(() => import('./Palette').then(named('Palette'))),
  lens: fetched_once(() => import('./EmbeddedLens').then(named('EmbeddedLens'))),
} satisfies Record<string, Loaded<ComponentType>>;
