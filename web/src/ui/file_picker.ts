// The browser's own file picker, for pages shown in a browser: the desktop program's file dialog
// answers nothing there.

/**
 * Lets the user choose one file; null when the picker was closed without a choice. `accept` is the
 * input's list of extensions or types (".apkg,.colpkg", "image/*").
 */
export function pick_browser_file(accept: string): Promise<File | null> {
  return new Promise((resolve) => {
    const input = document.createElement('input');
    input.type = 'file';
    input.accept = accept;
    input.style.display = 'none';
    const done = (file: File | null) => {
      input.remove();
      resolve(file);
    };
    input.addEventListener('change', () => done(input.files?.[0] ?? null), { once: true });
    input.addEventListener('cancel', () => done(null), { once: true });
    document.body.append(input);
    input.click();
  });
}
