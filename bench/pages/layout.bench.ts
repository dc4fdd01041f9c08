// Run by hand: `npx vitest bench layout` in web/. A busy screen: 60 lines, 1,500 characters.
import { bench, describe } from 'vitest';
import type { WordToken } from '../../web/src/ai/client';
import { build_lens_layout } from '../../web/src/pages/overlay/layout';
import { line, ocr_of } from '../../web/src/pages/overlay/testing';

const EN = 'The knight rode far away. ';
const JA = '勇者は遠くの城へ向かった。';

function screen(phrase: string, lines = 60, chars = 25) {
  const text = (i: number) =>
    Array.from(phrase.repeat(4))
      .slice(i % 5, (i % 5) + chars)
      .join('');
  // ten blocks of six lines each
  return ocr_of(
    Array.from({ length: lines }, (_, i) =>
      line(text(i), [0.05, 0.02 + Math.floor(i / 6) * 0.1 + (i % 6) * 0.012, 0.35, 0.011]),
    ),
  );
}

const en = screen(EN);
const ja = screen(JA);
const ja_tokens: Record<number, WordToken[]> = {};
for (let b = 0; b < 10; b++)
  ja_tokens[b] = ['勇者', 'は', '遠く', 'の', '城', 'へ', '向かった'].flatMap((t) => Array(4).fill({ t }));

describe('laying out a busy screen', () => {
  // a fresh OCR result each time defeats the memo: every call lays out anew
  bench('English, segmenter words', () => void build_lens_layout({ ...en }, 'en', {}, {}));
  bench('Japanese, segmenter words', () => void build_lens_layout({ ...ja }, 'ja', {}, {}));
  bench('Japanese, AI tokens in every block', () => void build_lens_layout({ ...ja }, 'ja', ja_tokens, {}));
  // a streamed gloss: new tokens for the first block only, the other blocks kept
  bench(
    'Japanese, new tokens for one block',
    () => void build_lens_layout(ja, 'ja', { ...ja_tokens, 0: [...ja_tokens[0]] }, {}),
  );
});
