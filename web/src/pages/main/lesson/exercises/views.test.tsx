// @vitest-environment happy-dom
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { install_speech } from '../../../../ai/fake_speech';
import type { LessonExercise } from '../../../../engine/exercises';
import { test_item } from '../../../../engine/test_items';
import { PAGE_DEFAULTS, SettingsMirror } from '../../../../stores/settings';
import { seeded_source, set_random_source } from '../../../../lib/random';
import { BuildExercise } from './BuildExercise';
import { MatchExercise } from './MatchExercise';
import type { ViewProps, ViewReport } from './parts';
import { WriteExercise } from './WriteExercise';
import { LESSON_TIMES } from '../timing';
import { use_react_root } from '../../../../testing/react_root';

let reports: ViewReport[];
const theme = { from: '#000', to: '#fff' };
const words = ['perro', 'gato', 'pato', 'oso', 'lobo'].map((t) => test_item(t, { lang: 'es', meaning: `the ${t}` }));

function mount(node: React.ReactNode) {
  view.render(node);
}
// Each view takes its own kind of exercise; the fixtures below are built for the view they are given to.
const props = (exercise: LessonExercise, extra: { locked?: boolean; paused?: boolean } = {}) =>
  ({
    exercise,
    locked: false,
    paused: false,
    theme,
    sentences: { status: 'failed' },
    report: (r: ViewReport) => void reports.push(r),
    ...extra,
  }) as ViewProps as ViewProps<never>;
const key = (k: string, init: KeyboardEventInit = {}) =>
  act(
    () => void window.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true, ...init })),
  );
const buttons = (name: string) =>
  [...view.host.querySelectorAll('button')].filter((b) => b.textContent?.includes(name));

beforeEach(() => {
  install_speech(window, []);
  set_random_source(seeded_source(4));
  reports = [];
});

afterEach(() => {
  SettingsMirror.setState({ s: PAGE_DEFAULTS });
  set_random_source(Math.random);
  vi.useRealTimers();
  vi.unstubAllGlobals();
});
// After the clean-up, so that the views are gone before their settings go back.
const view = use_react_root();

describe('the matching screen', () => {
  const pairs = words.map((w) => ({ id: w.id, item: w, term: w.term, reading: null, meaning: w.meaning }));
  const match = { id: 'm', origin: 'm', kind: 'match', pairs } as LessonExercise;

  it('pairs by number keys and reports the end once, after the flash, with the slips', () => {
    vi.useFakeTimers();
    mount(<MatchExercise {...props(match)} />);
    const cells = [...view.host.querySelectorAll('.grid button')];
    const left = cells.slice(0, 5).map((b) => [b.querySelector('kbd')!.textContent, b.textContent!.slice(1)]);
    const right = cells.slice(5).map((b) => [b.querySelector('kbd')!.textContent, b.textContent!.slice(1)]);
    expect(left.map(([k]) => k)).toEqual(['1', '2', '3', '4', '5']);
    expect(right.map(([k]) => k)).toEqual(['6', '7', '8', '9', '0']);
    const partner = (term: string) => right.find(([, m]) => m === `the ${term}`)![0]!;
    const wrong = right.find(([, m]) => m !== `the ${left[0][1]}`)![0]!;

    key(left[0][0]!);
    key(wrong);
    expect(reports).toEqual([{ type: 'pair', item: words.find((w) => w.term === left[0][1])!.id, right: false }]);
    for (const [k, term] of left) {
      key(k!);
      key(partner(term!));
    }
    expect(reports.filter((r) => r.type === 'pair' && r.right)).toHaveLength(5);
    expect(reports.some((r) => r.type === 'match_end')).toBe(false);
    act(() => vi.advanceTimersByTime(LESSON_TIMES.matchFlash));
    key('1');
    act(() => vi.advanceTimersByTime(5_000));
    expect(reports.filter((r) => r.type === 'match_end')).toEqual([{ type: 'match_end', mistakes: 1 }]);
  });

  it('takes no keys while paused', () => {
    mount(<MatchExercise {...props(match, { paused: true })} />);
    key('1');
    expect(view.host.querySelector('[data-state="selected"]')).toBeNull();
  });
});

