import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fake_shell, install_shell, type FakeShell } from './fake_shell';
import { emit_native, emit_native_to } from './events';
import {
  call_service,
  copy_text,
  dialog_open,
  dialog_save,
  on_drag_drop,
  sql_execute,
  window_focus,
  window_show,
} from './services';

let fake: FakeShell;

beforeEach(() => {
  fake = fake_shell('overlay');
  install_shell(fake);
});

afterEach(() => {
  vi.unstubAllGlobals();
  install_shell();
});

function stub_clipboard(write: (text: string) => Promise<void>) {
  vi.stubGlobal('navigator', { clipboard: { writeText: write } });
}

describe('copy_text', () => {
  it('uses the web clipboard when it works', async () => {
    const written: string[] = [];
    stub_clipboard(async (text) => void written.push(text));
    await copy_text('猫');
    expect(written).toEqual(['猫']);
    expect(fake.calls).toEqual([]);
  });

  it('falls back to the shell’s clipboard inside the shell, whose failure is passed on', async () => {
    stub_clipboard(() => Promise.reject(new Error('Document is not focused')));
    await copy_text('猫');
    expect(fake.calls).toEqual([
      { cmd: 'plugin:clipboard-manager|write_text', args: { text: '猫' }, options: undefined },
    ]);
    fake.answer = () => Promise.reject('clipboard unavailable');
    await expect(copy_text('犬')).rejects.toMatchObject({ text: 'clipboard unavailable' });
  });

  it('passes the web clipboard’s failure on outside the shell', async () => {
    install_shell();
    stub_clipboard(() => Promise.reject(new Error('Document is not focused')));
    await expect(copy_text('猫')).rejects.toThrow('Document is not focused');
  });
});

describe('service calls', () => {
  it('wrap their arguments as the shell expects', async () => {
    fake.answer = (cmd) => Promise.resolve(cmd === 'plugin:sql|execute' ? [1, 7] : '/home/u/a.apkg');
    const filters = [{ name: 'Anki deck package', extensions: ['apkg', 'colpkg'] }];
    await expect(dialog_open({ title: 'Import an Anki deck', filters })).resolves.toBe('/home/u/a.apkg');
    await dialog_save({ defaultPath: 'words.csv', filters: [{ name: 'CSV', extensions: ['csv'] }] });
    await window_show();
    await window_focus('main');
    await expect(sql_execute('sqlite:vorn.db', 'DELETE FROM kv')).resolves.toEqual([1, 7]);
    expect(fake.calls.map(({ cmd, args }) => [cmd, args])).toEqual([
      ['plugin:dialog|open', { options: { multiple: false, directory: false, title: 'Import an Anki deck', filters } }],
      [
        'plugin:dialog|save',
        { options: { defaultPath: 'words.csv', filters: [{ name: 'CSV', extensions: ['csv'] }] } },
      ],
      ['plugin:window|show', { label: 'overlay' }],
      ['plugin:window|set_focus', { label: 'main' }],
      ['plugin:sql|execute', { db: 'sqlite:vorn.db', query: 'DELETE FROM kv', values: [] }],
    ]);
  });

  it('on_drag_drop turns the shell’s four events into one handler and stops all of them', async () => {
    const seen: unknown[] = [];
    const stop = on_drag_drop((e) => seen.push(e));
    const send = (event: string, payload: unknown) =>
      fake.subscriptions.filter((s) => s.event === event).forEach((s) => s.handler({ event, payload, id: 1 }));
    send('vorn://drag-enter', { paths: [], position: { x: 1, y: 2 } });
    send('vorn://drag-drop', { paths: ['/a.png'], position: { x: 3, y: 4 } });
    send('vorn://drag-leave', null);
    expect(seen).toEqual([
      { type: 'enter', paths: [], position: { x: 1, y: 2 } },
      { type: 'drop', paths: ['/a.png'], position: { x: 3, y: 4 } },
      { type: 'leave' },
    ]);
    fake.subscriptions.forEach((s, i) => s.confirm(i + 1));
    await Promise.resolve();
    stop();
    await Promise.resolve();
    expect(fake.unlistened.map((u) => u.event).sort()).toEqual([
      'vorn://drag-drop',
      'vorn://drag-enter',
      'vorn://drag-leave',
      'vorn://drag-over',
    ]);
  });

  it('does not compile an operation no window is granted, a wrong argument or a wrong event payload', () => {
    const never_called = () => {
      // @ts-expect-error: granted to no window
      void call_service('plugin:updater|download_and_install', {});
      // @ts-expect-error: `url` is a text
      void call_service('plugin:opener|open_url', { url: 1 });
      // @ts-expect-error: a database change names its tables
      void emit_native('dbChanged', { source: 'main' });
      // @ts-expect-error: no such event
      void emit_native('dbChange', null);
      // @ts-expect-error: the program sends it, not a page
      void emit_native_to('overlay', 'lensRequestClose', null);
    };
    expect(typeof never_called).toBe('function');
  });
});
