// The journal's recaps: what the model reads, how its answer is checked, and the runner through the
// real AI client and library with a scripted model.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { model_answers } from '../../../ai/fake_model';
import { learner } from '../../../ai/task_testing';
import { day_key, db_execute, kv_set } from '../../../db';
import { add_word } from '../../../engine/words';
import { use_test_library } from '../../../engine/testing';
import type { Moment } from '../../../engine/moments';
import {
  RecapRunner,
  dismiss_recap,
  gather_recap_text,
  quiz_answer,
  read_recap,
  recap_source,
  recap_title,
  write_todays_recap,
} from './recaps';
import { insert_journal_entry, list_journal_entries, read_quiz_records } from '../../../engine/journal';

const lib = use_test_library();
afterEach(() => {
  vi.useRealTimers();
  dismiss_recap();
});

const moment = (text: string, extra: Partial<Moment> = {}) => ({
  text,
  kind: 'screen',
  source: 'Dragon Tale',
  ...extra,
});

describe('the text a recap is written from', () => {
  it('drops a short line that most moments share, and every repeat of a line', () => {
    const menu = 'Save  Load Q'; // 12 characters once collapsed
    const moments = Array.from({ length: 6 }, (_, i) => moment(`${menu}\nline ${i}${i === 1 ? '\nline 0' : ''}\n1234`));
    const texts = gather_recap_text(moments);
    expect(texts).toEqual(['line 0', 'line 1', 'line 2', 'line 3', 'line 4', 'line 5']);
    expect(texts.join('\n')).not.toContain('Save');
  });

  it('keeps a shared line with fewer than four moments, and drops moments with nothing to read', () => {
    expect(gather_recap_text([moment('Menu\nHello'), moment('Menu\nBye'), moment('42\n!!')])).toEqual([
      'Menu\nHello',
      'Bye',
    ]);
  });

  it('cuts 20 long moments to 275 characters each and then keeps 19 of them, all but the newest', () => {
    const moments = Array.from({ length: 20 }, (_, i) => moment(`${String.fromCharCode(65 + i)}${'x'.repeat(999)}`));
    const texts = gather_recap_text(moments);
    expect(texts).toHaveLength(19);
    for (const text of texts) expect(text).toMatch(/^[A-S]x{274}…$/);
    expect(texts.map((t) => t[0]).join('')).toBe('ABCDEFGHIJKLMNOPQRS');
  });
});

describe('reading the answer', () => {
  it.each([
    [3, 3],
    ['4', 3],
    ['2', 2],
    [' C ', 2],
    [4, 3],
    [5, null],
    [-1, null],
    [1.5, null],
    ['E', null],
    [null, null],
  ])('answer %j of A-D is option %j', (answer, index) => {
    expect(quiz_answer(answer, ['A', 'B', 'C', 'D'])).toBe(index);
  });

  it('keeps only usable highlights, patterns and questions', () => {
    expect(
      read_recap({
        summary: ' 勇者は宿屋に行った。 ',
        summaryTr: 7,
        highlights: [
          { t: '宿屋', g: 'inn', r: 'やどや' },
          { t: '宿屋', g: 'again' },
          { t: 'かな', g: 'kana', r: 'かな' },
          { t: '', g: 'x' },
        ],
        grammar: [{ pattern: 'てから' }, { pattern: ' ', explain: 'x' }],
        quiz: [
          { q: 'Where?', options: ['inn', 'castle'], answer: 'castle' },
          { q: 'One option', options: ['inn'], answer: 0 },
          { q: 'Blank option', options: ['inn', ' '], answer: 0 },
          { q: 'Out of range', options: ['a', 'b'], answer: 7 },
        ],
      }),
    ).toEqual({
      summary: '勇者は宿屋に行った。',
      summaryTr: '',
      highlights: [
        { t: '宿屋', g: 'inn', r: 'やどや' },
        { t: 'かな', g: 'kana' },
      ],
      grammar: [{ pattern: 'てから', explain: '' }],
      quiz: [{ q: 'Where?', options: ['inn', 'castle'], answer: 1 }],
    });
  });

  it('names an untitled recap after the game, else the day', () => {
    expect(recap_title({ title: '  ' }, 'Dragon Tale')).toBe('A day in Dragon Tale');
    expect(recap_title({}, null)).toBe("Today's adventure");
    expect(recap_title({ title: ' The Inn ' }, null)).toBe('The Inn');
  });

  it('finds the game most moments came from, never from pictures', () => {
    expect(
      recap_source([
        moment('', { source: 'Quest B' }),
        moment('', { source: ' Quest A ' }),
        moment('', { source: 'Quest A' }),
        moment('', { source: 'Quest B' }),
        moment('', { source: 'Talvenix' }),
        moment('', { source: 'Talvenix' }),
        moment('', { source: 'Talvenix' }),
      ]),
    ).toBe('Quest B');
    expect(recap_source([moment('', { kind: 'image', source: 'Game' }), moment('', { source: 'Image' })])).toBeNull();
  });
});

