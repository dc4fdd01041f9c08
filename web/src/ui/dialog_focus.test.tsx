// @vitest-environment happy-dom
import { act, useState } from 'react';
import { describe, expect, it } from 'vitest';
import { Dialog, Sheet } from './kit';
import { use_react_root } from '../testing/react_root';

const view = use_react_root();

const KINDS = {
  dialog: (open: boolean, set: (open: boolean) => void) => (
    <Dialog open={open} onOpenChange={set} title="Pick">
      <input aria-label="inside" />
    </Dialog>
  ),
  sheet: (open: boolean, set: (open: boolean) => void) => (
    <Sheet open={open} onOpenChange={set}>
      <input aria-label="inside" />
    </Sheet>
  ),
};

/** A page whose button opens the dialog from state, with no trigger; `keep_opener` false removes it while open. */
function Page({ kind, keep_opener }: { kind: keyof typeof KINDS; keep_opener: boolean }) {
  const [open, set_open] = useState(false);
  return (
    <>
      {(keep_opener || !open) && <button onClick={() => set_open(true)}>Open</button>}
      <button>Elsewhere</button>
      {KINDS[kind](open, set_open)}
    </>
  );
}

const button = (text: string) => [...document.querySelectorAll('button')].find((b) => b.textContent === text);
const escape = () =>
  act(() => {
    (document.activeElement ?? document.body).dispatchEvent(
      new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }),
    );
  });

describe('dialogs opened from state', () => {
  it.each(['dialog', 'sheet'] as const)('%s: closing gives the focus back to what opened it', async (kind) => {
    view.render(<Page kind={kind} keep_opener />);
    const opener = button('Open')!;
    opener.focus();
    act(() => opener.click());
    await act(async () => await new Promise((r) => setTimeout(r, 0)));
    expect(document.querySelector('[role="dialog"]')?.contains(document.activeElement)).toBe(true);

    escape();
    await act(async () => await new Promise((r) => setTimeout(r, 0)));
    expect(document.querySelector('[role="dialog"]')).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it.each(['dialog', 'sheet'] as const)(
    '%s: an opener gone meanwhile leaves the focus where closing puts it',
    async (kind) => {
      view.render(<Page kind={kind} keep_opener={false} />);
      const opener = button('Open')!;
      opener.focus();
      act(() => opener.click());
      await act(async () => await new Promise((r) => setTimeout(r, 0)));
      expect(opener.isConnected).toBe(false);

      escape();
      await act(async () => await new Promise((r) => setTimeout(r, 0)));
      expect(document.querySelector('[role="dialog"]')).toBeNull();
      expect(document.activeElement).not.toBe(opener);
    },
  );
});
