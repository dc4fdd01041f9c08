// Adding a word met outside a game: the AI explains it, then it is saved like a word from the Lens.
// The typed text and the analysis live as long as the library page, so closing the dialog loses nothing.
import { Sparkles } from 'lucide-react';
import { useState } from 'react';
import { error_message } from '../../../bridge';
import { add_word } from '../../../engine/words';
import { WordPanel } from '../../overlay/WordPanel';
import { Button, Dialog, FieldLabel, Input, toast } from '../../../ui/kit';
import { useWordExplainer } from './explain';
import { typed_word_entry } from './library';

export function AddWordDialog({
  open,
  onOpenChange,
  lang,
}: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  lang: string;
}) {
  const [word, set_word] = useState('');
  const [sentence, set_sentence] = useState('');
  const { analysis, set_analysis, error, set_error, explaining, explain: run } = useWordExplainer();
  const [saving, set_saving] = useState(false);

  const explain = () => {
    const term = word.trim();
    if (term) void run(term, sentence.trim() || term, lang, { clear: true });
  };

  const save = async () => {
    if (!analysis) return;
    const entry = typed_word_entry(word, sentence, analysis, lang);
    set_saving(true);
    try {
      await add_word(entry);
      toast.success(`Saved “${entry.term}”`);
      set_word('');
      set_sentence('');
      set_analysis(null);
      set_error(null);
      onOpenChange(false);
    } catch (e) {
      toast.error(error_message(e));
    } finally {
      set_saving(false);
    }
  };

  const on_enter = (e: React.KeyboardEvent) => {
    if (e.key === 'Enter' && !e.nativeEvent.isComposing) {
      e.preventDefault();
      explain();
    }
  };

  const can_save = typeof analysis?.gloss === 'string' && analysis.gloss.trim() !== '';

  return (
    <Dialog
      open={open}
      onOpenChange={onOpenChange}
      wide
      title="Add a word"
      description="Type a word you met anywhere — Talvenix explains it and adds it to your reviews."
      footer={
        <>
          <Button variant="ghost" onClick={() => onOpenChange(false)}>
            Cancel
          </Button>
          <Button variant="primary" disabled={!can_save} loading={saving} onClick={() => void save()}>
            Save to library
          </Button>
        </>
      }
    >
      <div className="flex flex-col gap-4">
        <div className="grid gap-3 sm:grid-cols-2">
          <label className="block">
            <FieldLabel label="Word or phrase" />
            <Input
              autoFocus
              lang={lang}
              value={word}
              onChange={(e) => set_word(e.target.value)}
              onKeyDown={on_enter}
              aria-label="Word or phrase"
            />
          </label>
          <label className="block">
            <FieldLabel label="Sentence where you saw it (optional)" />
            <Input
              lang={lang}
              value={sentence}
              onChange={(e) => set_sentence(e.target.value)}
              onKeyDown={on_enter}
              aria-label="Sentence where you saw it (optional)"
            />
          </label>
        </div>
        <div>
          <Button
            variant="soft"
            icon={<Sparkles className="size-4" />}
            disabled={!word.trim()}
            loading={explaining}
            onClick={explain}
          >
            Explain it
          </Button>
        </div>
        {(analysis || error || explaining) && (
          <div
            className="overflow-y-auto rounded-card border border-line bg-surface-2/40 pb-2"
            style={{ maxHeight: '46vh' }}
          >
            <WordPanel
              word={word.trim()}
              lang={lang}
              analysis={analysis ?? undefined}
              loading={explaining}
              error={error}
              onRetry={explain}
            />
          </div>
        )}
      </div>
    </Dialog>
  );
}
