import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Channel } from './channel';
import { fake_shell, install_shell, type FakeShell } from './fake_shell';

let fake: FakeShell;

beforeEach(() => {
  fake = fake_shell();
  install_shell(fake);
});

afterEach(() => install_shell());

function open() {
  const seen: string[] = [];
  const channel = new Channel<string>((m) => seen.push(m));
  const onend = vi.fn();
  channel.onend = onend;
  const deliver = fake.channels.at(-1)!.deliver;
  return { channel, seen, onend, deliver };
}

describe('Channel', () => {
  it('hands messages on in index order whatever order they arrive in', () => {
    const { seen, deliver } = open();
    deliver({ index: 2, message: 'c' });
    deliver({ index: 1, message: 'b' });
    expect(seen).toEqual([]);
    deliver({ index: 0, message: 'a' });
    expect(seen).toEqual(['a', 'b', 'c']);
    deliver({ index: 3, message: 'd' });
    expect(seen).toEqual(['a', 'b', 'c', 'd']);
  });

  it('ends only after every message before an early end marker has come', () => {
    const { channel, seen, onend, deliver } = open();
    deliver({ index: 2, end: true });
    deliver({ index: 1, message: 'b' });
    expect(onend).not.toHaveBeenCalled();
    deliver({ index: 0, message: 'a' });
    expect(seen).toEqual(['a', 'b']);
    expect(onend).toHaveBeenCalledOnce();
    expect(channel.ended).toBe(true);
  });

  it('ignores repeats and anything after the end', () => {
    const { seen, onend, deliver } = open();
    deliver({ index: 0, message: 'a' });
    deliver({ index: 0, message: 'a again' });
    deliver({ index: 1, end: true });
    deliver({ index: 2, message: 'late' });
    deliver({ index: 1, end: true });
    expect(seen).toEqual(['a']);
    expect(onend).toHaveBeenCalledOnce();
  });

  it('is sent to the shell as the raw channel reference', () => {
    const { channel } = open();
    expect(JSON.stringify({ onEvent: channel })).toBe(`{"onEvent":"__CHANNEL__:${channel.id}"}`);
  });

  it('cannot be made outside the shell', () => {
    install_shell();
    expect(() => new Channel()).toThrow();
  });
});
