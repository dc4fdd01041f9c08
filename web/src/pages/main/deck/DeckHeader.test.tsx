// @vitest-environment happy-dom
import { MotionGlobalConfig } from 'motion';
import { describe, expect, it } from 'vitest';
import { MemoryRouter } from 'react-router';
import { DECK_COLORS, type DeckColor, type DeckInfo } from '../../../engine/decks';
import { contrast_ratio } from '../../../testing/contrast';
import { use_react_root } from '../../../testing/react_root';
import { DeckHeader } from './DeckHeader';

MotionGlobalConfig.skipAnimations = true;

const view = use_react_root();
const noop = () => {};
const actions = {
  onStudy: noop,
  onPath: noop,
  onEdit: noop,
  onAddWords: noop,
  onExport: noop,
  onSendToAnki: noop,
  onDelete: noop,
};

const deck = (color: DeckColor): DeckInfo => ({
  id: 'd1',
  name: 'Deck',
  description: null,
  color,
  icon: null,
  lang: null,
  kind: 'custom',
  sort: 0,
  createdAt: 0,
  updatedAt: 0,
  count: 10,
  learning: 2,
  known: 3,
  due: 4,
});

function rgb_of(css: string): number[] {
  if (css.startsWith('#')) return [1, 3, 5].map((at) => parseInt(css.slice(at, at + 2), 16));
  const parts = /^rgba?\((\d+)[ ,]+(\d+)[ ,]+(\d+)/.exec(css);
  if (!parts) throw new Error(`not a plain colour: ${css}`);
  return parts.slice(1, 4).map(Number);
}

describe('the ready count on the Study button', () => {
  it.each(DECK_COLORS.map((c) => [c]))('reads white at 4.5:1 on %s', (color) => {
    view.render(
      <MemoryRouter>
        <DeckHeader deck={deck(color)} ready={7} actions={actions} />
      </MemoryRouter>,
    );
    const badge = view.host.querySelector<HTMLElement>('[data-testid="deck-ready"]');
    expect(badge?.textContent).toBe('7');
    expect(contrast_ratio([255, 255, 255], rgb_of(badge!.style.background))).toBeGreaterThanOrEqual(4.5);
  });
});
