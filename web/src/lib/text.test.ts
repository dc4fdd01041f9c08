import { describe, expect, it } from 'vitest';
import { case_fold } from './text';

// The pages compare with this fold what the library's SQL `casefold()` finds: both must meet the same.
describe('case folding', () => {
  it.each([
    ['German sharp s, capital and small', 'STRAẞE', 'Straße', 'strasse'],
    ['umlaut', 'ÄRGER', 'ärger', 'ärger'],
    ['Cyrillic', 'МЕЧ', 'меч', 'меч'],
    ['final sigma', 'ΘΆΛΑΣΣΑΣ', 'θάλασσας', 'θάλασσασ'],
    ['ASCII', 'Hello', 'HELLO', 'hello'],
    ['no case at all', '言葉', '言葉', '言葉'],
  ])('%s', (_name, a, b, folded) => {
    expect([case_fold(a), case_fold(b)]).toEqual([folded, folded]);
  });
});
