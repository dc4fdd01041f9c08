// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { add_to_deck, create_deck } from '../engine/decks';
import { save_item } from '../engine/items';
import { use_test_library } from '../engine/testing';
import { escape_html, export_to_anki, is_anki_unreachable, send_deck_to_anki, type AnkiExportWord } from './export';

const toasts = vi.hoisted(() =>
  Object.assign(vi.fn(), { loading: vi.fn(() => 't1'), success: vi.fn(), error: vi.fn() }),
);
vi.mock('../ui/kit', () => ({ toast: toasts }));

// Failures as the native side answers them: the code in front, then the text the page shows.
const UNREACHABLE = "VORN:anki_unreachable:Can't reach Anki. Is Anki open with the AnkiConnect add-on installed?";

const lib = use_test_library();

interface Note {
  deckName: string;
  modelName: string;
  fields: Record<string, string>;
  tags: string[];
  options: unknown;
}

/**
 * AnkiConnect as the native command answers it: decks, note types and the notes of each deck, a note
 * being a duplicate when its deck already holds one with the same first field. `script` replaces an
 * action's answer for the next calls; throwing there is a rejection, as the native side sends it.
 */
function fake_anki() {
  const anki = {
    models: { Basic: ['Front', 'Back'] } as Record<string, string[]>,
    decks: new Map<string, Note[]>(),
    calls: [] as { action: string; params: any }[],
    script: {} as Record<string, (params: any) => unknown>,
  };
  const first = (n: Note) => Object.values(n.fields)[0];
  const duplicate = (n: Note) => (anki.decks.get(n.deckName) ?? []).some((m) => first(m) === first(n));
  const add = (n: Note) => {
    if (duplicate(n)) return null;
    anki.decks.get(n.deckName)!.push(n);
    return anki.decks.get(n.deckName)!.length;
  };
  const actions: Record<string, (params: any) => unknown> = {
    version: () => 6,
    createDeck: ({ deck }) => (anki.decks.has(deck) || anki.decks.set(deck, []), 1),
    modelFieldNames: ({ modelName }) => {
      if (!anki.models[modelName]) throw `VORN:anki_refused:AnkiConnect: model was not found: ${modelName}`;
      return anki.models[modelName];
    },
    canAddNotes: ({ notes }) => notes.map((n: Note) => !duplicate(n)),
    addNotes: ({ notes }) => notes.map(add),
    addNote: ({ note }) => {
      const id = add(note);
      if (id === null) throw 'VORN:anki_duplicate:AnkiConnect: cannot create note because it is a duplicate';
      return id;
    },
  };
  lib.fake.answer = async (cmd, args) => {
    if (cmd !== 'anki_connect') return lib.service.answer(cmd, args);
    const { action, params } = structuredClone(args) as { action: string; params?: unknown };
    anki.calls.push({ action, params });
    return (anki.script[action] ?? actions[action])(params);
  };
  return anki;
}

const word = (term: string, extra: Partial<AnkiExportWord> = {}): AnkiExportWord => ({
  term,
  reading: null,
  meaning: `meaning of ${term}`,
  context: null,
  ...extra,
});
const words = (n: number) => Array.from({ length: n }, (_, i) => word(`w${i}`));

beforeEach(() => {
  for (const t of [toasts, toasts.loading, toasts.success, toasts.error]) t.mockClear();
});

describe('escape_html and is_anki_unreachable', () => {
  it.each([
    ['<b>bold</b>', '&lt;b&gt;bold&lt;/b&gt;'],
    ['a & b', 'a &amp; b'],
    ['&lt; stays text', '&amp;lt; stays text'],
    [`"quoted" it's`, `"quoted" it's`],
    ['line\nbreak', 'line\nbreak'],
  ])('escapes %j', (text, escaped) => expect(escape_html(text)).toBe(escaped));

  it.each([
    [UNREACHABLE, true],
    [new Error(UNREACHABLE), true],
    // Read by the code alone: the same words without it, or another code, are something else.
    ["Can't reach Anki. Is Anki open with the AnkiConnect add-on installed?", false],
    ['Operation TIMED OUT', false],
    ['VORN:anki_refused:AnkiConnect: model was not found: Basic', false],
    ['VORN:anki_duplicate:AnkiConnect: cannot create note because it is a duplicate', false],
    [{ code: 1 }, false],
  ])('%j unreachable: %s', (error, expected) => expect(is_anki_unreachable(error)).toBe(expected));
});

