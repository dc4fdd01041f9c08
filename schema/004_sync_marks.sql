-- The rows being written from the sync service are marked by the page that writes them, in memory on
-- its connection (the functions sync_mark, sync_unmark and sync_marked, which every connection to the
-- library registers), instead of in a table that every window sees: a mark then holds back only that
-- page's own writes, and ends with the page or the program. An edit made meanwhile elsewhere is queued.

DROP TRIGGER IF EXISTS sync_items_insert;
CREATE TRIGGER sync_items_insert AFTER INSERT ON items FOR EACH ROW
WHEN EXISTS (SELECT 1 FROM kv WHERE key = 'sync_on') AND NOT sync_marked('item', NEW.id)
BEGIN
  INSERT INTO sync_outbox (kind, id, updated_at)
  VALUES ('item', NEW.id, CAST(ROUND((julianday('now') - 2440587.5) * 86400000) AS INTEGER))
  ON CONFLICT (kind, id) DO UPDATE SET updated_at = MAX(updated_at, excluded.updated_at);
END;

DROP TRIGGER IF EXISTS sync_items_update;
CREATE TRIGGER sync_items_update AFTER UPDATE ON items FOR EACH ROW
WHEN EXISTS (SELECT 1 FROM kv WHERE key = 'sync_on') AND NOT sync_marked('item', NEW.id)
BEGIN
  INSERT INTO sync_outbox (kind, id, updated_at)
  VALUES ('item', NEW.id, CAST(ROUND((julianday('now') - 2440587.5) * 86400000) AS INTEGER))
  ON CONFLICT (kind, id) DO UPDATE SET updated_at = MAX(updated_at, excluded.updated_at);
END;

DROP TRIGGER IF EXISTS sync_items_delete;
CREATE TRIGGER sync_items_delete AFTER DELETE ON items FOR EACH ROW
WHEN EXISTS (SELECT 1 FROM kv WHERE key = 'sync_on') AND NOT sync_marked('item', OLD.id)
BEGIN
  INSERT INTO sync_outbox (kind, id, updated_at)
  VALUES ('item', OLD.id, CAST(ROUND((julianday('now') - 2440587.5) * 86400000) AS INTEGER))
  ON CONFLICT (kind, id) DO UPDATE SET updated_at = MAX(updated_at, excluded.updated_at);
END;

DROP TRIGGER IF EXISTS sync_cards_insert;
CREATE TRIGGER sync_cards_insert AFTER INSERT ON cards FOR EACH ROW
WHEN EXISTS (SELECT 1 FROM kv WHERE key = 'sync_on') AND NOT sync_marked('card', NEW.id)
BEGIN
  INSERT INTO sync_outbox (kind, id, updated_at)
  VALUES ('card', NEW.id, CAST(ROUND((julianday('now') - 2440587.5) * 86400000) AS INTEGER))
  ON CONFLICT (kind, id) DO UPDATE SET updated_at = MAX(updated_at, excluded.updated_at);
END;

DROP TRIGGER IF EXISTS sync_cards_update;
CREATE TRIGGER sync_cards_update AFTER UPDATE ON cards FOR EACH ROW
WHEN EXISTS (SELECT 1 FROM kv WHERE key = 'sync_on') AND NOT sync_marked('card', NEW.id)
BEGIN
  INSERT INTO sync_outbox (kind, id, updated_at)
  VALUES ('card', NEW.id, CAST(ROUND((julianday('now') - 2440587.5) * 86400000) AS INTEGER))
  ON CONFLICT (kind, id) DO UPDATE SET updated_at = MAX(updated_at, excluded.updated_at);
END;

DROP TRIGGER IF EXISTS sync_cards_delete;
CREATE TRIGGER sync_cards_delete AFTER DELETE ON cards FOR EACH ROW
WHEN EXISTS (SELECT 1 FROM kv WHERE key = 'sync_on') AND NOT sync_marked('card', OLD.id)
BEGIN
  INSERT INTO sync_outbox (kind, id, updated_at)
  VALUES ('card', OLD.id, CAST(ROUND((julianday('now') - 2440587.5) * 86400000) AS INTEGER))
  ON CONFLICT (kind, id) DO UPDATE SET updated_at = MAX(updated_at, excluded.updated_at);
END;

DROP TRIGGER IF EXISTS sync_reviews_insert;
CREATE TRIGGER sync_reviews_insert AFTER INSERT ON reviews FOR EACH ROW
WHEN EXISTS (SELECT 1 FROM kv WHERE key = 'sync_on') AND NOT sync_marked('review', NEW.id)
BEGIN
  INSERT INTO sync_outbox (kind, id, updated_at)
  VALUES ('review', NEW.id, CAST(ROUND((julianday('now') - 2440587.5) * 86400000) AS INTEGER))
  ON CONFLICT (kind, id) DO UPDATE SET updated_at = MAX(updated_at, excluded.updated_at);
END;

DROP TRIGGER IF EXISTS sync_reviews_update;
CREATE TRIGGER sync_reviews_update AFTER UPDATE ON reviews FOR EACH ROW
WHEN EXISTS (SELECT 1 FROM kv WHERE key = 'sync_on') AND NOT sync_marked('review', NEW.id)
BEGIN
  INSERT INTO sync_outbox (kind, id, updated_at)
  VALUES ('review', NEW.id, CAST(ROUND((julianday('now') - 2440587.5) * 86400000) AS INTEGER))
  ON CONFLICT (kind, id) DO UPDATE SET updated_at = MAX(updated_at, excluded.updated_at);
END;

DROP TRIGGER IF EXISTS sync_reviews_delete;
CREATE TRIGGER sync_reviews_delete AFTER DELETE ON reviews FOR EACH ROW
WHEN EXISTS (SELECT 1 FROM kv WHERE key = 'sync_on') AND NOT sync_marked('review', OLD.id)
BEGIN
  INSERT INTO sync_outbox (kind, id, updated_at)
  VALUES ('review', OLD.id, CAST(ROUND((julianday('now') - 2440587.5) * 86400000) AS INTEGER))
  ON CONFLICT (kind, id) DO UPDATE SET updated_at = MAX(updated_at, excluded.updated_at);
END;

DROP TABLE IF EXISTS sync_applying;
