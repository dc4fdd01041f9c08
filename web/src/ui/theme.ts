// The class `dark` on the root element switches every theme colour.

function prefers_dark(): boolean {
  return typeof window !== 'undefined' && !!window.matchMedia?.('(prefers-color-scheme: dark)').matches;
}

export function apply_theme(theme: string): void {
  const dark = theme === 'dark' || (theme === 'system' && prefers_dark());
  document.documentElement.classList.toggle('dark', dark);
}

/** Calls back whenever the system's colour-scheme preference changes; returns the unsubscribe. */
export function on_system_theme_change(callback: () => void): () => void {
  const query = window.matchMedia?.('(prefers-color-scheme: dark)');
  if (!query) return () => {};
  query.addEventListener('change', callback);
  return () => query.removeEventListener('change', callback);
}