describe('the typing screen', () => {
  const write = { id: 'w', origin: 'w', kind: 'write', item: words[0], direction: 'toNative' } as LessonExercise;
  const input = () => view.host.querySelector('input')!;
  const type = (text: string) =>
    act(() => {
      const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
      set.call(input(), text);
      input().dispatchEvent(new Event('input', { bubbles: true }));
    });
  const enter = (init: KeyboardEventInit = {}) =>
    act(
      () =>
        void input().dispatchEvent(
          new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true, ...init }),
        ),
    );

  it('checks on Enter, but not while an input method is composing, and reports once', () => {
    mount(<WriteExercise {...props(write)} />);
    expect(input().getAttribute('lang')).toBe('en');
    expect(input().placeholder).toBe('Type in English…');
    expect(['autocomplete', 'spellcheck', 'autocorrect', 'autocapitalize'].map((a) => input().getAttribute(a))).toEqual(
      ['off', 'false', 'off', 'off'],
    );
    type('the perro');
    enter({ isComposing: true });
    expect(reports).toEqual([]);
    enter();
    enter();
    expect(reports).toEqual([{ type: 'answer', answer: { correct: true, given: 'the perro' } }]);
  });

  it('"I don\'t know" counts the typed text as wrong at once', () => {
    mount(<WriteExercise {...props(write)} />);
    type('  perr ');
    act(() => buttons("I don't know")[0].click());
    expect(reports).toEqual([{ type: 'answer', answer: { correct: false, given: 'perr' } }]);
  });

  it('offers kana for a Japanese word', () => {
    const ja = test_item('猫', { lang: 'ja', reading: 'ねこ', meaning: 'cat' });
    mount(
      <WriteExercise
        {...props({ id: 'j', origin: 'j', kind: 'write', item: ja, direction: 'toTarget' } as LessonExercise)}
      />,
    );
    expect(view.host.textContent).toContain('Write it in Japanese');
    expect(view.host.textContent).toContain('Kana is fine too.');
    expect(input().placeholder).toBe('Type in Japanese…');
  });
});

describe('the sentence-building screen', () => {
  const tiles = ['Veo', 'perro', 'aquí.'].map((text, i) => ({ id: `t${i}`, text }));
  const sentence = { term: 'perro', sentence: 'Veo perro aquí.', translation: 'I see the dog here.' };
  const build = (order: number[]) =>
    ({
      id: 'b',
      origin: 'b',
      kind: 'build',
      item: words[0],
      data: { sentence, tiles: order.map((i) => tiles[i]), answer: ['Veo', 'perro', 'aquí.'], joiner: ' ' },
    }) as LessonExercise;

  it.each([
    ['numbers in order', ['3', '1', '2', 'Enter'], { correct: true, given: 'Veo perro aquí.' }],
    ['a wrong order', ['1', '3', '2', 'Enter'], { correct: false, given: 'perro Veo aquí.' }],
    [
      'a tile taken back with Backspace',
      ['1', 'Backspace', '3', '1', '2', 'Enter'],
      { correct: true, given: 'Veo perro aquí.' },
    ],
    [
      'a tile taken back by its number',
      ['1', '1', '3', '1', '2', 'Enter'],
      { correct: true, given: 'Veo perro aquí.' },
    ],
  ])('%s', (_, keys, answer) => {
    mount(<BuildExercise {...props(build([1, 2, 0]))} />);
    for (const k of keys) key(k);
    expect(reports).toEqual([{ type: 'answer', answer }]);
  });

  it('keeps Check off and Enter inert until a tile is placed; "I don\'t know" with nothing placed is wrong', () => {
    mount(<BuildExercise {...props(build([1, 2, 0]))} />);
    expect(buttons('Check')[0].disabled).toBe(true);
    key('Enter');
    expect(reports).toEqual([]);
    act(() => buttons("I don't know")[0].click());
    expect(reports).toEqual([{ type: 'answer', answer: { correct: false, given: '' } }]);
  });
});
