// @vitest-environment happy-dom
import { describe, expect, it, vi } from 'vitest';
import { listen_timeout_ms } from './learning';
import { apply_theme } from './theme';

describe('listen button', () => {
  it('gives up its active look after at most 12 s, sooner for short texts', () => {
    expect(listen_timeout_ms('x'.repeat(200))).toBe(12_000);
    expect(listen_timeout_ms('猫')).toBe(1_320);
    // counted in characters, so a surrogate pair is one
    expect(listen_timeout_ms('𠮷')).toBe(1_320);
  });
});

describe('apply_theme', () => {
  it.each([
    ['dark', false, true],
    ['light', true, false],
    ['system', true, true],
    ['system', false, false],
  ])('%s with the system preferring dark: %s gives dark %s', (theme, system_dark, dark) => {
    vi.stubGlobal('matchMedia', (query: string) => ({ matches: system_dark && query.includes('dark') }));
    window.matchMedia = globalThis.matchMedia;
    apply_theme(theme);
    expect(document.documentElement.classList.contains('dark')).toBe(dark);
    vi.unstubAllGlobals();
  });
});
