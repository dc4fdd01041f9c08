// @vitest-environment happy-dom
import { act } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { fake_shell, settle, type FakeShell } from '../../bridge/fake_shell';
import { PAGE_DEFAULTS, SettingsMirror } from '../../stores/settings';
import { OverlayPage } from './OverlayPage';
import { lens_store } from './state';
import { line, ocr_of, session_of } from './testing';
import { LensWarmup } from './warmup';
import { use_react_root } from '../../testing/react_root';

vi.mock('../../engine/usage', () => ({ track_event: vi.fn() }));
vi.mock('./lookups', () => ({
  prefetch_glosses: vi.fn(() => Promise.resolve()),
  refresh_status: vi.fn(() => Promise.resolve()),
}));

function learning(lang: string) {
  SettingsMirror.setState({ s: { ...PAGE_DEFAULTS, targetLang: lang } });
}

function word_texts(): string[] {
  return [...view.host.querySelectorAll<HTMLElement>('[data-word]')].map((b) => b.dataset.text ?? '');
}

beforeEach(() => {
  window.__VORN__ = fake_shell('overlay');
  lens_store.getState().reset();
});
const view = use_react_root();

describe('the Lens warm-up', () => {
  it.each([
    ['ja', '日本語'],
    ['th', 'ไทย'],
    ['en', 'English'],
  ])('lays out a screenful of words in the learner’s language (%s)', (lang, name) => {
    learning(lang);
    view.render(<LensWarmup onDone={() => {}} />);
    // 60 lines of the language's own name, six times each; only the spaces between them are not words.
    expect(word_texts().join('')).toBe(name.repeat(360));
  });

  it('a Lens that opens meanwhile shows its own words only', async () => {
    learning('ja');
    view.render(<OverlayPage />);
    // The warm-up starts once the page listens.
    const shell = window.__VORN__ as FakeShell;
    await act(async () => {
      shell.subscriptions.forEach((s, i) => s.confirm(i + 1));
      await settle();
    });
    expect(word_texts().length).toBeGreaterThan(0);
    await act(async () =>
      lens_store.getState().open(session_of('cap-1', 'ja', ocr_of([line('宝箱', [0.1, 0.1, 0.2, 0.06])]))),
    );
    expect(word_texts()).toEqual(['宝箱']);
  });
});
