import { describe, expect, it } from 'vitest';
import type { LensSession } from '../bridge/native_types';
import { save_item } from './items';
import {
  ai_usage_summary,
  clean_old_captures,
  get_capture,
  list_captures,
  log_ai_usage,
  log_encounter,
  read_ocr,
  save_capture,
} from './moments';
import { line, ocr_of, session_of } from '../pages/overlay/testing';
import { use_test_library } from './testing';

const lib = use_test_library();

function session(id: string, text: string | null, app = 'Star Quest'): LensSession {
  return session_of(id, 'en', text === null ? null : ocr_of([line(text, [0, 0, 1, 1], false)]), { app });
}

describe('moments', () => {
  it('keeps the bookmark unless a flag is given, and an analysis unless a new one is', async () => {
    await save_capture(session('m', 'Hello'), { blocks: { 0: 'x' } });
    expect((await get_capture('m'))?.bookmarked).toBe(false);
    await save_capture(session('m', 'Hello'), null, true);
    await save_capture(session('m', null));
    const m = await get_capture('m');
    expect(m).toMatchObject({
      bookmarked: true,
      ocr: null,
      text: '',
      analysis: { blocks: { 0: 'x' } },
      source: 'Star Quest',
    });
    await save_capture(session('m', 'Hi'), null, false);
    expect((await get_capture('m'))?.bookmarked).toBe(false);
  });

  it('reads a stored moment whose text reading has another shape as a picture without words', async () => {
    await save_capture(session('good', 'Hello'));
    const insert = (id: string, ocr: string) =>
      lib.service.db.run(
        `INSERT INTO captures (id, lang, kind, ocr, text, created_at) VALUES (?, 'en', 'screen', ?, 'x', 1)`,
        [id, ocr],
      );
    insert('object', '{}');
    insert('array', '[1,2]');
    insert('not json', '{"lines": [');
    const read = Object.fromEntries((await list_captures()).map((m) => [m.id, m.ocr]));
    expect(read).toMatchObject({ object: null, array: null, 'not json': null });
    expect(read.good?.lines.map((l) => l.text)).toEqual(['Hello']);
  });

  it.each([
    ['a line without character boxes keeps its words', { text: 'a', bbox: [1, 2, 3, 4] }, 1, []],
    ['character boxes of another shape are dropped', { text: 'a', bbox: [1, 2, 3, 4], chars: [1, 2] }, 1, []],
    ['a line without a box is left out', { text: 'a', chars: [] }, 0, null],
    ['a line without text is left out', { bbox: [1, 2, 3, 4] }, 0, null],
    ['a line that is not an object is left out', 7, 0, null],
  ])('reading lines: %s', (_name, raw, count, chars) => {
    const ocr = read_ocr({ width: 10, height: 10, lines: [raw], elapsedMs: 1, engine: 'x' });
    expect(ocr?.lines).toHaveLength(count);
    if (chars) expect(ocr?.lines[0]).toMatchObject({ text: 'a', conf: 0, bbox: [1, 2, 3, 4], chars });
  });

  it('searches text and source ignoring case in any script; a blank search does not narrow', async () => {
    await save_capture(session('a', 'The Dragon sleeps'));
    await save_capture(session('b', 'nothing', 'dragon hunter'));
    await save_capture(session('c', 'other'));
    await save_capture(session('d', 'ÄRGER im Dorf', 'Меч и магия'));
    expect((await list_captures({ search: 'dragon' })).map((m) => m.id).sort()).toEqual(['a', 'b']);
    for (const search of ['ärger', 'Ärger', 'меч', 'МЕЧ И']) {
      expect(
        (await list_captures({ search })).map((m) => m.id),
        search,
      ).toEqual(['d']);
    }
    expect(await list_captures({ search: '   ' })).toHaveLength(4);
  });

  it('searches for % and _ as themselves', async () => {
    await save_capture(session('pct', 'HP 100%'));
    await save_capture(session('und', 'save_slot_1'));
    await save_capture(session('plain', 'save slot 1', 'Quest_Runner'));
    const ids = async (search: string) => (await list_captures({ search })).map((m) => m.id).sort();
    expect(await ids('%')).toEqual(['pct']);
    expect(await ids('SAVE_')).toEqual(['und']);
    expect(await ids('t_r')).toEqual(['plain']);
  });

  it('clean-up keeps the newest unprotected captures and never bookmarked or used ones', async () => {
    for (let i = 0; i < 300; i++) {
      lib.service.db.run(
        "INSERT INTO captures (id, lang, image_path, bookmarked, created_at) VALUES (?, 'en', ?, ?, ?)",
        [`c${i}`, `/p/${i}.jpg`, i % 15 === 0 ? 1 : 0, i],
      );
    }
    // 20 bookmarked (every 15th); 10 more used by items
    const used = Array.from({ length: 10 }, (_, k) => `c${k * 15 + 1}`);
    for (const id of used) await save_item({ lang: 'en', term: id, captureId: id });
    const deleted = await clean_old_captures(250);
    expect(deleted).toBe(20);
    const gone = lib.rows<{ n: number }>('SELECT COUNT(*) AS n FROM captures')[0].n;
    expect(gone).toBe(280);
    const files = lib.native('delete_files') as { paths: string[] }[];
    expect(files[0].paths).toHaveLength(20);
    expect(files[0].paths).not.toContain('/p/1.jpg');
    expect(await clean_old_captures(250)).toBe(0);
  });

  it('logs encounters and AI usage; the summary covers the last days only', async () => {
    await log_encounter('item', 'mc', false);
    expect(lib.rows('SELECT correct, answer FROM encounters')).toEqual([{ correct: 0, answer: null }]);
    await log_ai_usage({ provider: 'p1', model: 'm', ms: 100, promptTokens: 3 });
    await log_ai_usage({ provider: 'p2', model: 'm', ms: 300 });
    lib.service.db.run(
      "INSERT INTO ai_usage (day, provider, model, prompt_tokens, completion_tokens, ms, created_at) VALUES ('x', 'p1', 'm', 1, 1, 1, ?)",
      [Date.now() - 31 * 86_400_000],
    );
    const summary = await ai_usage_summary(30);
    expect(summary.map((r) => [r.provider, r.calls])).toEqual(
      expect.arrayContaining([
        ['p1', 1],
        ['p2', 1],
      ]),
    );
    expect(summary).toHaveLength(2);
  });
});
