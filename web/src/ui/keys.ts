// The platform's command key: ⌘ on macOS, Ctrl elsewhere (shortcut hints and their handlers agree on it).
export const is_mac = () => typeof navigator !== 'undefined' && navigator.platform.toLowerCase().includes('mac');

export const command_key_label = () => (is_mac() ? '⌘' : 'Ctrl');

/** A command-key shortcut as this platform writes it: ⌘K on macOS, Ctrl+K elsewhere. */
export const command_shortcut = (key: string) => (is_mac() ? `⌘${key}` : `Ctrl+${key}`);

export const command_key_held = (e: { metaKey: boolean; ctrlKey: boolean }) => (is_mac() ? e.metaKey : e.ctrlKey);
