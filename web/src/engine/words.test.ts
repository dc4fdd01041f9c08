import { describe, expect, it } from 'vitest';
import { settle } from '../bridge/fake_shell';
import { create_cards, set_item_status } from './items';
import { use_test_library } from './testing';
import { add_word } from './words';

const lib = use_test_library();

describe('add_word', () => {
  it('makes both cards, the production card one minute later, and gives the XP of a save once', async () => {
    const before = Date.now();
    const { item } = await add_word({ lang: 'ja', term: '猫', meaning: 'cat' });
    await add_word({ lang: 'ja', term: '猫' });
    const cards = lib.rows<{ template: string; due: number; state: number }>(
      'SELECT template, due, state FROM cards WHERE item_id = ? ORDER BY template',
      [item.id],
    );
    expect(cards.map((c) => c.template)).toEqual(['production', 'recognition']);
    expect(cards[0].due - cards[1].due).toBe(60_000);
    expect(cards[1].due).toBeGreaterThanOrEqual(before);
    expect(cards.every((c) => c.state === 0)).toBe(true);
    expect(lib.rows('SELECT xp, new_items FROM activity')).toEqual([{ xp: 5, new_items: 1 }]);
  });

  it('makes only a recognition card while production cards are off, and adds the other later', async () => {
    lib.settings({ srs: { production: false } });
    const { item } = await add_word({ lang: 'es', term: 'gato' });
    expect(lib.rows('SELECT template FROM cards')).toEqual([{ template: 'recognition' }]);
    lib.settings({ srs: { production: true } });
    await create_cards(item.id);
    expect(lib.rows('SELECT template FROM cards ORDER BY template')).toEqual([
      { template: 'production' },
      { template: 'recognition' },
    ]);
  });

  it('files words of one game in one game deck, once each; images and the translator make none', async () => {
    await add_word({ lang: 'ja', term: '剣', source: 'Dragon Tale' });
    await add_word({ lang: 'ja', term: '盾', source: 'Dragon Tale' });
    await add_word({ lang: 'ja', term: '剣', source: 'Dragon Tale' });
    await add_word({ lang: 'ja', term: '空', source: 'Image' });
    await add_word({ lang: 'ja', term: '海', source: 'Translator' });
    expect(lib.rows('SELECT name, kind, icon, color != ? AS not_slate FROM decks', ['slate'])).toEqual([
      { name: 'Dragon Tale', kind: 'game', icon: '🎮', not_slate: 1 },
    ]);
    expect(lib.rows('SELECT COUNT(*) AS n FROM deck_items')).toEqual([{ n: 2 }]);
  });

  it('sets a known word back to learning but leaves its suspended cards suspended', async () => {
    const { item } = await add_word({ lang: 'en', term: 'sword' });
    await set_item_status(item, 'known');
    await add_word({ lang: 'en', term: 'sword' });
    expect(lib.rows('SELECT status FROM items')).toEqual([{ status: 'learning' }]);
    expect(lib.rows('SELECT DISTINCT suspended FROM cards')).toEqual([{ suspended: 1 }]);
    await set_item_status({ id: item.id, status: 'known' }, 'learning');
    expect(lib.rows('SELECT DISTINCT suspended FROM cards')).toEqual([{ suspended: 0 }]);
  });

  it('sends the watch list of the target language after saving', async () => {
    lib.settings({ targetLang: 'en' });
    await add_word({ lang: 'en', term: 'Shield', forms: ['shields', ' '] });
    await settle();
    await settle();
    const sent = lib.native('watch_set_terms').at(-1) as { terms: { forms: string[] }[] };
    expect(sent.terms.map((t) => t.forms)).toEqual([['Shield', 'shields']]);
  });
});
