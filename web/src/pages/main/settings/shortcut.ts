// Turning one key press into a shortcut combination for the hotkey settings.
import { is_mac } from '../../../ui/keys';

export type ShortcutPress =
  { kind: 'cancel' } | { kind: 'ignore' } | { kind: 'no_modifier' } | { kind: 'combo'; combo: string };

/** The error for a key pressed alone, naming the modifiers as this platform's keyboards do. */
export const no_modifier_text = () =>
  is_mac() ? 'Use at least one modifier (⌘, ⌃, ⌥ or ⇧)' : 'Use at least one modifier (Ctrl, Alt or Shift)';

// AltGr held on its way to a combination is a modifier being pressed, not a key pressed alone.
const MODIFIER_KEYS = new Set(['Meta', 'Control', 'Shift', 'Alt', 'AltGraph']);

type Press = Pick<KeyboardEvent, 'key' | 'code' | 'ctrlKey' | 'altKey' | 'shiftKey'>;

/** The key's name from its physical code: KeyL → L, Digit1 → 1, Space, ArrowUp → Up, others as they are. */
export function key_of_code(code: string): string {
  if (/^Key[A-Z]$/.test(code)) return code.slice(3);
  if (/^Digit[0-9]$/.test(code)) return code.slice(5);
  if (code === 'Space') return 'Space';
  return code.startsWith('Arrow') ? code.slice(5) : code;
}

export function read_shortcut(e: Press): ShortcutPress {
  if (e.key === 'Escape') return { kind: 'cancel' };
  if (MODIFIER_KEYS.has(e.key)) return { kind: 'ignore' };
  const parts: string[] = [];
  if (e.ctrlKey) parts.push('CommandOrControl');
  if (e.altKey) parts.push('Alt');
  if (e.shiftKey) parts.push('Shift');
  if (parts.length === 0) return { kind: 'no_modifier' };
  return { kind: 'combo', combo: [...parts, key_of_code(e.code)].join('+') };
}
