-- The library: saved entries, decks, review cards and their log, explored screens and everything the
-- learner builds up. Ids are UUID text, times epoch ms, days local YYYY-MM-DD, lists and objects JSON text.

CREATE TABLE IF NOT EXISTS items (
  id TEXT PRIMARY KEY,
  lang TEXT NOT NULL,
  kind TEXT NOT NULL DEFAULT 'word',
  term TEXT NOT NULL,
  term_norm TEXT NOT NULL,
  reading TEXT,
  lemma TEXT,
  pos TEXT,
  meaning TEXT NOT NULL DEFAULT '',
  notes TEXT,
  forms TEXT NOT NULL DEFAULT '[]',
  data TEXT,
  status TEXT NOT NULL DEFAULT 'learning',
  enc_stage INTEGER NOT NULL DEFAULT 0,
  enc_streak INTEGER NOT NULL DEFAULT 0,
  enc_count INTEGER NOT NULL DEFAULT 0,
  context TEXT,
  context_tr TEXT,
  source TEXT,
  capture_id TEXT,
  crop_path TEXT,
  audio_path TEXT,
  favorite INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE UNIQUE INDEX IF NOT EXISTS idx_items_unique ON items (lang, kind, term_norm);
CREATE INDEX IF NOT EXISTS idx_items_status ON items (status);
CREATE INDEX IF NOT EXISTS idx_items_created ON items (created_at);

CREATE TABLE IF NOT EXISTS decks (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  description TEXT,
  color TEXT NOT NULL DEFAULT 'violet',
  icon TEXT,
  lang TEXT,
  kind TEXT NOT NULL DEFAULT 'custom',
  sort INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);

CREATE TABLE IF NOT EXISTS deck_items (
  deck_id TEXT NOT NULL REFERENCES decks (id) ON DELETE CASCADE,
  item_id TEXT NOT NULL REFERENCES items (id) ON DELETE CASCADE,
  added_at INTEGER NOT NULL,
  PRIMARY KEY (deck_id, item_id)
);
CREATE INDEX IF NOT EXISTS idx_deck_items_item ON deck_items (item_id);

CREATE TABLE IF NOT EXISTS cards (
  id TEXT PRIMARY KEY,
  item_id TEXT NOT NULL REFERENCES items (id) ON DELETE CASCADE,
  template TEXT NOT NULL DEFAULT 'recognition',
  due INTEGER NOT NULL,
  stability REAL NOT NULL DEFAULT 0,
  difficulty REAL NOT NULL DEFAULT 0,
  elapsed_days REAL NOT NULL DEFAULT 0,
  scheduled_days REAL NOT NULL DEFAULT 0,
  learning_steps INTEGER NOT NULL DEFAULT 0,
  reps INTEGER NOT NULL DEFAULT 0,
  lapses INTEGER NOT NULL DEFAULT 0,
  state INTEGER NOT NULL DEFAULT 0,
  last_review INTEGER,
  suspended INTEGER NOT NULL DEFAULT 0
);
CREATE UNIQUE INDEX IF NOT EXISTS idx_cards_item_template ON cards (item_id, template);
CREATE INDEX IF NOT EXISTS idx_cards_due ON cards (due);

-- No foreign keys: the log outlives its cards.
CREATE TABLE IF NOT EXISTS reviews (
  id TEXT PRIMARY KEY,
  card_id TEXT,
  item_id TEXT NOT NULL,
  rating INTEGER NOT NULL,
  state INTEGER NOT NULL DEFAULT 0,
  mode TEXT NOT NULL DEFAULT 'srs',
  duration_ms INTEGER,
  reviewed_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_reviews_time ON reviews (reviewed_at);
CREATE INDEX IF NOT EXISTS idx_reviews_item ON reviews (item_id);

CREATE TABLE IF NOT EXISTS captures (
  id TEXT PRIMARY KEY,
  lang TEXT NOT NULL,
  source TEXT,
  kind TEXT NOT NULL DEFAULT 'screen',
  image_path TEXT,
  width INTEGER,
  height INTEGER,
  ocr TEXT,
  text TEXT,
  analysis TEXT,
  bookmarked INTEGER NOT NULL DEFAULT 0,
  note TEXT,
  created_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_captures_created ON captures (created_at);

CREATE TABLE IF NOT EXISTS encounters (
  id TEXT PRIMARY KEY,
  item_id TEXT NOT NULL,
  kind TEXT NOT NULL,
  correct INTEGER NOT NULL,
  answer TEXT,
  source TEXT,
  created_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_encounters_item ON encounters (item_id);

-- No foreign key: deleting a deck deletes its rows explicitly.
CREATE TABLE IF NOT EXISTS lesson_progress (
  deck_id TEXT NOT NULL,
  lesson INTEGER NOT NULL,
  completed_at INTEGER,
  best_score INTEGER NOT NULL DEFAULT 0,
  attempts INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (deck_id, lesson)
);

CREATE TABLE IF NOT EXISTS grammar (
  id TEXT PRIMARY KEY,
  lang TEXT NOT NULL,
  key TEXT NOT NULL,
  pattern TEXT NOT NULL,
  name TEXT,
  explanation TEXT,
  level TEXT,
  examples TEXT NOT NULL DEFAULT '[]',
  seen INTEGER NOT NULL DEFAULT 1,
  status TEXT NOT NULL DEFAULT 'new',
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE UNIQUE INDEX IF NOT EXISTS idx_grammar_key ON grammar (lang, key);

CREATE TABLE IF NOT EXISTS journal (
  id TEXT PRIMARY KEY,
  day TEXT NOT NULL,
  lang TEXT NOT NULL,
  source TEXT,
  title TEXT,
  body TEXT,
  capture_ids TEXT NOT NULL DEFAULT '[]',
  created_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_journal_day ON journal (day);

CREATE TABLE IF NOT EXISTS chats (
  id TEXT PRIMARY KEY,
  kind TEXT NOT NULL,
  title TEXT,
  lang TEXT,
  capture_id TEXT,
  meta TEXT,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);

CREATE TABLE IF NOT EXISTS chat_messages (
  id TEXT PRIMARY KEY,
  chat_id TEXT NOT NULL REFERENCES chats (id) ON DELETE CASCADE,
  role TEXT NOT NULL,
  content TEXT NOT NULL,
  meta TEXT,
  created_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_chat_messages_chat ON chat_messages (chat_id, created_at);

CREATE TABLE IF NOT EXISTS activity (
  day TEXT PRIMARY KEY,
  xp INTEGER NOT NULL DEFAULT 0,
  reviews INTEGER NOT NULL DEFAULT 0,
  new_items INTEGER NOT NULL DEFAULT 0,
  lookups INTEGER NOT NULL DEFAULT 0,
  captures INTEGER NOT NULL DEFAULT 0,
  encounters INTEGER NOT NULL DEFAULT 0,
  lessons INTEGER NOT NULL DEFAULT 0,
  seconds INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS ai_cache (
  key TEXT PRIMARY KEY,
  task TEXT NOT NULL,
  value TEXT NOT NULL,
  created_at INTEGER NOT NULL
);

CREATE TABLE IF NOT EXISTS ai_usage (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  day TEXT NOT NULL,
  task TEXT,
  provider TEXT,
  model TEXT,
  prompt_tokens INTEGER,
  completion_tokens INTEGER,
  ms INTEGER,
  created_at INTEGER NOT NULL
);

CREATE TABLE IF NOT EXISTS kv (
  key TEXT PRIMARY KEY,
  value TEXT
);
