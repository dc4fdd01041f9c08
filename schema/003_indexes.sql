-- Covering indexes for the decks' counts: a deck's words are looked up by id for their language and
-- status, and their cards by item for what is suspended, new or due, without reading the wide rows.
-- Safe to run on a filled library: only indexes are added.

CREATE INDEX IF NOT EXISTS idx_items_id_lang_status ON items (id, lang, status);
CREATE INDEX IF NOT EXISTS idx_cards_item_schedule ON cards (item_id, suspended, state, due);
