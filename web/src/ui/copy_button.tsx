// A small button that copies a text; a check mark says "Copied" for a moment after it worked.
import { Check, Copy } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { error_message } from '../bridge/errors';
import { copy_text } from '../bridge/services';
import { Button, toast } from './kit';

export const COPIED_MS = 1400;

export function CopyButton({ text, title = 'Copy', className }: { text: string; title?: string; className?: string }) {
  const [done, set_done] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  return (
    <Button
      variant="ghost"
      size="icon-sm"
      className={className}
      title={done ? 'Copied' : title}
      aria-label={done ? 'Copied' : title}
      onClick={(event) => {
        event.stopPropagation();
        copy_text(text)
          .then(() => {
            set_done(true);
            clearTimeout(timer.current);
            timer.current = setTimeout(() => set_done(false), COPIED_MS);
          })
          .catch((error) => toast.error("Couldn't copy", { description: error_message(error) }));
      }}
    >
      {done ? <Check className="size-4 text-known" /> : <Copy className="size-4" />}
    </Button>
  );
}
