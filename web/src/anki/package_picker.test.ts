import { afterAll, describe, expect, it } from 'vitest';
import { fake_shell, install_shell } from '../bridge/fake_shell';
import { pick_anki_package } from './package_picker';

const fake = fake_shell('main');
install_shell(fake);
afterAll(() => install_shell());

describe('pick_anki_package', () => {
  it('asks for one package file and answers only a single path', async () => {
    for (const [reply, expected] of [
      ['/home/u/Core 2k.apkg', '/home/u/Core 2k.apkg'],
      [null, null],
      [['/a.apkg', '/b.apkg'], null],
      [['/a.apkg'], null],
    ] as const) {
      fake.answer = async () => reply;
      expect(await pick_anki_package()).toBe(expected);
    }
    expect(fake.calls[0]).toMatchObject({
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
    fake.answer = () => Promise.reject('no dialog service');
    await expect(pick_anki_package()).rejects.toMatchObject({ message: 'no dialog service' });
  });
});