describe('export_to_anki', () => {
  it('creates the deck and sends one escaped note per word in order', async () => {
    const anki = fake_anki();
    const result = await export_to_anki('Talvenix::Verbs', [
      word('食べる', { reading: 'たべる', meaning: 'to eat', context: '<ご飯>を食べる & 寝る' }),
      word('same', { reading: 'same', meaning: 'a <b>"bold"</b> & co' }),
      word('empty', { reading: '', meaning: '', context: '' }),
    ]);
    expect(result).toEqual({ deckName: 'Talvenix::Verbs', added: 3, duplicates: 0, failed: 0 });
    expect(anki.calls.map((c) => c.action)).toEqual(['createDeck', 'modelFieldNames', 'canAddNotes', 'addNotes']);
    expect(anki.calls[0].params).toEqual({ deck: 'Talvenix::Verbs' });
    expect(anki.calls[1].params).toEqual({ modelName: 'Basic' });
    const notes: Note[] = anki.calls[3].params.notes;
    expect(notes[0]).toEqual({
      deckName: 'Talvenix::Verbs',
      modelName: 'Basic',
      fields: { Front: '食べる (たべる)', Back: 'to eat<br><i>&lt;ご飯&gt;を食べる &amp; 寝る</i>' },
      tags: ['vorn'],
      options: { allowDuplicate: false, duplicateScope: 'deck' },
    });
    expect(notes[1].fields).toEqual({ Front: 'same', Back: 'a &lt;b&gt;"bold"&lt;/b&gt; &amp; co' });
    expect(notes[2].fields).toEqual({ Front: 'empty', Back: '' });
  });

  it.each([
    ['one field: front, <br> and back in it', ['Text'], { Text: 'cat (kat)<br>a cat' }],
    ['three fields: only the first two', ['A', 'B', 'C'], { A: 'cat (kat)', B: 'a cat' }],
    ['two equal names: one field', ['Same', 'Same'], { Same: 'cat (kat)<br>a cat' }],
  ])('a note type with %s', async (_, names, fields) => {
    const anki = fake_anki();
    anki.models = { Mine: names };
    await export_to_anki('D', [word('cat', { reading: 'kat', meaning: 'a cat' })], { modelName: '  Mine ' });
    expect(anki.calls[1].params).toEqual({ modelName: 'Mine' });
    expect(anki.calls[3].params.notes[0]).toMatchObject({ modelName: 'Mine', fields });
  });

  it('reports progress after each batch of 100, and costs two requests per batch', async () => {
    const anki = fake_anki();
    const progress: [number, number][] = [];
    const result = await export_to_anki('D', words(250), {
      modelName: '   ',
      onProgress: (h, t) => progress.push([h, t]),
    });
    expect(progress).toEqual([
      [100, 250],
      [200, 250],
      [250, 250],
    ]);
    expect(anki.calls.map((c) => c.params?.notes?.length ?? c.action)).toEqual([
      'createDeck',
      'modelFieldNames',
      100,
      100,
      100,
      100,
      50,
      50,
    ]);
    expect(anki.calls[1].params).toEqual({ modelName: 'Basic' });
    expect(result.added).toBe(250);
  });

  it('counts refused notes and notes without an id as duplicates', async () => {
    const anki = fake_anki();
    anki.script.canAddNotes = ({ notes }) => notes.map((_: Note, i: number) => i >= 30);
    anki.script.addNotes = ({ notes }) => notes.map((_: Note, i: number) => (i < 65 ? 1000 + i : null));
    const result = await export_to_anki('D', words(100));
    expect(anki.calls[3].params.notes.map((n: Note) => n.fields.Front)).toEqual(
      words(100)
        .slice(30)
        .map((w) => w.term),
    );
    expect(result).toEqual({ deckName: 'D', added: 65, duplicates: 35, failed: 0 });
  });

  it('skips addNotes for a batch refused whole, and a second send finds every word a duplicate', async () => {
    const anki = fake_anki();
    await export_to_anki('D', words(120));
    anki.calls.length = 0;
    expect(await export_to_anki('D', words(120))).toEqual({ deckName: 'D', added: 0, duplicates: 120, failed: 0 });
    expect(anki.calls.map((c) => c.action)).toEqual(['createDeck', 'modelFieldNames', 'canAddNotes', 'canAddNotes']);
  });

  it('tries every note when canAddNotes fails, and one by one when addNotes fails', async () => {
    const anki = fake_anki();
    anki.script.canAddNotes = () => {
      throw 'VORN:anki_refused:AnkiConnect: unsupported action';
    };
    anki.script.addNotes = () => {
      throw "VORN:anki_duplicate:AnkiConnect: ['cannot create note because it is a duplicate']";
    };
    anki.script.addNote = ({ note }) => {
      if (note.fields.Front === 'bad') throw 'VORN:anki_refused:AnkiConnect: cannot create note because it is empty';
      if (note.fields.Front === 'old')
        throw 'VORN:anki_duplicate:AnkiConnect: cannot create note because it is a DUPLICATE';
      return 7;
    };
    const result = await export_to_anki('D', [word('new'), word('old'), word('bad'), word('new2')]);
    expect(anki.calls.map((c) => c.action)).toEqual([
      'createDeck',
      'modelFieldNames',
      'canAddNotes',
      'addNotes',
      'addNote',
      'addNote',
      'addNote',
      'addNote',
    ]);
    expect(anki.calls[3].params.notes).toHaveLength(4);
    expect(result).toEqual({ deckName: 'D', added: 2, duplicates: 1, failed: 1 });
  });

  // Anki closed in the middle of a run: the nth call of the action fails, nothing is sent after it.
  it.each([
    ['createDeck', 'VORN:anki_refused:AnkiConnect: deck name is invalid', 1, 1],
    ['modelFieldNames', UNREACHABLE, 1, 2],
    ['canAddNotes', UNREACHABLE, 2, 5],
    ['addNotes', UNREACHABLE, 2, 6],
    ['addNote', UNREACHABLE, 3, 7],
  ])('stops the run when %s fails with %j', async (action, error, failing_call, calls) => {
    const anki = fake_anki();
    const answer = {
      createDeck: () => 1,
      modelFieldNames: () => ['Front', 'Back'],
      canAddNotes: (p: any) => p.notes.map(() => true),
      addNotes: (p: any) => p.notes.map(() => 1),
      addNote: () => 1,
    }[action]!;
    let seen = 0;
    anki.script[action] = (params) => {
      if (++seen === failing_call) throw error;
      return answer(params);
    };
    if (action === 'addNote') {
      anki.script.addNotes = () => {
        throw 'VORN:anki_refused:AnkiConnect: batch refused';
      };
    }
    await expect(export_to_anki('D', words(150))).rejects.toMatchObject({ text: error });
    expect(anki.calls).toHaveLength(calls);
  });

  it('names a missing note type after creating the deck', async () => {
    const anki = fake_anki();
    const missing = 'Anki has no “Cloze+” note type. Add it under Tools → Manage Note Types.';
    await expect(export_to_anki('D', words(1), { modelName: 'Cloze+' })).rejects.toThrow(missing);
    anki.script.modelFieldNames = () => null;
    await expect(export_to_anki('D', words(1), { modelName: 'Cloze+' })).rejects.toThrow(missing);
    expect(anki.calls.map((c) => c.action)).toEqual(['createDeck', 'modelFieldNames', 'createDeck', 'modelFieldNames']);
  });
});

