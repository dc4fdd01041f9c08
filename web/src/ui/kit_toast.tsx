// The kit's notices: the window's toaster and `toast`. A module of its own so the window's root can
// draw the toaster without fetching the rest of the kit before its first request goes out.
import { Toaster as Sonner } from 'sonner';

export { toast } from 'sonner';

export function Toaster() {
  return (
    <Sonner
      position="bottom-right"
      gap={8}
      theme="dark"
      toastOptions={{
        style: {
          width: 340,
          background: 'var(--surface)',
          color: 'var(--fg)',
          border: '1px solid var(--border-strong)',
          borderRadius: 16,
        },
        // The toaster's own description colour is drawn for its dark theme: unreadable on a light surface.
        classNames: { description: 'text-fg-muted!' },
      }}
    />
  );
}