describe('writing today\u2019s recap', () => {
  async function capture(id: string, text: string, at: number) {
    await db_execute(
      "INSERT INTO captures (id, lang, source, kind, text, created_at) VALUES ($1, 'ja', 'Dragon Tale', 'screen', $2, $3)",
      [id, text, at],
    );
  }

  it('writes a second chapter from the new moments only, with the words saved since the first', async () => {
    learner({ targetLang: 'ja', nativeLang: 'en' });
    vi.useFakeTimers({ toFake: ['Date'] });
    const noon = new Date();
    noon.setHours(12, 0, 0, 0);
    vi.setSystemTime(noon);
    const at = noon.getTime();
    await capture('c1', '宿屋へようこそ！', at - 3_600_000);
    await add_word({ lang: 'ja', term: '宿屋', meaning: 'inn', gameDeck: false });
    vi.setSystemTime(at + 60_000);
    await insert_journal_entry({
      day: day_key(),
      lang: 'ja',
      source: 'Dragon Tale',
      title: 'Chapter one',
      body: read_recap({ summary: 'x' }),
      captureIds: ['c1'],
    });
    vi.setSystemTime(at + 120_000);
    await capture('c2', 'この先は危険だ。', at + 100_000);
    await add_word({ lang: 'ja', term: '危険', meaning: 'danger', gameDeck: false });
    vi.setSystemTime(at + 180_000);

    const sent = model_answers(lib, { title: 'Chapter two', summary: '危険な道。', quiz: [] });
    expect(await write_todays_recap('ja')).toBe('started');
    await vi.waitFor(() => expect(RecapRunner.getState().phase).toBe('saved'));
    const prompt = (sent[0].messages as { content: string }[])[1].content;
    expect(prompt).toContain('<<<\nこの先は危険だ。\n>>>');
    expect(prompt).toContain('while playing Dragon Tale');
    expect(prompt).toContain('Words they saved: 危険 (danger).');
    const [latest] = await list_journal_entries('ja');
    expect(latest).toMatchObject({ title: 'Chapter two', captureIds: ['c2'], day: day_key() });
  });

  it('answers "empty" without moments today, and writes from all of them when every one was used', async () => {
    learner({ targetLang: 'ja', nativeLang: 'en' });
    expect(await write_todays_recap('ja')).toBe('empty');
    const now = Date.now();
    await capture('c1', 'one', now - 2000);
    await capture('c2', 'two', now - 1000);
    await insert_journal_entry({
      day: day_key(),
      lang: 'ja',
      source: null,
      title: 't',
      body: read_recap({ summary: 'x' }),
      captureIds: ['c1', 'c2'],
    });
    model_answers(lib, { summary: 'Again.' });
    await write_todays_recap('ja');
    await vi.waitFor(() => expect(RecapRunner.getState().phase).toBe('saved'));
    expect((await list_journal_entries('ja'))[0].captureIds).toEqual(['c1', 'c2']);
  });

  it('fails an empty story without storing it', async () => {
    learner({ targetLang: 'ja', nativeLang: 'en' });
    await capture('c1', 'one line', Date.now());
    model_answers(lib, { title: 'Nothing', summary: ' ' });
    await write_todays_recap('ja');
    await vi.waitFor(() =>
      expect(RecapRunner.getState()).toMatchObject({
        phase: 'error',
        error: 'The recap came back empty. Give it another try.',
      }),
    );
    expect(await list_journal_entries('ja')).toEqual([]);
  });
});

it('reads every quiz record at once, an unreadable one as none', async () => {
  await kv_set('journal.quiz.e1', { done: true, score: 2, best: 3, total: 3, at: 1 });
  await kv_set('journal.other', { done: true });
  await db_execute("INSERT INTO kv (key, value) VALUES ('journal.quiz.e2', 'not json')");
  const records = await read_quiz_records();
  expect([...records]).toEqual([['e1', { done: true, score: 2, best: 3, total: 3, at: 1 }]]);
});
