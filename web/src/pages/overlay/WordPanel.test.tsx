// @vitest-environment happy-dom
import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';
import type { WordAnalysis } from '../../ai/lens_tasks';
import { WordPanel, type WordPanelProps } from './WordPanel';
import { use_react_root } from '../../testing/react_root';

vi.mock('../../ai/speech', () => ({ speak: vi.fn(), stop_speaking: vi.fn() }));

const view = use_react_root();

function draw(props: Partial<WordPanelProps> & Pick<WordPanelProps, 'word' | 'lang'>): HTMLElement {
  view.render(<WordPanel {...props} />);
  return view.host;
}

const tabs = (el: HTMLElement) => [...el.querySelectorAll('[role="tab"]')].map((t) => t.textContent);

describe('the word panel', () => {
  const table = {
    title: 'Conjugation',
    rows: [
      ['plain', '開ける'],
      ['past', '開けた'],
    ] as [string, string][],
  };
  const chars = [{ c: '開', m: 'open' }];
  const cases: [string, string, Partial<WordAnalysis>, string[]][] = [
    [
      'no table and no characters: the three fixed tabs',
      'ja',
      { gloss: 'to open' },
      ['Meaning', 'Grammar', 'Examples'],
    ],
    ['a table adds Forms', 'ja', { table }, ['Meaning', 'Grammar', 'Forms', 'Examples']],
    ['an empty table adds nothing', 'ja', { table: { title: 'x', rows: [] } }, ['Meaning', 'Grammar', 'Examples']],
    ['characters read "Kanji" in Japanese', 'ja', { chars }, ['Meaning', 'Grammar', 'Examples', 'Kanji']],
    ['and in Chinese', 'zh-Hans', { chars }, ['Meaning', 'Grammar', 'Examples', 'Kanji']],
    ['"Characters" in other languages', 'ko', { chars }, ['Meaning', 'Grammar', 'Examples', 'Characters']],
  ];
  it.each(cases)('%s', (_name, lang, analysis, expected) => {
    expect(tabs(draw({ word: '開けた', lang, analysis }))).toEqual(expected);
  });

  it('takes the reading, gloss and part of speech from the token until the analysis has them', () => {
    const el = draw({
      word: '開けた',
      lang: 'ja',
      token: { t: '開けた', r: 'あけた', g: 'opened', p: 'verb', l: '開ける' },
      loading: true,
    });
    expect(el.querySelector('rt')?.textContent).toBe('あけた');
    expect(el.textContent).toContain('opened');
    expect(el.textContent).toContain('verb');
    expect(el.textContent).toContain('· from 開ける');
  });

  it('a saved word shows the saved mark instead of Save; a failure shows Retry', () => {
    const retry = vi.fn();
    const el = draw({
      word: 'door',
      lang: 'en',
      saved: true,
      status: 'learning',
      onSave: vi.fn(),
      onStatus: vi.fn(),
      error: 'busy',
      onRetry: retry,
    });
    expect(el.textContent).toContain('Saved');
    expect([...el.querySelectorAll('button')].some((b) => b.textContent === 'Save')).toBe(false);
    expect(el.querySelector('[role="alert"]')?.textContent).toContain('busy');
    act(() => [...el.querySelectorAll('button')].find((b) => b.textContent === 'Retry')!.click());
    expect(retry).toHaveBeenCalledTimes(1);
  });

  it('the status buttons read Study until the word is saved as learning', () => {
    const labels = (el: HTMLElement) =>
      [...el.querySelectorAll('footer button[aria-pressed]')].map((b) => b.textContent);
    expect(labels(draw({ word: 'door', lang: 'en', onStatus: vi.fn() }))).toEqual(['Study', 'Known', 'Ignored']);
    view.render(null);
    expect(labels(draw({ word: 'door', lang: 'en', saved: true, status: 'learning', onStatus: vi.fn() }))).toEqual([
      'Learning',
      'Known',
      'Ignored',
    ]);
  });
});
