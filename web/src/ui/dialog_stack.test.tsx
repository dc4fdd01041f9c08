// @vitest-environment happy-dom
import { act, useState } from 'react';
import { describe, expect, it } from 'vitest';
import { Dialog, Sheet } from './kit';
import { use_react_root } from '../testing/react_root';

const view = use_react_root();

/** A dialog or sheet whose button opens the sign-in dialog over it. */
function Lower({ kind }: { kind: 'dialog' | 'sheet' }) {
  const [upper, set_upper] = useState(false);
  const inside = (
    <button type="button" onClick={() => set_upper(true)}>
      Ask
    </button>
  );
  return (
    <>
      {kind === 'dialog' ? (
        <Dialog open onOpenChange={() => {}} title="Add word">
          {inside}
        </Dialog>
      ) : (
        <Sheet open onOpenChange={() => {}}>
          {inside}
        </Sheet>
      )}
      <Dialog open={upper} onOpenChange={set_upper} title="Sign in">
        <input aria-label="Email" />
      </Dialog>
    </>
  );
}

const dialogs = () => [...document.querySelectorAll<HTMLElement>('[role="dialog"]')];
const settle = () => act(async () => await new Promise((r) => setTimeout(r, 0)));

describe('a dialog over a dialog', () => {
  it.each(['dialog', 'sheet'] as const)('the %s below is inert while the one over it is open', async (kind) => {
    view.render(<Lower kind={kind} />);
    await settle();
    expect(dialogs()).toHaveLength(1);
    expect(dialogs()[0].inert).toBe(false);

    act(() => [...document.querySelectorAll('button')].find((b) => b.textContent === 'Ask')!.click());
    await settle();
    const [lower, upper] = dialogs();
    expect(upper.textContent).toContain('Sign in');
    expect(lower.inert).toBe(true);
    expect(upper.inert).toBe(false);

    act(() => upper.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })));
    await settle();
    expect(dialogs()).toHaveLength(1);
    expect(dialogs()[0].inert).toBe(false);
  });
});
