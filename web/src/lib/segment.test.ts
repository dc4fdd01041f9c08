// Goldens as Node's ICU segmenter cuts text; other engines may cut words differently.
import { describe, expect, it } from 'vitest';
import { segment_sentences, segment_words } from './segment';

it('cuts sentences and words for the lessons too, the whole text when the segmenter finds nothing', () => {
  expect(segment_sentences('  Ready?  Go!  ', 'en')).toEqual([
    { index: 0, text: 'Ready?', start: 0, end: 10 },
    { index: 1, text: 'Go!', start: 10, end: 15 },
  ]);
  expect(segment_sentences('   ', 'en')).toEqual([]);
  expect(segment_words("It's 42 km", 'en').map((s) => [s.text, s.isWord])).toEqual([
    ["It's", true],
    [' ', false],
    ['42', false],
    [' ', false],
    ['km', true],
  ]);
});

describe('without the browser segmenter', () => {
  it('cuts runs of word characters and runs of the rest, in code points', () => {
    const segmenter = Intl.Segmenter;
    // a language no other test asked for, so no cached segmenter answers
    Object.defineProperty(Intl, 'Segmenter', { value: undefined, configurable: true, writable: true });
    try {
      expect(segment_words("l'été, 𝒜-b 42!", 'qaa').map((s) => [s.text, s.start, s.end, s.isWord])).toEqual([
        ["l'été", 0, 5, true],
        [', ', 5, 7, false],
        ['𝒜-b', 7, 10, true],
        [' ', 10, 11, false],
        ['42', 11, 13, false],
        ['!', 13, 14, false],
      ]);
      expect(segment_sentences(' One. Two. ', 'qaa')).toEqual([{ index: 0, text: 'One. Two.', start: 0, end: 11 }]);
    } finally {
      Object.defineProperty(Intl, 'Segmenter', { value: segmenter, configurable: true, writable: true });
    }
  });
});
