import { afterAll, beforeEach, describe, expect, it } from 'vitest';
import { fake_shell, install_shell } from '../bridge/fake_shell';
import { pick_anki_package, read_anki_package } from './package_picker';

const desktop = fake_shell('main', 'gtk');
afterAll(() => install_shell());

describe('pick_anki_package in the desktop program', () => {
  beforeEach(() => install_shell(desktop));

  it('asks for one package file and answers only a single path', async () => {
    for (const [reply, expected] of [
      ['/home/u/Core 2k.apkg', { path: '/home/u/Core 2k.apkg' }],
      [null, null],
      [['/a.apkg', '/b.apkg'], null],
      [['/a.apkg'], null],
    ] as const) {
      desktop.answer = async () => reply;
      expect(await pick_anki_package()).toEqual(expected);
    }
    expect(desktop.calls[0]).toMatchObject({
      cmd: 'plugin:dialog|open',
      args: {
        options: {
          title: 'Import an Anki deck',
          multiple: false,
          directory: false,
          filters: [{ name: 'Anki deck package', extensions: ['apkg', 'colpkg'] }],
        },
      },
    });
  });

  it('passes a failing dialog on', async () => {
    desktop.answer = () => Promise.reject('no dialog service');
    await expect(pick_anki_package()).rejects.toMatchObject({ text: 'no dialog service' });
  });
});

describe('read_anki_package', () => {
  const browser = fake_shell('main', 'http');
  beforeEach(() => {
    browser.calls.length = 0;
    install_shell(browser);
  });

  it('reads a path where it is, and sends a chosen file as its bytes', async () => {
    await read_anki_package({ path: '/home/u/Core.apkg' });
    await read_anki_package({ file: new File([new Uint8Array([80, 75])], 'Core.apkg') });
    expect(browser.calls).toEqual([
      { cmd: 'anki_read_apkg', args: { path: '/home/u/Core.apkg' }, options: undefined },
      { cmd: 'anki_read_apkg_bytes', args: new Uint8Array([80, 75]), options: { headers: {} } },
    ]);
  });

  it('refuses a file larger than the bridge takes, without sending it', async () => {
    const huge = new File([], 'Huge.apkg');
    Object.defineProperty(huge, 'size', { value: 256 * 2 ** 20 + 1 });
    await expect(read_anki_package({ file: huge })).rejects.toThrow(/^package too large: /);
    expect(browser.calls).toEqual([]);
  });
});
