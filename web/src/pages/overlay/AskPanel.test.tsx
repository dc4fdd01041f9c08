// @vitest-environment happy-dom
import { MotionGlobalConfig } from 'motion';
import { act } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { AskPanel } from './AskPanel';
import { ask_lens, send_question } from './scene_chat';
import { lens_store } from './state';
import { session_of } from './testing';
import { use_react_root } from '../../testing/react_root';

// The request itself is tested with the shell's fake model; here a reply that streams once and ends.
vi.mock('./scene_chat', async (original) => ({
  ...(await original<typeof import('./scene_chat')>()),
  send_question: vi.fn(async (question: string, hooks: { onStream?: (text: string) => void } = {}) => {
    const { lens_store } = await import('./state');
    const messages = [...lens_store.getState().chat, { role: 'user' as const, content: question.trim() }];
    lens_store.setState({ chat: messages, chatBusy: true });
    hooks.onStream?.('**Bold** answer <img src=x onerror="window.__injected=1">');
    await Promise.resolve();
    lens_store.setState({ chat: [...messages, { role: 'assistant', content: '**Bold** answer' }], chatBusy: false });
    hooks.onStream?.('');
  }),
}));

// happy-dom's animations reject when cancelled; the panel's motion is not what these tests look at.
MotionGlobalConfig.skipAnimations = true;

const view = use_react_root();

beforeEach(() => {
  vi.mocked(send_question).mockClear();
  lens_store.getState().open(session_of('cap-1', 'ja'));
  lens_store.setState({ askOpen: true });
  view.render(<AskPanel />);
});

async function until(check: () => boolean): Promise<void> {
  for (let i = 0; i < 500 && !check(); i++) await act(async () => await new Promise((r) => setTimeout(r, 0)));
  expect(check()).toBe(true);
}

const textarea = () => view.host.querySelector('textarea')!;

function type(text: string): void {
  const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value')!.set!;
  act(() => {
    setter.call(textarea(), text);
    textarea().dispatchEvent(new Event('input', { bubbles: true }));
  });
}

function key(init: KeyboardEventInit): KeyboardEvent {
  const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
  act(() => void textarea().dispatchEvent(event));
  return event;
}

describe('the Ask panel', () => {
  it('Shift+Enter keeps typing, Enter sends, and the keys never reach the Lens', async () => {
    const lens_keys = vi.fn();
    window.addEventListener('keydown', lens_keys);
    type('What is this?');
    key({ key: 'Enter', shiftKey: true });
    expect(send_question).not.toHaveBeenCalled();
    key({ key: 'Enter' });
    await until(() => !!view.host.querySelector('[data-role="assistant"] strong'));
    expect(send_question).toHaveBeenCalledTimes(1);
    expect(view.host.querySelector('[onerror]')).toBeNull();
    expect(textarea().value).toBe('');
    expect(view.host.querySelector('[data-role="user"]')!.textContent).toBe('What is this?');
    expect(lens_keys).not.toHaveBeenCalled();
    window.removeEventListener('keydown', lens_keys);
  });

  it('a question from another panel is sent through the event', async () => {
    act(() => lens_store.setState({ askOpen: false }));
    act(() => ask_lens('Explain this: «開けた»'));
    expect(lens_store.getState().askOpen).toBe(true);
    await until(() => !!view.host.querySelector('[data-role="assistant"]'));
    expect(vi.mocked(send_question).mock.calls[0][0]).toBe('Explain this: «開けた»');
  });

  it('Escape closes the panel; the conversation stays for the next opening', async () => {
    act(() => ask_lens('Hi'));
    await until(() => !!view.host.querySelector('[data-role="assistant"]'));
    key({ key: 'Escape' });
    expect(lens_store.getState().askOpen).toBe(false);
    act(() => lens_store.setState({ askOpen: true }));
    await until(() => !!view.host.querySelector('[data-role="assistant"]'));
    expect(view.host.textContent).not.toContain('Explain everything on this screen');
  });
});
