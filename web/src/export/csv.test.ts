import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { add_to_deck, create_deck } from '../engine/decks';
import { use_test_library } from '../engine/testing';
import { csv_text, export_deck_csv, export_file_name } from './csv';

const lib = use_test_library();

describe('csv_text', () => {
  it.each([
    ['plain fields stay as they are', [['a', 'b']], 'a,b'],
    ['a comma is quoted', [['sword', 'long, sharp']], 'sword,"long, sharp"'],
    ['quotes are doubled inside quotes', [['say "hi"', 'x']], '"say ""hi""",x'],
    ['CR and LF are quoted and kept', [['a\r\nb', 'c\nd', 'e\rf']], '"a\r\nb","c\nd","e\rf"'],
    ['missing values are empty fields', [['a', null, undefined, '']], 'a,,,'],
    [
      'records are joined by CR LF, none after the last',
      [
        ['h1', 'h2'],
        ['1', '2'],
      ],
      'h1,h2\r\n1,2',
    ],
    ['a header alone has no separator', [['term', 'reading']], 'term,reading'],
  ])('%s', (_, rows, expected) => {
    expect(csv_text(rows)).toBe(expected);
  });
});

describe('export_file_name', () => {
  it.each([
    ['Items: tools/weapons?', 'Items- tools-weapons-.csv'],
    ['a\\b*c"d<e>f|g', 'a-b-c-d-e-f-g.csv'],
    ['tab\there\u0001\u001fend', 'tab-here-end.csv'],
    ['  lots \u00a0 of \u3000  space  ', 'lots of space.csv'],
    ['line\nbreak', 'line-break.csv'],
    ['', 'deck.csv'],
    ['   ', 'deck.csv'],
    ['x'.repeat(100), `${'x'.repeat(80)}.csv`],
    // A character cut in half at the limit goes entirely.
    [`${'x'.repeat(79)}🐉`, `${'x'.repeat(79)}.csv`],
    ['漢字 🐉', '漢字 🐉.csv'],
  ])('%j → %j', (name, expected) => {
    expect(export_file_name(name, 'csv')).toBe(expected);
  });
});

describe('export_deck_csv in the desktop shell', () => {
  const answer = lib.fake.answer;
  // The desktop program's save dialog, as its tests ask for it outside the program.
  beforeEach(() => {
    (window as { __VORN_SAVE_DIALOG__?: boolean }).__VORN_SAVE_DIALOG__ = true;
  });
  afterEach(() => {
    lib.fake.answer = answer;
    delete (window as { __VORN_HARNESS__?: boolean }).__VORN_HARNESS__;
    delete (window as { __VORN_SAVE_DIALOG__?: boolean }).__VORN_SAVE_DIALOG__;
  });

  async function deck_of_three() {
    const id = await create_deck({ name: 'Items: tools/weapons?', lang: 'en' });
    const rows = [
      ['b-old', 'bee', 'first, of all', 'known', 'line one\nline two', 1],
      ['say "hi"', null, 'greeting', 'learning', null, 2],
      ['c-new', null, '', 'new', null, 3],
    ];
    for (const [term, reading, meaning, status, context, at] of rows) {
      lib.service.db.run(
        `INSERT INTO items (id, lang, term, term_norm, reading, meaning, status, context, created_at, updated_at)
         VALUES (?, 'en', ?, ?, ?, ?, ?, ?, ?, ?)`,
        [`id-${at}`, term, term, reading, meaning, status, context, at, at],
      );
    }
    await add_to_deck(id, ['id-3', 'id-1', 'id-2']);
    return { id, name: 'Items: tools/weapons?' };
  }

  function shell_answers(path: string | null, saved: { path: string; contents: string }[], refuse?: string) {
    lib.fake.answer = (cmd, args) => {
      if (cmd === 'plugin:dialog|save') return Promise.resolve(path);
      if (cmd === 'save_text_file') {
        if (refuse) return Promise.reject(refuse);
        saved.push(args as { path: string; contents: string });
        return Promise.resolve(null);
      }
      return answer(cmd, args);
    };
  }

  it('asks where to save under the file name and writes the byte order mark and the words, oldest first', async () => {
    const deck = await deck_of_three();
    const saved: { path: string; contents: string }[] = [];
    shell_answers('/home/kai/out.csv', saved);
    expect(await export_deck_csv(deck)).toEqual({ rows: 3, mode: 'downloaded' });
    expect(lib.native('plugin:dialog|save')).toEqual([
      { options: { defaultPath: 'Items- tools-weapons-.csv', filters: [{ name: 'CSV', extensions: ['csv'] }] } },
    ]);
    expect(saved).toEqual([
      {
        path: '/home/kai/out.csv',
        contents:
          '\uFEFFterm,reading,meaning,status,context\r\n' +
          'b-old,bee,"first, of all",known,"line one\nline two"\r\n' +
          '"say ""hi""",,greeting,learning,\r\n' +
          'c-new,,,new,',
      },
    ]);
  });

  it('a closed dialog writes nothing; a refused file fails with the command’s error', async () => {
    const deck = await deck_of_three();
    const saved: { path: string; contents: string }[] = [];
    shell_answers(null, saved);
    expect(await export_deck_csv(deck)).toEqual({ rows: 3, mode: 'cancelled' });
    expect(lib.native('save_text_file')).toEqual([]);

    shell_answers('/home/kai/out.xlsx', saved, 'Refusing to write .xlsx files');
    await expect(export_deck_csv(deck)).rejects.toThrow('Refusing to write .xlsx files');
    expect(saved).toEqual([]);
  });

  it('an empty deck writes the header alone', async () => {
    const id = await create_deck({ name: 'Empty', lang: 'en' });
    const saved: { path: string; contents: string }[] = [];
    shell_answers('/tmp/e.csv', saved);
    expect(await export_deck_csv({ id, name: 'Empty' })).toEqual({ rows: 0, mode: 'downloaded' });
    expect(saved[0].contents).toBe('\uFEFFterm,reading,meaning,status,context');
  });
});
