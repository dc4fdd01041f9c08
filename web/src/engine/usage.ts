// Anonymous usage counts: a route, an event name and a few numbers or flags, never words or pictures.
// Sent only inside the shell while the learner allows it; every failure is swallowed.
import { in_shell } from '../bridge';
import { app_version } from '../bridge/services';
import { engine_settings } from './settings';

// Deployment values, fixed when the pages are built. Without an endpoint nothing is ever sent.
const ENDPOINT: string = import.meta.env.VITE_USAGE_ENDPOINT ?? '';
const SITE_ID: string = import.meta.env.VITE_USAGE_SITE_ID ?? '';
const HOSTNAME: string = import.meta.env.VITE_USAGE_HOSTNAME ?? '';

const ID_SEGMENT = /\/[0-9a-fA-F-]{8,}(?=\/|$)/g;
const NUMBER_SEGMENT = /\/\d+(?=\/|$)/g;
const RENAMED: Record<string, string> = { '/overlay': '/lens', '/popup': '/encounter', '/index': '/' };

/** The route of a page as events carry it: ids and numbers masked, page files named by role. */
export function usage_route(hash: string, path: string): string {
  let route = hash.startsWith('#/') ? hash.slice(1).split('?')[0] : path.replace(/\.html$/, '');
  route = route.replace(ID_SEGMENT, '/:id').replace(NUMBER_SEGMENT, '/:n');
  return RENAMED[route] ?? route;
}

let version: Promise<string> | undefined;

function current_route(): string {
  return usage_route(window.location.hash, window.location.pathname);
}

function allowed(): boolean {
  return ENDPOINT !== '' && in_shell() && engine_settings().privacy?.usageStats !== false;
}

async function send(url: string | undefined, name?: string, data?: Record<string, unknown>): Promise<void> {
  version ??= app_version().then(
    (v) => (typeof v === 'string' && v ? v : 'unknown'),
    () => 'unknown',
  );
  const v = await version;
  const payload: Record<string, unknown> = {
    website: SITE_ID,
    hostname: HOSTNAME,
    language: navigator.language,
    screen: `${window.screen.width}x${window.screen.height}`,
    url: url ?? current_route(),
  };
  if (name !== undefined) {
    payload.name = name;
    payload.data = { v, ...data };
  }
  await fetch(ENDPOINT, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ type: 'event', payload }),
    keepalive: true,
  });
}

export function track_page_view(url?: string): void {
  if (!allowed()) return;
  send(url).catch(() => {});
}

export function track_event(name: string, data?: Record<string, unknown>): void {
  if (!allowed()) return;
  send(undefined, name, data).catch(() => {});
}
