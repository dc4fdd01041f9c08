// How clicks and keys move the Lens's selection between words, phrases, sentences and blocks. Pure: each
// move takes the layout and the current selection and answers the next one.
import { reading_order, word_at_selection, type LensLayout, type LensWord } from './layout';
import type { ParentSelection, Selection } from './state';

export interface Selected {
  selection: Selection | null;
  parent: ParentSelection | null;
}

export function word_selection(word: LensWord): Selection {
  return { kind: 'word', line: word.line, index: word.start };
}

/** A phrase from the anchor to another word of its block; the word alone when both are the same. */
export function select_range(anchor: LensWord, other: LensWord): Selection {
  if (anchor.key === other.key) return word_selection(anchor);
  return {
    kind: 'range',
    block: anchor.block,
    start: Math.min(anchor.bStart, other.bStart),
    end: Math.max(anchor.bEnd, other.bEnd),
    anchor: anchor.bStart,
  };
}

/** The piece of a block a range began at. */
function anchor_of_range(layout: LensLayout, range: Extract<Selection, { kind: 'range' }>): LensWord | undefined {
  return (
    layout.words.find((w) => w.block === range.block && w.bStart === range.anchor && w.isWord) ??
    layout.words.find((w) => w.block === range.block && w.bStart === range.anchor)
  );
}

/** The word a Shift-click or Shift-arrow extends from: the selected word, or the range's anchor. */
export function anchor_word(layout: LensLayout, selection: Selection | null): LensWord | undefined {
  if (selection?.kind === 'word') return word_at_selection(layout, selection);
  if (selection?.kind === 'range') return anchor_of_range(layout, selection);
  return undefined;
}

/** Whether a word lies inside a block, sentence or range selection. */
export function word_inside(word: LensWord, outer: ParentSelection): boolean {
  if (word.block !== outer.block) return false;
  if (outer.kind === 'sentence') return word.sentence === outer.sentence;
  if (outer.kind === 'range') return word.bStart >= outer.start && word.bEnd <= outer.end;
  return true;
}

/** A click on a word: Shift extends a word or range of the same block; otherwise the word, inside its parent. */
export function click_word(layout: LensLayout, current: Selected, word: LensWord, shift: boolean): Selected {
  if (shift) {
    const anchor = anchor_word(layout, current.selection);
    if (anchor && anchor.block === word.block) return { selection: select_range(anchor, word), parent: current.parent };
  }
  const outer = current.selection?.kind === 'word' ? current.parent : current.selection;
  return { selection: word_selection(word), parent: outer && word_inside(word, outer) ? outer : null };
}

function block_of(layout: LensLayout, selection: Selection | null): number | undefined {
  if (!selection) return undefined;
  if (selection.kind === 'word') return word_at_selection(layout, selection)?.block;
  return selection.block;
}

/** Arrow Up: from a word or range to its sentence, from a sentence to its block; block 0 from nothing. */
export function select_up(layout: LensLayout, selection: Selection | null): Selection | null {
  if (!selection) return layout.blocks.length > 0 ? { kind: 'block', block: 0 } : null;
  switch (selection.kind) {
    case 'word': {
      const word = word_at_selection(layout, selection);
      return word ? { kind: 'sentence', block: word.block, sentence: word.sentence } : selection;
    }
    case 'range': {
      const first = layout.words.find((w) => w.block === selection.block && w.bStart >= selection.start);
      return first ? { kind: 'sentence', block: first.block, sentence: first.sentence } : selection;
    }
    case 'sentence':
      return { kind: 'block', block: selection.block };
    case 'block':
      return selection;
  }
}

/** Arrow Down: from a block to its first sentence, from a sentence to its first word. */
export function select_down(layout: LensLayout, selection: Selection | null): Selection | null {
  if (selection?.kind === 'block') {
    return layout.blocks[selection.block]?.sentences.length
      ? { kind: 'sentence', block: selection.block, sentence: 0 }
      : selection;
  }
  if (selection?.kind === 'sentence') {
    const first = reading_order(layout).find((w) => w.block === selection.block && w.sentence === selection.sentence);
    return first ? word_selection(first) : selection;
  }
  return selection;
}

/** Tab: the next (or, back, the previous) block, wrapping; the first or last block from nothing. */
export function select_next_block(layout: LensLayout, selection: Selection | null, back: boolean): Selection | null {
  const count = layout.blocks.length;
  if (count === 0) return selection;
  const current = block_of(layout, selection);
  if (current === undefined) return { kind: 'block', block: back ? count - 1 : 0 };
  return { kind: 'block', block: (current + (back ? count - 1 : 1)) % count };
}

/** Whether Tab (or, back, Shift+Tab) would wrap past the last (first) block: no block to go to is the same. */
export function tab_leaves_blocks(layout: LensLayout, selection: Selection | null, back: boolean): boolean {
  const count = layout.blocks.length;
  if (count === 0) return true;
  const current = block_of(layout, selection);
  if (current === undefined) return false;
  return back ? current === 0 : current === count - 1;
}

/** Arrow Right (+1) and Left (-1) over the words in reading order; with Shift a range grows in its block. */
export function move_word(
  layout: LensLayout,
  selection: Selection | null,
  step: 1 | -1,
  shift: boolean,
): Selection | null {
  const order = reading_order(layout);
  if (order.length === 0) return selection;
  const current = word_at_selection(layout, selection);

  if (selection?.kind === 'range' || (current && shift)) {
    const block = selection?.kind === 'range' ? selection.block : current!.block;
    const in_block = order.filter((w) => w.block === block);
    const anchor = selection?.kind === 'range' ? (anchor_of_range(layout, selection) ?? in_block[0]) : current!;
    const span =
      selection?.kind === 'range'
        ? in_block.filter((w) => w.bStart >= selection.start && w.bEnd <= selection.end)
        : [current!];
    if (span.length === 0) return selection;
    if (!shift) return word_selection(step > 0 ? span[span.length - 1] : span[0]);
    // The end away from the anchor moves; a span that is the anchor alone moves in the step's direction.
    const first = span[0];
    const last = span[span.length - 1];
    const moving =
      anchor.bStart <= first.bStart && anchor.key !== last.key
        ? last
        : anchor.bStart >= last.bStart && anchor.key !== first.key
          ? first
          : step > 0
            ? last
            : first;
    const at = in_block.findIndex((w) => w.key === moving.key);
    const next = in_block[at + step];
    return next ? select_range(anchor, next) : selection;
  }

  if (!current) {
    if (selection?.kind === 'block' || selection?.kind === 'sentence') {
      const first = order.find(
        (w) => w.block === selection.block && (selection.kind === 'block' || w.sentence === selection.sentence),
      );
      return first ? word_selection(first) : selection;
    }
    return word_selection(step > 0 ? order[0] : order[order.length - 1]);
  }
  const at = order.findIndex((w) => w.key === current.key);
  const index = at < 0 ? 0 : (at + step + order.length) % order.length;
  return word_selection(order[index]);
}

export type BackgroundOutcome = 'close_ask' | 'back' | 'close' | 'none';

/** A press on the empty picture, or Escape: the Ask panel first, then the selection, then the Lens. */
export function background_outcome(
  state: { askOpen: boolean; selection: Selection | null },
  may_close: boolean,
): BackgroundOutcome {
  if (state.askOpen) return 'close_ask';
  if (state.selection) return 'back';
  return may_close ? 'close' : 'none';
}
