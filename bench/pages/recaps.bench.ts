// Run by hand: `npx vitest bench recaps` in web/. The text a recap is written from,
// gathered from 300 moments of game dialogue with a shared menu line, and the grammar filter over 2,000 points.
import { bench, describe } from 'vitest';
import type { GrammarPoint } from '../../web/src/engine/grammar';
import { filter_points } from '../../web/src/pages/main/grammar/rules';
import { gather_recap_text } from '../../web/src/pages/main/journal/recaps';

const moments = Array.from({ length: 300 }, (_, i) => ({
  text: `HP 120/120  MP 40/40\nSave  Load  Quit\n${Array.from({ length: 6 }, (_, j) => `村人${i}の台詞${j}：北の森には古い遺跡があるという。気をつけて行くのじゃぞ。`).join('\n')}`,
}));

const points: GrammarPoint[] = Array.from({ length: 2000 }, (_, i) => ({
  id: `g${i}`,
  lang: 'ja',
  key: `k${i}`,
  pattern: `〜パターン${i}`,
  name: `Pattern ${i}`,
  explanation: null,
  level: ['N5', 'N4', 'N3', 'N2', 'N1'][i % 5],
  examples: Array.from({ length: 3 }, (_, j) => ({
    text: `例文${i}-${j}を食べてから行く。`,
    translation: `Example ${i}-${j}`,
    source: 'Dragon Tale',
  })),
  seen: 1,
  status: ['new', 'learning', 'known'][i % 3],
  createdAt: i,
  updatedAt: i,
}));

describe('journal and grammar', () => {
  bench('gather_recap_text over 300 moments', () => {
    gather_recap_text(moments);
  });
  bench('grammar search over 2,000 points', () => {
    filter_points(points, { status: 'all', level: 'all', query: 'example 1999-2' });
  });
});
