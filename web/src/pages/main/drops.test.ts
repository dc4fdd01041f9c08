// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { drop_action, pastes_into_text } from './drops';

describe('drops', () => {
  it.each([
    [['/a/deck.apkg', '/a/shot.png'], { kind: 'image', path: '/a/shot.png' }],
    [['/a/SHOT.JPG'], { kind: 'image', path: '/a/SHOT.JPG' }],
    [['/a/x.tif', '/a/y.webp'], { kind: 'image', path: '/a/x.tif' }],
    [['/a/My Deck.apkg'], { kind: 'anki', route: '/decks?import=%2Fa%2FMy%20Deck.apkg' }],
    [['/a/DECK.APKG'], null],
    [['/a/notes.txt'], null],
    [[], null],
  ])('%j', (paths, action) => {
    expect(drop_action(paths)).toEqual(action);
  });
});

describe('paste targets', () => {
  it('lets inputs, text areas and editable elements paste normally', () => {
    document.body.innerHTML =
      '<input id="i"><textarea id="t"></textarea><div contenteditable="true"><b id="e">x</b></div><p id="p"></p>';
    for (const id of ['i', 't', 'e']) expect(pastes_into_text(document.getElementById(id))).toBe(true);
    expect(pastes_into_text(document.getElementById('p'))).toBe(false);
    expect(pastes_into_text(null)).toBe(false);
  });
});