describe('send_deck_to_anki', () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ['Date'] }));
  afterEach(() => vi.useRealTimers());

  /** A library deck holding the terms, created one millisecond apart (given newest first, to see the order). */
  async function deck_of(name: string, terms: string[]) {
    const id = await create_deck({ name, lang: 'ja' });
    let time = 10_000;
    const ids: string[] = [];
    for (const term of terms) {
      vi.setSystemTime((time -= 1));
      ids.push((await save_item({ lang: 'ja', term, meaning: `${term}!`, status: 'known' })).item.id);
    }
    await add_to_deck(id, ids);
    return { id, name };
  }

  /** Every message of the run's toast: [kind, title, description?]. */
  function messages() {
    const all = [
      ...toasts.loading.mock.calls.map((c, i) => ({
        c,
        kind: 'loading',
        order: toasts.loading.mock.invocationCallOrder[i],
      })),
      ...toasts.mock.calls.map((c, i) => ({ c, kind: 'plain', order: toasts.mock.invocationCallOrder[i] })),
      ...toasts.success.mock.calls.map((c, i) => ({
        c,
        kind: 'success',
        order: toasts.success.mock.invocationCallOrder[i],
      })),
      ...toasts.error.mock.calls.map((c, i) => ({ c, kind: 'error', order: toasts.error.mock.invocationCallOrder[i] })),
    ].sort((a, b) => a.order - b.order);
    for (const { c } of all.slice(1)) expect((c[1] as { id?: string })?.id).toBe('t1');
    return all.map(({ kind, c }) => [kind, c[0], ...((c[1] as any)?.description ? [(c[1] as any).description] : [])]);
  }

  it('sends every word of the deck, oldest first, under the parent deck', async () => {
    const anki = fake_anki();
    const deck = await deck_of('Verbs', ['c', 'b', 'a']);
    await send_deck_to_anki(deck);
    expect(anki.calls[0].params).toEqual({ deck: 'Talvenix::Verbs' });
    expect(anki.calls[3].params.notes.map((n: Note) => n.fields.Front)).toEqual(['a', 'b', 'c']);
    expect(messages()).toEqual([
      ['loading', 'Sending to Anki…'],
      ['loading', 'Sending to Anki… 3/3'],
      ['success', 'Added 3 cards to Anki', 'Deck “Talvenix::Verbs”'],
    ]);
  });

  it.each([
    ['all duplicates', 2, ['success', 'Anki already has every word', '2 skipped as duplicates · Deck “Talvenix::D”']],
    ['one added', 1, ['success', 'Added 1 card to Anki', '1 skipped as duplicates · Deck “Talvenix::D”']],
  ])('final toast with %s', async (_, already, last) => {
    const anki = fake_anki();
    const deck = await deck_of('D', ['x', 'y']);
    anki.decks.set(
      'Talvenix::D',
      [{ fields: { Front: 'y' } }, { fields: { Front: 'x' } }].slice(0, already) as unknown as Note[],
    );
    await send_deck_to_anki(deck);
    expect(messages().at(-1)).toEqual(last);
  });

  it('reports notes Anki would not take as failures', async () => {
    const anki = fake_anki();
    anki.script.addNotes = () => {
      throw 'VORN:anki_refused:AnkiConnect: collection is not available';
    };
    anki.script.addNote = () => {
      throw 'VORN:anki_refused:AnkiConnect: cannot create note because it is empty';
    };
    await send_deck_to_anki(await deck_of('D', ['x']));
    expect(messages().at(-1)).toEqual(['error', "Anki didn't accept the cards", '1 failed · Deck “Talvenix::D”']);
  });

  it('uses the deck name alone without a parent, untrimmed', async () => {
    const anki = fake_anki();
    lib.settings({ anki: { deck: '   ' } });
    const deck = await deck_of('x', ['a']);
    await send_deck_to_anki({ ...deck, name: 'Lesson::1 ' });
    expect(anki.calls[0].params).toEqual({ deck: 'Lesson::1 ' });
  });

  it('sends nothing for an empty deck', async () => {
    const anki = fake_anki();
    await send_deck_to_anki(await deck_of('Empty', []));
    expect(anki.calls).toEqual([]);
    expect(messages()).toEqual([
      ['loading', 'Sending to Anki…'],
      ['plain', 'This deck is empty — nothing to send'],
    ]);
  });

  it.each([
    [
      'Anki closed',
      UNREACHABLE,
      ['error', "Anki isn't running", 'Open Anki with the AnkiConnect add-on (code 5327243610), then try again.'],
    ],
    [
      'a refused deck',
      'VORN:anki_refused:AnkiConnect: deck name is invalid',
      ['error', "Couldn't send to Anki", 'AnkiConnect: deck name is invalid'],
    ],
    [
      'a missing note type',
      null,
      ['error', "Couldn't send to Anki", 'Anki has no “Basic” note type. Add it under Tools → Manage Note Types.'],
    ],
  ])('turns %s into one error toast', async (_, error, last) => {
    const anki = fake_anki();
    if (error) {
      anki.script.createDeck = () => {
        throw error;
      };
    } else anki.models = {};
    await expect(send_deck_to_anki(await deck_of('D', ['a']))).resolves.toBeUndefined();
    expect(messages()).toEqual([['loading', 'Sending to Anki…'], last]);
  });
});
