import { describe, expect, it } from 'vitest';
import { boundary_for, mark_terms, type Boundary } from './mark_terms';

/** The marked pieces as "[text]" inside the plain text, to read a case at a glance. */
const marked = (text: string, needles: string[], boundary: Boundary) =>
  mark_terms(text, needles, { boundary })
    .map((p) => (p.mark === undefined ? p.text : `[${p.text}]`))
    .join('');

describe('marking terms in a text', () => {
  it.each([
    // a short needle only as a whole word
    ['The cat sat on a catalogue.', ['cat'], 'word', 'The [cat] sat on a catalogue.'],
    ['Concatenate the cat', ['cat'], 'word', 'Concatenate the [cat]'],
    // a longer one takes the rest of the word (inflected endings)
    ['She was running and runs.', ['runn'], 'word', 'She was [running] and runs.'],
    ['Die Schwerter glänzen.', ['Schwert'], 'word', 'Die [Schwerter] glänzen.'],
    // case-insensitive, and longest first: no overlap with a shorter needle
    ['Buenos días, BUENOS amigos', ['buenos', 'buenos días'], 'word', '[Buenos días], [BUENOS] amigos'],
    // Korean: stems always take their endings
    ['나는 학교에 갔다', ['학교'], 'stem', '나는 [학교에] 갔다'],
    // Japanese: no word boundaries at all
    ['宿屋へようこそ！宿屋は安い。', ['宿屋', 'ようこそ'], 'none', '[宿屋]へ[ようこそ]！[宿屋]は安い。'],
    ['', ['x'], 'word', ''],
  ] as const)('%j with %j (%s)', (text, needles, boundary, expected) => {
    expect(marked(text, [...needles], boundary)).toBe(expected);
  });

  it('tells which needle matched, skips blank needles and stops at the mark limit', () => {
    expect(mark_terms('a b', ['  ', 'b'], { boundary: 'word' })).toEqual([{ text: 'a ' }, { text: 'b', mark: 1 }]);
    const many = mark_terms('ab '.repeat(100), ['ab'], { boundary: 'word', max: 60 });
    expect(many.filter((p) => p.mark !== undefined)).toHaveLength(60);
    expect(many.map((p) => p.text).join('')).toBe('ab '.repeat(100));
  });

  it('searches with case when lower-casing would change the text length', () => {
    // "İ" lower-cases to two code units: the text is searched as written
    expect(marked('İstanbul istanbul', ['istanbul'], 'word')).toBe('İstanbul [istanbul]');
  });

  it.each([
    ['ja', 'none'],
    ['zh-Hant', 'none'],
    ['ko', 'stem'],
    ['es', 'word'],
  ])('%s marks with the %s rule', (lang, rule) => {
    expect(boundary_for(lang)).toBe(rule);
  });
});
