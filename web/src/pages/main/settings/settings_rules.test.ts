import { describe, expect, it } from 'vitest';
import { MODEL_CHOICES, display_choices, models_with, monitor_setting, usage_line } from './choices';
import { read_shortcut } from './shortcut';
import type { MonitorInfo } from '../../../bridge/native_types';

const press = (code: string, key: string, mods: { ctrl?: boolean; alt?: boolean; shift?: boolean } = {}) => ({
  code,
  key,
  ctrlKey: !!mods.ctrl,
  altKey: !!mods.alt,
  shiftKey: !!mods.shift,
});

describe('recording a shortcut', () => {
  it.each([
    [
      'Control+Shift+L',
      press('KeyL', 'L', { ctrl: true, shift: true }),
      { kind: 'combo', combo: 'CommandOrControl+Shift+L' },
    ],
    [
      'Control+Alt+1',
      press('Digit1', '1', { ctrl: true, alt: true }),
      { kind: 'combo', combo: 'CommandOrControl+Alt+1' },
    ],
    [
      'Control+Shift+ArrowUp',
      press('ArrowUp', 'ArrowUp', { ctrl: true, shift: true }),
      { kind: 'combo', combo: 'CommandOrControl+Shift+Up' },
    ],
    ['Shift+Space', press('Space', ' ', { shift: true }), { kind: 'combo', combo: 'Shift+Space' }],
    // The physical key counts, not the character a layout or Shift makes of it.
    [
      'Alt+Shift+1 giving "!"',
      press('Digit1', '!', { alt: true, shift: true }),
      { kind: 'combo', combo: 'Alt+Shift+1' },
    ],
    ['Control+F5 kept as its code', press('F5', 'F5', { ctrl: true }), { kind: 'combo', combo: 'CommandOrControl+F5' }],
    ['L alone', press('KeyL', 'l'), { kind: 'no_modifier' }],
    ['Escape', press('Escape', 'Escape', { ctrl: true }), { kind: 'cancel' }],
    ['Control alone', press('ControlLeft', 'Control', { ctrl: true }), { kind: 'ignore' }],
    ['Shift alone', press('ShiftRight', 'Shift', { shift: true }), { kind: 'ignore' }],
    ['AltGr alone', press('AltRight', 'AltGraph'), { kind: 'ignore' }],
  ])('%s', (_name, event, expected) => {
    expect(read_shortcut(event)).toEqual(expected);
  });
});

describe('model choices', () => {
  it('the default stores an empty text for that tier and keeps the others', () => {
    const chosen = {
      fast: 'tensorx:z-ai/glm-5.3-flash',
      smart: 'tensorx:moonshotai/kimi-k3',
      vision: 'cortecs:mistral-small-2603',
    };
    expect(models_with(chosen, 'fast', '')).toEqual({ ...chosen, fast: '' });
    expect(models_with({}, 'smart', 'tensorx:z-ai/glm-5.3')).toEqual({ smart: 'tensorx:z-ai/glm-5.3' });
  });

  it('each tier offers its default first, as an empty value, and no value twice', () => {
    for (const [tier, label] of [
      ['fast', 'Default · Qwen 3.8 Flash'],
      ['smart', 'Default · DeepSeek V4.1 Flash'],
      ['vision', 'Default · Qwen 3.8 Flash'],
    ] as const) {
      expect(MODEL_CHOICES[tier][0]).toEqual({ value: '', label });
      const values = MODEL_CHOICES[tier].map((c) => c.value);
      expect(new Set(values).size).toBe(values.length);
    }
  });
});

describe('the display select', () => {
  const monitor = (id: number, name: string, width: number, height: number) =>
    ({ id, name, width, height, x: 0, y: 0, scale: 1, logical: null }) as MonitorInfo;

  it('lists the display under the mouse, then each display with its rounded size', () => {
    expect(display_choices([monitor(3, 'DP-1', 2560, 1440), monitor(7, '', 1919.6, 1080.4)])).toEqual([
      { value: 0, label: 'Display under the mouse' },
      { value: 3, label: 'DP-1 (2560×1440)' },
      { value: 7, label: 'Display 7 (1920×1080)' },
    ]);
    expect(display_choices([])).toEqual([{ value: 0, label: 'Display under the mouse' }]);
  });

  it('stores null for the display under the mouse, the id otherwise', () => {
    expect(monitor_setting(0)).toBeNull();
    expect(monitor_setting(3)).toBe(3);
  });
});

it('a usage line rounds tokens to thousands and the average time to milliseconds', () => {
  expect(
    usage_line({ model: 'qwen', provider: 'tensorx', calls: 12, prompt: 1400, completion: 2200, avg_ms: 812.6 }),
  ).toEqual({
    model: 'qwen',
    calls: '12 calls',
    tokens: '4k tokens',
    ms: '813 ms',
  });
});
