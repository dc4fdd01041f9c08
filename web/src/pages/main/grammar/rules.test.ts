import { describe, expect, it } from 'vitest';
import type { GrammarPoint } from '../../../engine/grammar';
import { count_points, filter_points, level_families, pattern_needles, plain_explanation, WEEK_MS } from './rules';

const point = (patch: Partial<GrammarPoint>): GrammarPoint => ({
  id: patch.pattern ?? 'p',
  lang: 'ja',
  key: 'k',
  pattern: 'p',
  name: null,
  explanation: null,
  level: null,
  examples: [],
  seen: 1,
  status: 'new',
  createdAt: 0,
  updatedAt: 0,
  ...patch,
});

describe('level families', () => {
  it.each([
    ['A1', 'a'],
    ['a2', 'a'],
    ['A2–B1', 'ab'],
    ['B2', 'b'],
    ['C1+', 'c'],
    ['A 1', 'a'],
    ['CA1', ''],
    ['A12', ''],
    ['N5', 'a'],
    ['JLPT N3', 'b'],
    ['N1', 'c'],
    ['Ｎ３', 'b'],
    ['HSK 2', 'a'],
    ['HSK level 4', 'b'],
    ['hsk6', 'c'],
    ['TOPIK II 3', 'b'],
    ['TOPIK I level 1', 'a'],
    ['TOPIK 6', 'c'],
    ['Beginner', 'a'],
    ['Upper-intermediate', 'b'],
    ['Near-native', 'c'],
    ['Proficiency', 'c'],
    ['Intermediate B2', 'b'],
    ['', ''],
    ['whatever', ''],
  ])('%j is in %j', (level, families) => {
    expect([...level_families(level)].sort().join('')).toBe(families);
  });
});

describe('filtering and counting', () => {
  const points = [
    point({
      pattern: '〜てから',
      level: 'N3',
      status: 'learning',
      examples: [{ text: '食べてから行く', translation: 'After eating', source: 'Dragon Tale' }],
    }),
    point({ pattern: 'ser + adjective', name: 'Lasting traits', level: 'A1', status: 'known' }),
    point({ pattern: 'no level', status: 'new', createdAt: 10 * WEEK_MS }),
  ];

  it.each([
    [{ status: 'all', level: 'b', query: '' }, ['〜てから']],
    [{ status: 'all', level: 'a', query: '' }, ['ser + adjective']],
    [{ status: 'known', level: 'all', query: '' }, ['ser + adjective']],
    [{ status: 'all', level: 'all', query: ' DRAGON ' }, ['〜てから']],
    [{ status: 'all', level: 'all', query: 'after eating' }, ['〜てから']],
    [{ status: 'all', level: 'all', query: 'ｔｒａｉｔｓ' }, ['ser + adjective']],
    [{ status: 'learning', level: 'a', query: '' }, []],
  ] as const)('%j shows %j', (filters, patterns) => {
    expect(filter_points(points, filters).map((p) => p.pattern)).toEqual(patterns);
  });

  it('counts statuses and the points first met within the week', () => {
    expect(count_points(points, 10 * WEEK_MS + 1000)).toEqual({ total: 3, new: 1, learning: 1, known: 1, thisWeek: 1 });
  });
});

describe('the words of a pattern', () => {
  it.each([
    ['〜てから', ['てから']],
    ['V + てから', ['てから']],
    ['Vてから', ['てから']],
    ['ser + adjective', ['ser', 'adjective']],
    ['(noun) の (noun)', []],
    ['～ば～ほど', ['ほど']],
    ['tener que + infinitive', ['tener', 'que']],
    ['avoir... de / être en train de', ['avoir', 'de', 'être', 'en', 'train']],
    ['-(으)ㄹ 수 있다', ['있다']],
    ['ne ... pas', ['ne', 'pas']],
    ['A → B', []],
  ])('%j gives %j', (pattern, needles) => {
    expect(pattern_needles(pattern)).toEqual(needles);
  });
});

it('reads an explanation as plain text for a card', () => {
  expect(
    plain_explanation('## Use\n> **ser** is for [traits](https://x.y).\n\n- one\n1. two\n```\ncode\n```\n| a | b |'),
  ).toBe('Use ser is for traits. one two a b');
});
