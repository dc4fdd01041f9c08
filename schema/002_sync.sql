-- Phone sync of saved words, their cards and their reviews. The triggers stay dormant until the kv key
-- 'sync_on' exists, and skip the rows listed in sync_applying (those being written from the server).
-- Runs once only: the column is added without IF NOT EXISTS.

ALTER TABLE items ADD COLUMN geo TEXT;

-- One row per changed row since the last push; updated_at only grows.
CREATE TABLE IF NOT EXISTS sync_outbox (
  kind TEXT NOT NULL,
  id TEXT NOT NULL,
  updated_at INTEGER NOT NULL,
  PRIMARY KEY (kind, id)
);

CREATE TABLE IF NOT EXISTS sync_applying (
  kind TEXT NOT NULL,
  id TEXT NOT NULL,
  PRIMARY KEY (kind, id)
);

CREATE TRIGGER IF NOT EXISTS sync_items_insert AFTER INSERT ON items FOR EACH ROW
WHEN EXISTS (SELECT 1 FROM kv WHERE key = 'sync_on')
  AND NOT EXISTS (SELECT 1 FROM sync_applying WHERE kind = 'item' AND id = NEW.id)
BEGIN
  INSERT INTO sync_outbox (kind, id, updated_at)
  VALUES ('item', NEW.id, CAST(ROUND((julianday('now') - 2440587.5) * 86400000) AS INTEGER))
  ON CONFLICT (kind, id) DO UPDATE SET updated_at = MAX(updated_at, excluded.updated_at);
END;

CREATE TRIGGER IF NOT EXISTS sync_items_update AFTER UPDATE ON items FOR EACH ROW
WHEN EXISTS (SELECT 1 FROM kv WHERE key = 'sync_on')
  AND NOT EXISTS (SELECT 1 FROM sync_applying WHERE kind = 'item' AND id = NEW.id)
BEGIN
  INSERT INTO sync_outbox (kind, id, updated_at)
  VALUES ('item', NEW.id, CAST(ROUND((julianday('now') - 2440587.5) * 86400000) AS INTEGER))
  ON CONFLICT (kind, id) DO UPDATE SET updated_at = MAX(updated_at, excluded.updated_at);
END;

CREATE TRIGGER IF NOT EXISTS sync_items_delete AFTER DELETE ON items FOR EACH ROW
WHEN EXISTS (SELECT 1 FROM kv WHERE key = 'sync_on')
  AND NOT EXISTS (SELECT 1 FROM sync_applying WHERE kind = 'item' AND id = OLD.id)
BEGIN
  INSERT INTO sync_outbox (kind, id, updated_at)
  VALUES ('item', OLD.id, CAST(ROUND((julianday('now') - 2440587.5) * 86400000) AS INTEGER))
  ON CONFLICT (kind, id) DO UPDATE SET updated_at = MAX(updated_at, excluded.updated_at);
END;

CREATE TRIGGER IF NOT EXISTS sync_cards_insert AFTER INSERT ON cards FOR EACH ROW
WHEN EXISTS (SELECT 1 FROM kv WHERE key = 'sync_on')
  AND NOT EXISTS (SELECT 1 FROM sync_applying WHERE kind = 'card' AND id = NEW.id)
BEGIN
  INSERT INTO sync_outbox (kind, id, updated_at)
  VALUES ('card', NEW.id, CAST(ROUND((julianday('now') - 2440587.5) * 86400000) AS INTEGER))
  ON CONFLICT (kind, id) DO UPDATE SET updated_at = MAX(updated_at, excluded.updated_at);
END;

CREATE TRIGGER IF NOT EXISTS sync_cards_update AFTER UPDATE ON cards FOR EACH ROW
WHEN EXISTS (SELECT 1 FROM kv WHERE key = 'sync_on')
  AND NOT EXISTS (SELECT 1 FROM sync_applying WHERE kind = 'card' AND id = NEW.id)
BEGIN
  INSERT INTO sync_outbox (kind, id, updated_at)
  VALUES ('card', NEW.id, CAST(ROUND((julianday('now') - 2440587.5) * 86400000) AS INTEGER))
  ON CONFLICT (kind, id) DO UPDATE SET updated_at = MAX(updated_at, excluded.updated_at);
END;

CREATE TRIGGER IF NOT EXISTS sync_cards_delete AFTER DELETE ON cards FOR EACH ROW
WHEN EXISTS (SELECT 1 FROM kv WHERE key = 'sync_on')
  AND NOT EXISTS (SELECT 1 FROM sync_applying WHERE kind = 'card' AND id = OLD.id)
BEGIN
  INSERT INTO sync_outbox (kind, id, updated_at)
  VALUES ('card', OLD.id, CAST(ROUND((julianday('now') - 2440587.5) * 86400000) AS INTEGER))
  ON CONFLICT (kind, id) DO UPDATE SET updated_at = MAX(updated_at, excluded.updated_at);
END;

CREATE TRIGGER IF NOT EXISTS sync_reviews_insert AFTER INSERT ON reviews FOR EACH ROW
WHEN EXISTS (SELECT 1 FROM kv WHERE key = 'sync_on')
  AND NOT EXISTS (SELECT 1 FROM sync_applying WHERE kind = 'review' AND id = NEW.id)
BEGIN
  INSERT INTO sync_outbox (kind, id, updated_at)
  VALUES ('review', NEW.id, CAST(ROUND((julianday('now') - 2440587.5) * 86400000) AS INTEGER))
  ON CONFLICT (kind, id) DO UPDATE SET updated_at = MAX(updated_at, excluded.updated_at);
END;

CREATE TRIGGER IF NOT EXISTS sync_reviews_update AFTER UPDATE ON reviews FOR EACH ROW
WHEN EXISTS (SELECT 1 FROM kv WHERE key = 'sync_on')
  AND NOT EXISTS (SELECT 1 FROM sync_applying WHERE kind = 'review' AND id = NEW.id)
BEGIN
  INSERT INTO sync_outbox (kind, id, updated_at)
  VALUES ('review', NEW.id, CAST(ROUND((julianday('now') - 2440587.5) * 86400000) AS INTEGER))
  ON CONFLICT (kind, id) DO UPDATE SET updated_at = MAX(updated_at, excluded.updated_at);
END;

CREATE TRIGGER IF NOT EXISTS sync_reviews_delete AFTER DELETE ON reviews FOR EACH ROW
WHEN EXISTS (SELECT 1 FROM kv WHERE key = 'sync_on')
  AND NOT EXISTS (SELECT 1 FROM sync_applying WHERE kind = 'review' AND id = OLD.id)
BEGIN
  INSERT INTO sync_outbox (kind, id, updated_at)
  VALUES ('review', OLD.id, CAST(ROUND((julianday('now') - 2440587.5) * 86400000) AS INTEGER))
  ON CONFLICT (kind, id) DO UPDATE SET updated_at = MAX(updated_at, excluded.updated_at);
END;
