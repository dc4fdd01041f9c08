import { describe, expect, it } from 'vitest';
import { sync_status_text } from './sync_status';

const NOW = 1_800_000_000_000;

describe('the phone-sync status line', () => {
  // Each row also holds everything of the rows below it: the first condition that applies wins.
  it.each([
    [
      'signed out',
      { signedIn: false, running: true, error: 'offline', lastSyncAt: NOW },
      'Paused until you sign in again.',
    ],
    ['running', { signedIn: true, running: true, error: 'offline', lastSyncAt: NOW }, 'Syncing…'],
    [
      'failed',
      { signedIn: true, running: false, error: 'No connection.', lastSyncAt: NOW },
      "Couldn't sync: No connection.",
    ],
    [
      'synced 3 minutes ago',
      { signedIn: true, running: false, error: null, lastSyncAt: NOW - 180_000 },
      'Last synced 3m ago.',
    ],
    [
      'synced a moment ago',
      { signedIn: true, running: false, error: null, lastSyncAt: NOW - 5_000 },
      'Last synced just now.',
    ],
    [
      'never synced',
      { signedIn: true, running: false, error: null, lastSyncAt: null },
      'Syncs a few seconds after you save or review a word, and every few minutes.',
    ],
  ])('%s', (_, view, text) => {
    expect(sync_status_text(view, NOW)).toBe(text);
  });
});
