// The library schema as the migrations leave it, how loading applies them, and the sync triggers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

#include "harness.hpp"
#include "sql/database.hpp"

namespace vorn::sql::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAreArray;

// Every row must hold text in the chosen column: get<std::string>() throws on a NULL or a number,
// which ends the test with an exception instead of a plain mismatch.
std::vector<std::string> texts(const json& rows, const char* column) {
  std::vector<std::string> out;
  for (const auto& row : rows) out.push_back(row[column].get<std::string>());
  return out;
}

// Columns as "name TYPE [NOT NULL] [= default] [PK]", in table order.
std::vector<std::string> columns_of(Harness& h, const std::string& table) {
  std::vector<std::string> out;
  for (const auto& c : h.select("SELECT * FROM pragma_table_info($1)", {table})) {
    std::string text = c["name"].get<std::string>() + " " + c["type"].get<std::string>();
    // SQLite reports NOT NULL only where the column declares it. A TEXT primary key without that
    // clause therefore comes out as "id TEXT PK", while both key columns of deck_items carry NOT
    // NULL and PK.
    if (c["notnull"] == 1) text += " NOT NULL";
    // dflt_value is the default as SQL text, so a string default keeps its quotes. The kind column
    // of items gives "kind TEXT NOT NULL = 'word'", and a numeric default gives " = 0".
    if (!c["dflt_value"].is_null()) text += " = " + c["dflt_value"].get<std::string>();
    // pk is the column's place in the primary key, counted from 1, and 0 outside it. Testing for
    // != 0 rather than == 1 also marks the second column of a composite key, such as item_id in
    // deck_items with pk 2.
    if (c["pk"] != 0) text += " PK";
    out.push_back(text);
  }
  return out;
}

// The keys serve as the complete list of library tables, and the values fix each table's columns
// in order. A migration that adds, drops or moves a column needs the same change here. A column
// added with ALTER TABLE lands at the end, as geo does in items.
const std::map<std::string, std::vector<std::string>> kTables = {
    {"items",
     {"id TEXT PK",
      "lang TEXT NOT NULL",
      "kind TEXT NOT NULL = 'word'",
      "term TEXT NOT NULL",
      "term_norm TEXT NOT NULL",
      "reading TEXT",
      "lemma TEXT",
      "pos TEXT",
      "meaning TEXT NOT NULL = ''",
      "notes TEXT",
      "forms TEXT NOT NULL = '[]'",
      "data TEXT",
      "status TEXT NOT NULL = 'learning'",
      "enc_stage INTEGER NOT NULL = 0",
      "enc_streak INTEGER NOT NULL = 0",
      "enc_count INTEGER NOT NULL = 0",
      "context TEXT",
      "context_tr TEXT",
      "source TEXT",
      "capture_id TEXT",
      "crop_path TEXT",
      "audio_path TEXT",
      "favorite INTEGER NOT NULL = 0",
      "created_at INTEGER NOT NULL",
      "updated_at INTEGER NOT NULL",
      "geo TEXT"}},
    {"decks",
     {"id TEXT PK", "name TEXT NOT NULL", "description TEXT", "color TEXT NOT NULL = 'violet'", "icon TEXT",
      "lang TEXT", "kind TEXT NOT NULL = 'custom'", "sort INTEGER NOT NULL = 0", "created_at INTEGER NOT NULL",
      "updated_at INTEGER NOT NULL"}},
    {"deck_items", {"deck_id TEXT NOT NULL PK", "item_id TEXT NOT NULL PK", "added_at INTEGER NOT NULL"}},
    {"cards",
     {"id TEXT PK", "item_id TEXT NOT NULL", "template TEXT NOT NULL = 'recognition'", "due INTEGER NOT NULL",
      "stability REAL NOT NULL = 0", "difficulty REAL NOT NULL = 0", "elapsed_days REAL NOT NULL = 0",
      "scheduled_days REAL NOT NULL = 0", "learning_steps INTEGER NOT NULL = 0", "reps INTEGER NOT NULL = 0",
      "lapses INTEGER NOT NULL = 0", "state INTEGER NOT NULL = 0", "last_review INTEGER",
      "suspended INTEGER NOT NULL = 0"}},
    {"reviews",
     {"id TEXT PK", "card_id TEXT", "item_id TEXT NOT NULL", "rating INTEGER NOT NULL", "state INTEGER NOT NULL = 0",
      "mode TEXT NOT NULL = 'srs'", "duration_ms INTEGER", "reviewed_at INTEGER NOT NULL"}},
    {"captures",
     {"id TEXT PK", "lang TEXT NOT NULL", "source TEXT", "kind TEXT NOT NULL = 'screen'", "image_path TEXT",
      "width INTEGER", "height INTEGER", "ocr TEXT", "text TEXT", "analysis TEXT", "bookmarked INTEGER NOT NULL = 0",
      "note TEXT", "created_at INTEGER NOT NULL"}},
    {"encounters",
     {"id TEXT PK", "item_id TEXT NOT NULL", "kind TEXT NOT NULL", "correct INTEGER NOT NULL", "answer TEXT",
      "source TEXT", "created_at INTEGER NOT NULL"}},
    {"lesson_progress",
     {"deck_id TEXT NOT NULL PK", "lesson INTEGER NOT NULL PK", "completed_at INTEGER",
      "best_score INTEGER NOT NULL = 0", "attempts INTEGER NOT NULL = 0"}},
    {"grammar",
     {"id TEXT PK", "lang TEXT NOT NULL", "key TEXT NOT NULL", "pattern TEXT NOT NULL", "name TEXT", "explanation TEXT",
      "level TEXT", "examples TEXT NOT NULL = '[]'", "seen INTEGER NOT NULL = 1", "status TEXT NOT NULL = 'new'",
      "created_at INTEGER NOT NULL", "updated_at INTEGER NOT NULL"}},
    {"journal",
     {"id TEXT PK", "day TEXT NOT NULL", "lang TEXT NOT NULL", "source TEXT", "title TEXT", "body TEXT",
      "capture_ids TEXT NOT NULL = '[]'", "created_at INTEGER NOT NULL"}},
    {"chats",
     {"id TEXT PK", "kind TEXT NOT NULL", "title TEXT", "lang TEXT", "capture_id TEXT", "meta TEXT",
      "created_at INTEGER NOT NULL", "updated_at INTEGER NOT NULL"}},
    {"chat_messages",
     {"id TEXT PK", "chat_id TEXT NOT NULL", "role TEXT NOT NULL", "content TEXT NOT NULL", "meta TEXT",
      "created_at INTEGER NOT NULL"}},
    {"activity",
     {"day TEXT PK", "xp INTEGER NOT NULL = 0", "reviews INTEGER NOT NULL = 0", "new_items INTEGER NOT NULL = 0",
      "lookups INTEGER NOT NULL = 0", "captures INTEGER NOT NULL = 0", "encounters INTEGER NOT NULL = 0",
      "lessons INTEGER NOT NULL = 0", "seconds INTEGER NOT NULL = 0"}},
    {"ai_cache", {"key TEXT PK", "task TEXT NOT NULL", "value TEXT NOT NULL", "created_at INTEGER NOT NULL"}},
    {"ai_usage",
     {"id INTEGER PK", "day TEXT NOT NULL", "task TEXT", "provider TEXT", "model TEXT", "prompt_tokens INTEGER",
      "completion_tokens INTEGER", "ms INTEGER", "created_at INTEGER NOT NULL"}},
    {"kv", {"key TEXT PK", "value TEXT"}},
    {"sync_outbox", {"kind TEXT NOT NULL PK", "id TEXT NOT NULL PK", "updated_at INTEGER NOT NULL"}},
};

const std::map<std::string, std::string> kIndexes = {
    {"idx_items_unique", "items UNIQUE (lang, kind, term_norm)"},
    {"idx_items_status", "items (status)"},
    {"idx_items_created", "items (created_at)"},
    {"idx_deck_items_item", "deck_items (item_id)"},
    {"idx_cards_item_template", "cards UNIQUE (item_id, template)"},
    {"idx_cards_due", "cards (due)"},
    {"idx_reviews_time", "reviews (reviewed_at)"},
    {"idx_reviews_item", "reviews (item_id)"},
    {"idx_captures_created", "captures (created_at)"},
    {"idx_encounters_item", "encounters (item_id)"},
    {"idx_grammar_key", "grammar UNIQUE (lang, key)"},
    {"idx_journal_day", "journal (day)"},
    {"idx_chat_messages_chat", "chat_messages (chat_id, created_at)"},
    {"idx_items_id_lang_status", "items (id, lang, status)"},
    {"idx_cards_item_schedule", "cards (item_id, suspended, state, due)"},
};

// One trigger for each of insert, update and delete on items, cards and reviews, nine in all. The
// order here is free, since the names are compared as a set.
const std::vector<std::string> kTriggers = {
    "sync_items_insert", "sync_items_update",   "sync_items_delete",   "sync_cards_insert",   "sync_cards_update",
    "sync_cards_delete", "sync_reviews_insert", "sync_reviews_update", "sync_reviews_delete",
};

// Checks for an exact match in both directions: a missing object fails, and so does an extra one,
// such as a helper table that a migration forgot to drop.
TEST(Schema, FreshFileGetsEveryTableIndexAndTrigger) {
  Harness h;
  EXPECT_EQ(h.load(), kDb);

  std::vector<std::string> tables;
  for (const auto& [name, columns] : kTables) tables.push_back(name);
  // The loader's own bookkeeping table is not part of kTables, yet it sits in the same file, so it
  // has to join the expected names for the exact match.
  tables.push_back(std::string(kMigrationTable));
  // SQLite keeps internal tables under the sqlite_ prefix, which is reserved for it. The NOT LIKE
  // leaves them out, so they need no entry in kTables.
  EXPECT_THAT(
      texts(h.select("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"), "name"),
      UnorderedElementsAreArray(tables));
  // ElementsAreArray is sensitive to order, unlike the matcher used for the table names, so a
  // column in the wrong place fails even when its definition is right.
  for (const auto& [table, columns] : kTables) EXPECT_THAT(columns_of(h, table), ElementsAreArray(columns)) << table;

  std::map<std::string, std::string> indexes;
  // Indexes that SQLite makes by itself for PRIMARY KEY and UNIQUE constraints have a NULL sql
  // column. Filtering on it keeps only those written as CREATE INDEX, which are the ones kIndexes
  // lists.
  for (const auto& row :
       h.select("SELECT name, tbl_name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL")) {
    auto name = row["name"].get<std::string>();
    // sqlite_master has no uniqueness column, so the flag comes from the index list of the owning
    // table. The name unique is an SQL keyword and has to be quoted. at(0) throws if the index is
    // not listed under its table.
    auto list = h.select("SELECT \"unique\" AS u FROM pragma_index_list($1) WHERE name = $2", {row["tbl_name"], name});
    std::string text = row["tbl_name"].get<std::string>() + (list.at(0)["u"] == 1 ? " UNIQUE (" : " (");
    // seqno is the position within the index, so sorting by it gives the key order. For
    // idx_chat_messages_chat the parts are chat_id and created_at, and the text becomes
    // "chat_messages (chat_id, created_at)". An index over an expression has a NULL name here, on
    // which get<std::string>() would throw.
    auto parts = h.select("SELECT name FROM pragma_index_info($1) ORDER BY seqno", {name});
    for (std::size_t i = 0; i < parts.size(); ++i) text += (i ? ", " : "") + parts[i]["name"].get<std::string>();
    indexes[name] = text + ")";
  }
  EXPECT_EQ(indexes, kIndexes);

  EXPECT_THAT(texts(h.select("SELECT name FROM sqlite_master WHERE type = 'trigger'"), "name"),
              UnorderedElementsAreArray(kTriggers));

  // The set sorts the texts and merges equal ones, so the expected list below must be written in
  // alphabetical order.
  std::set<std::string> keys;
  // The last three tables are listed because they must contribute nothing: reviews, encounters and
  // lesson_progress hold ids of other rows without a foreign key, so their history outlives what
  // it refers to. A key added to one of them would show up as an extra entry.
  for (const auto& table : {"deck_items", "cards", "chat_messages", "reviews", "encounters", "lesson_progress"})
    for (const auto& fk : h.select("SELECT * FROM pragma_foreign_key_list($1)", {table}))
      keys.insert(std::string(table) + "." + fk["from"].get<std::string>() + " -> " + fk["table"].get<std::string>() +
                  "." + fk["to"].get<std::string>() + " " + fk["on_delete"].get<std::string>());
  EXPECT_THAT(keys, ElementsAre("cards.item_id -> items.id CASCADE", "chat_messages.chat_id -> chats.id CASCADE",
                                "deck_items.deck_id -> decks.id CASCADE", "deck_items.item_id -> items.id CASCADE"));

  // Files already in use record these version numbers, and the loader decides by them what is
  // still to run. A new migration therefore extends this list, and the counts of 4 in the tests
  // below have to grow with it.
  auto versions = h.select("SELECT version, description FROM vorn_migrations ORDER BY version");
  EXPECT_EQ(versions,
            json::parse(R"([{"version":1,"description":"init"},{"version":2,"description":"sync"},)"
                        R"({"version":3,"description":"indexes"},{"version":4,"description":"sync marks"}])"));
}

// What the pages rely on from the keys: duplicates refused or ignored, cascades with foreign keys on.
TEST(Schema, KeysAndCascades) {
  Harness h;
  h.load();
  // SQLite leaves foreign keys off on a new connection unless told otherwise. Without this line
  // the ON DELETE CASCADE clauses would do nothing, and the counts after the deletes would be
  // wrong.
  h.execute("PRAGMA foreign_keys = ON");
  // All three rows share term_norm 'neko'. 'p' differs from 'w' only in kind and 'e' only in lang,
  // so their acceptance shows that the unique index really spans all three columns.
  h.execute(R"(INSERT INTO items (id, lang, kind, term, term_norm, created_at, updated_at) VALUES
               ('w', 'ja', 'word', 'Neko', 'neko', 1, 1), ('p', 'ja', 'phrase', 'Neko', 'neko', 1, 1),
               ('e', 'en', 'word', 'Neko', 'neko', 1, 1))");
  // The statement leaves out kind, which defaults to 'word'. The new row thus has the key (ja,
  // word, neko) that 'w' already holds, even though its id and the spelling of its term differ.
  EXPECT_THAT(h.error("main", "execute",
                      {{"db", kDb},
                       {"query",
                        "INSERT INTO items (id, lang, term, term_norm, created_at, updated_at) "
                        "VALUES ('w2', 'ja', 'neko', 'neko', 2, 2)"}}),
              HasSubstr("UNIQUE constraint failed: items.lang, items.kind, items.term_norm"));

  h.execute("INSERT INTO decks (id, name, created_at, updated_at) VALUES ('d', 'Deck', 1, 1)");
  h.execute("INSERT INTO deck_items (deck_id, item_id, added_at) VALUES ('d', 'w', 1)");
  // The first number of the answer is the count of rows changed. The pair (d, w) is already the
  // primary key of a row, so the insert is skipped without an error and the count is 0.
  EXPECT_EQ(h.execute("INSERT OR IGNORE INTO deck_items (deck_id, item_id, added_at) VALUES ('d', 'w', 2)")[0], 0);
  // Neither row names a template, so both get 'recognition'. The first takes the place (w,
  // recognition) and the second is dropped, leaving c1 as the card that the review below refers
  // to.
  h.execute("INSERT OR IGNORE INTO cards (id, item_id, due) VALUES ('c1', 'w', 0), ('c2', 'w', 0)");
  EXPECT_EQ(h.select("SELECT count(*) AS n FROM cards")[0]["n"], 1) << "one card per item and template";
  h.execute("INSERT INTO cards (id, item_id, template, due) VALUES ('c3', 'w', 'production', 0)");
  h.execute("INSERT INTO reviews (id, card_id, item_id, rating, reviewed_at) VALUES ('r', 'c1', 'w', 3, 5)");
  h.execute("INSERT INTO encounters (id, item_id, kind, correct, created_at) VALUES ('n', 'w', 'mc', 1, 5)");

  // Takes c1, c3 and the deck_items row along by cascade. The review and the encounter name the
  // word too, but no foreign key ties them to it, so one of each remains.
  h.execute("DELETE FROM items WHERE id = 'w'");
  auto counts = h.select(
      "SELECT (SELECT count(*) FROM cards) AS cards, (SELECT count(*) FROM deck_items) AS deck_items,"
      " (SELECT count(*) FROM reviews) AS reviews, (SELECT count(*) FROM encounters) AS encounters");
  EXPECT_EQ(counts[0], json::parse(R"({"cards":0,"deck_items":0,"reviews":1,"encounters":1})"));

  h.execute("INSERT INTO chats (id, kind, created_at, updated_at) VALUES ('t', 'tutor', 1, 1)");
  h.execute("INSERT INTO chat_messages (id, chat_id, role, content, created_at) VALUES ('m', 't', 'user', 'hi', 1)");
  h.execute("DELETE FROM chats");
  EXPECT_EQ(h.select("SELECT count(*) AS n FROM chat_messages")[0]["n"], 0);

  // No id is given. An INTEGER PRIMARY KEY column stands for the rowid, so SQLite numbers the rows
  // itself, here 1 and 2.
  h.execute("INSERT INTO ai_usage (day, created_at) VALUES ('2026-01-01', 1), ('2026-01-01', 2)");
  EXPECT_EQ(h.select("SELECT id FROM ai_usage ORDER BY id"), json::parse(R"([{"id":1},{"id":2}])"));
}

// A probe migration that counts how often it ran.
const Migration kProbe[] = {
    {1, "probe", "CREATE TABLE IF NOT EXISTS probe (run INTEGER); INSERT INTO probe VALUES (1);"},
};

// Each load reaches the file by another route: the same window again, a second window, a reopened
// window, and a second service on the same file standing in for a program restart. The probe must
// have run for the first of them only.
TEST(Migrations, RunOnceAcrossLoadsWindowsAndStarts) {
  Harness h(kProbe);
  h.load("main");
  h.load("main");
  h.load("overlay");
  ASSERT_TRUE(h.call("main", "close", json::object()));
  h.load("main");
  Harness restarted(h, kProbe);
  restarted.load("popup");
  // CREATE TABLE IF NOT EXISTS lets a repeated run of the probe succeed, so no load would fail.
  // The extra row that a repeat inserts is what would give it away.
  EXPECT_EQ(h.select("SELECT count(*) AS n FROM probe")[0]["n"], 1);

  // The real scripts fail when run twice (the column is added without IF NOT EXISTS), so a second
  // start over the library file must apply nothing.
  Harness library;
  library.load("main");
  Harness again(library, library_migrations());
  again.load("overlay");
  // This service has loaded only the overlay window, so the query must name that window. The
  // default one has no connection here.
  EXPECT_EQ(again.select("SELECT count(*) AS n FROM vorn_migrations", json::array(), "overlay")[0]["n"], 4);
}

TEST(Migrations, AnOlderFileGetsOnlyWhatItLacks) {
  // first(1) cuts the list down to the initial migration, which gives a file as a program that
  // knew only version 1 would have left it.
  Harness old(library_migrations().first(1));
  old.load();
  old.execute(
      "INSERT INTO items (id, lang, term, term_norm, created_at, updated_at) VALUES ('w', 'ja', 'a', 'a', 1, 1)");
  // Proves that geo is not there yet. Without this check the test would also pass if the first
  // migration already created the column.
  EXPECT_EQ(old.select("SELECT count(*) AS n FROM pragma_table_info('items') WHERE name = 'geo'")[0]["n"], 0);

  Harness updated(old, library_migrations());
  updated.load();
  // The word written before the update is still there, and the new column reads as null in it
  // because geo has no default.
  EXPECT_EQ(updated.select("SELECT id, geo FROM items"), json::parse(R"([{"id":"w","geo":null}])"));
  EXPECT_EQ(updated.select("SELECT version FROM vorn_migrations ORDER BY version"),
            json::parse(R"([{"version":1},{"version":2},{"version":3},{"version":4}])"));
}

// Rows an older program left marked by a run it never finished queue their next edit.
TEST(Migrations, MarksAnOlderLibraryKeptInATableAreGone) {
  // Stops before the fourth migration. At this point the marks are still rows of the table
  // sync_applying, which the statement below fills by hand.
  Harness old(library_migrations().first(3));
  old.load();
  old.execute("INSERT INTO kv (key, value) VALUES ('sync_on', 'true')");
  old.execute(
      "INSERT INTO items (id, lang, term, term_norm, created_at, updated_at) VALUES ('w', 'ja', 'a', 'a', 1, 1)");
  old.execute("INSERT INTO sync_applying (kind, id) VALUES ('item', 'w')");

  Harness updated(old, library_migrations());
  updated.load();
  // Clears whatever the insert above may have queued, so a row found in the outbox afterwards can
  // only come from the update that follows.
  updated.execute("DELETE FROM sync_outbox");
  updated.execute("UPDATE items SET meaning = 'x' WHERE id = 'w'");
  EXPECT_EQ(updated.select("SELECT kind, id FROM sync_outbox"), json::parse(R"([{"kind":"item","id":"w"}])"));
  // The fourth migration also has to remove the old table itself. Searching by name alone covers
  // any kind of object that might still carry it.
  EXPECT_EQ(updated.select("SELECT count(*) AS n FROM sqlite_master WHERE name = 'sync_applying'")[0]["n"], 0);
}

TEST(Migrations, RunInVersionOrderWhateverTheListOrder) {
  // Version 2 inserts into the table that version 1 creates. Run in list order, it would fail with
  // a missing table, so a load that succeeds already shows the sorting.
  const Migration reversed[] = {
      {2, "second", "INSERT INTO t VALUES ('second');"},
      {1, "first", "CREATE TABLE t (x TEXT); INSERT INTO t VALUES ('first');"},
  };
  Harness h(reversed);
  h.load();
  EXPECT_EQ(h.select("SELECT x FROM t ORDER BY rowid"), json::parse(R"([{"x":"first"},{"x":"second"}])"));
}

TEST(Migrations, AFailedMigrationLeavesNothingBehindAndFailsTheLoad) {
  // The second script breaks only at its third statement. By then the table half exists and holds
  // a row, so there is real work to undo.
  const Migration broken[] = {
      {1, "good", "CREATE TABLE good (x);"},
      {2, "bad", "CREATE TABLE half (x); INSERT INTO half VALUES (1); SELEC 1;"},
  };
  Harness h(broken);
  auto error = h.error("main", "load", {{"db", kDb}});
  EXPECT_THAT(error, HasSubstr("migration 2 \"bad\" failed"));
  EXPECT_THAT(error, HasSubstr("near \"SELEC\": syntax error"));
  // A load that fails must not leave the window with an open connection to a half-prepared
  // library. Later calls get the same answer as if load had never been called.
  EXPECT_EQ(h.error("main", "select", {{"db", kDb}, {"query", "SELECT 1"}}), "database sqlite:vorn.db is not loaded");

  // Neither script says IF NOT EXISTS. If half had survived the failed run, or if good existed
  // without being recorded as applied, creating it again would make this load fail.
  const Migration fixed[] = {broken[0], {2, "bad", "CREATE TABLE half (x);"}};
  Harness later(h, fixed);
  later.load();
  EXPECT_EQ(later.select("SELECT version FROM vorn_migrations"), json::parse(R"([{"version":1},{"version":2}])"));
  EXPECT_EQ(later.select("SELECT count(*) AS n FROM half")[0]["n"], 0) << "the failed run's insert was rolled back";
}

TEST(Migrations, ThreeWindowsLoadingAtOnceApplyEachOnce) {
  // Two real migrations come first so that the racing loads have actual work to do. The probe has
  // no IF NOT EXISTS, so applying it twice fails a load, and its row count shows that it ran
  // exactly once.
  const Migration counted[] = {
      library_migrations()[0],
      library_migrations()[1],
      {3, "probe", "CREATE TABLE probe (run INTEGER); INSERT INTO probe VALUES (1);"},
  };
  // Whether the loads really collide depends on timing, so the race is repeated. Every round
  // builds a new Harness and with it a file that still needs all its migrations.
  for (int round = 0; round < 15; ++round) {
    Harness h(counted);
    Harness second_start(h, counted);  // a second service over the same file races too
    std::vector<std::future<Result<std::string>>> loads;
    // start() hands back a future without waiting for the answer, so all four loads are under way
    // before the first wait. Calling load() here would run them one after another and test
    // nothing.
    for (const char* window : {"main", "overlay", "popup"}) loads.push_back(h.start(window, "load", {{"db", kDb}}));
    loads.push_back(second_start.start("main", "load", {{"db", kDb}}));
    for (auto& load : loads) {
      auto answer = Harness::wait(load);
      ASSERT_TRUE(answer) << "round " << round << ": " << answer.error().message;
    }
    EXPECT_EQ(h.select("SELECT count(*) AS n FROM probe")[0]["n"], 1) << "round " << round;
    // Joins all recorded versions into one text. A migration recorded twice would lengthen it, for
    // example to "1,1,2,3".
    EXPECT_EQ(h.select("SELECT group_concat(version) AS v FROM vorn_migrations")[0]["v"], "1,2,3");
  }
}

// ---- the "sync" triggers

class SyncTriggers : public ::testing::Test {
 protected:
  // Foreign keys are switched on so that deleting a word also deletes its cards, which the queue
  // tests count on. Sync stays off at this point: each test that needs it adds the sync_on row to
  // kv itself.
  void SetUp() override {
    h.load();
    h.execute("PRAGMA foreign_keys = ON");
  }
  // The time is left out because it differs from run to run, and the sorting makes the result
  // comparable with a fixed list.
  json outbox() { return h.select("SELECT kind, id FROM sync_outbox ORDER BY kind, id"); }
  // Gives -1 when the row is not queued. That is below every time the tests compare with, so a
  // missing row fails the comparison instead of throwing.
  std::int64_t queued_at(const std::string& kind, const std::string& id) {
    auto rows = h.select("SELECT updated_at FROM sync_outbox WHERE kind = $1 AND id = $2", {kind, id});
    return rows.empty() ? -1 : rows[0]["updated_at"].get<std::int64_t>();
  }
  // Milliseconds since the Unix epoch, the unit in which the outbox times are compared.
  static std::int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  }
  // The id is also used as term and term_norm. Words with different ids therefore never collide on
  // the unique index over lang, kind and term_norm.
  void add_word(const std::string& id) {
    h.execute("INSERT INTO items (id, lang, term, term_norm, created_at, updated_at) VALUES ($1, 'ja', $1, $1, 1, 1)",
              {id});
  }
  // GoogleTest builds a new fixture object for each test, so no test sees the rows, marks or sync
  // setting of another.
  Harness h;
};

// The kv table has no sync_on row here. The final delete cascades to the card as well, so both
// direct and cascaded changes are shown to stay out of the queue.
TEST_F(SyncTriggers, DormantUntilSyncIsOn) {
  add_word("w0");
  h.execute("INSERT INTO cards (id, item_id, due) VALUES ('c0', 'w0', 0)");
  h.execute("INSERT INTO reviews (id, item_id, rating, reviewed_at) VALUES ('r0', 'w0', 3, 1)");
  h.execute("DELETE FROM items");
  EXPECT_EQ(outbox(), json::array());
}

TEST_F(SyncTriggers, QueueEveryChangeOfItemsCardsAndReviews) {
  h.execute("INSERT INTO kv (key, value) VALUES ('sync_on', 'true')");
  // Taken before the first change, it is the lower bound for every queued time in the loop.
  const std::int64_t before = now_ms();
  struct Case {
    const char* statement;
    const char* kind;
    const char* id;
  };
  // The order matters: the card needs the word, the updates need their rows, and the review is
  // deleted last. Each statement touches exactly one row, which the check on the affected count
  // relies on.
  const Case cases[] = {
      {"INSERT INTO items (id, lang, term, term_norm, created_at, updated_at) VALUES ('w', 'ja', 'a', 'a', 1, 1)",
       "item", "w"},
      {"INSERT INTO cards (id, item_id, due) VALUES ('c', 'w', 0)", "card", "c"},
      {"INSERT INTO reviews (id, card_id, item_id, rating, reviewed_at) VALUES ('r', 'c', 'w', 3, 1)", "review", "r"},
      {"UPDATE items SET meaning = 'x' WHERE id = 'w'", "item", "w"},
      {"UPDATE cards SET reps = 1 WHERE id = 'c'", "card", "c"},
      {"UPDATE reviews SET rating = 4 WHERE id = 'r'", "review", "r"},
      {"DELETE FROM reviews WHERE id = 'r'", "review", "r"},
  };
  for (const auto& c : cases) {
    // Emptied before each case, so the outbox can hold only what this one statement queued.
    // Otherwise the entry from an earlier insert would hide an update that queued nothing.
    h.execute("DELETE FROM sync_outbox");
    auto changed = h.execute(c.statement);
    EXPECT_EQ(changed[0], 1) << c.statement << ": the outbox row is not counted as affected";
    EXPECT_EQ(outbox(), json::array({{{"kind", c.kind}, {"id", c.id}}})) << c.statement;
    auto at = queued_at(c.kind, c.id);
    // The millisecond of slack on either side allows for the queued time and now_ms() being
    // rounded differently.
    EXPECT_GE(at, before - 1) << c.statement;
    EXPECT_LE(at, now_ms() + 1) << c.statement;
  }

  // Deleting a word queues it and the cards its deletion cascades to; its reviews stay.
  h.execute("INSERT INTO cards (id, item_id, template, due) VALUES ('c2', 'w', 'production', 0)");
  h.execute("INSERT INTO reviews (id, item_id, rating, reviewed_at) VALUES ('r2', 'w', 3, 1)");
  h.execute("DELETE FROM sync_outbox");
  // The card c is left over from the cases above, so two cards go with the word. Cascaded deletes
  // fire the delete trigger of cards like direct ones. r2 is neither deleted nor queued, so no
  // review appears in the result.
  h.execute("DELETE FROM items WHERE id = 'w'");
  EXPECT_EQ(outbox(), json::parse(R"([{"kind":"card","id":"c"},{"kind":"card","id":"c2"},{"kind":"item","id":"w"}])"));
}

TEST_F(SyncTriggers, OneRowPerChangedRowWhoseTimeNeverGoesBack) {
  h.execute("INSERT INTO kv (key, value) VALUES ('sync_on', 'true')");
  add_word("w");
  h.execute("UPDATE items SET meaning = 'a' WHERE id = 'w'");
  h.execute("UPDATE items SET meaning = 'b' WHERE id = 'w'");
  // One insert and two updates leave a single entry, because kind and id together form the primary
  // key of the outbox.
  EXPECT_EQ(outbox(), json::parse(R"([{"kind":"item","id":"w"}])"));

  // Sets the queued time far into the past, so the next change must move it forward by an amount
  // no clock rounding could explain.
  h.execute("UPDATE sync_outbox SET updated_at = 1");
  h.execute("UPDATE items SET meaning = 'c' WHERE id = 'w'");
  EXPECT_GT(queued_at("item", "w"), 1) << "a later change moves the time on";

  // 86,400,000 ms is 24 x 60 x 60 x 1000, one day ahead. It stands for an entry queued while the
  // clock was running fast: the next edit carries an earlier time, and the later one has to win.
  const std::int64_t future = now_ms() + 86'400'000;
  h.execute("UPDATE sync_outbox SET updated_at = $1", {future});
  h.execute("UPDATE items SET meaning = 'd' WHERE id = 'w'");
  EXPECT_EQ(queued_at("item", "w"), future) << "a newer queued time is kept";
}

// A page marks the rows it writes from the service. The marks hold back that page's own writes only:
// another page of the same window (a second browser tab shares the window's connection), another
// window, and every page after the marking one closed or the program started again queue their edits.
TEST_F(SyncTriggers, RowsBeingAppliedAreNotSentBackByThePageApplyingThem) {
  h.execute("INSERT INTO kv (key, value) VALUES ('sync_on', 'true')");
  h.load("overlay");
  add_word("w");
  add_word("v");
  // The last two arguments are the window and the page that make the call. 'v' is the id of a word
  // but is marked as a card, so the first check can tell whether the kind is compared along with
  // the id.
  const auto mark = [&] { h.execute("SELECT sync_mark('item', 'w'), sync_mark('card', 'v')", {}, "main", "applying"); };
  // Clears the queue, edits 'w' as the given page in the given window, and returns what was
  // queued. The page name also serves as the new meaning.
  const auto edit_w = [&](const std::string& window, const std::string& page) {
    h.execute("DELETE FROM sync_outbox");
    h.execute("UPDATE items SET meaning = $1 WHERE id = 'w'", {page}, window, page);
    return outbox();
  };
  const json queued = json::parse(R"([{"kind":"item","id":"w"}])");

  mark();
  h.execute("DELETE FROM sync_outbox");
  // Without a WHERE clause the update reaches both words. Only 'v' is queued, since its mark is
  // for a card and not for an item.
  h.execute("UPDATE items SET meaning = 'x'", {}, "main", "applying");
  EXPECT_EQ(outbox(), json::parse(R"([{"kind":"item","id":"v"}])")) << "only the pair (item, w) is skipped";
  EXPECT_EQ(edit_w("main", "applying"), json::array());

  EXPECT_EQ(edit_w("main", "another tab"), queued) << "a page sharing the connection";
  EXPECT_EQ(edit_w("overlay", "lens"), queued) << "another window";
  // Repeated after the edits of the other pages, to show that those neither used up nor cleared
  // the marks.
  EXPECT_EQ(edit_w("main", "applying"), json::array()) << "the marks stay the applying page's";

  h.execute("SELECT sync_unmark()", {}, "main", "another tab");
  EXPECT_EQ(edit_w("main", "applying"), json::array()) << "a page unmarks only its own rows";
  h.execute("SELECT sync_unmark()", {}, "main", "applying");
  EXPECT_EQ(edit_w("main", "applying"), queued) << "unmarked";

  // The unmark above emptied this page's marks, so each ending tested from here on has to begin by
  // setting them again.
  mark();
  h.page_closed("applying");
  EXPECT_EQ(edit_w("main", "applying"), queued) << "the marks ended with their page";

  mark();
  ASSERT_TRUE(h.call("main", "close", json::object()));
  h.load("main");
  EXPECT_EQ(edit_w("main", "applying"), queued) << "a new connection holds no marks";

  // The marks are set in the first service, which stays open, while a second one opens the same
  // file. Had the marks been written to the file, the restarted service would find them.
  mark();
  Harness restarted(h, library_migrations());
  restarted.load("main");
  restarted.execute("DELETE FROM sync_outbox");
  restarted.execute("UPDATE items SET meaning = 'after a crash' WHERE id = 'w'", {}, "main", "applying");
  EXPECT_EQ(restarted.select("SELECT kind, id FROM sync_outbox"), queued) << "nor does another start";
}

// Only the pages' own statements mark or unmark: a trigger or view that tried would fail.
TEST_F(SyncTriggers, MarkingIsForThePagesStatementsOnly) {
  h.execute("CREATE TABLE t (x)");
  // Creating the trigger succeeds. The refusal comes only when a statement would make it run,
  // which is why the error is expected from the INSERT below.
  h.execute("CREATE TRIGGER t_marks AFTER INSERT ON t BEGIN SELECT sync_mark('item', NEW.x); END");
  EXPECT_THAT(h.error("main", "execute", {{"db", kDb}, {"query", "INSERT INTO t VALUES ('w')"}}),
              HasSubstr("unsafe use of sync_mark"));
}

TEST_F(SyncTriggers, RemovingSyncOnStopsQueuingAndKeepsWhatIsQueued) {
  h.execute("INSERT INTO kv (key, value) VALUES ('sync_on', 'false')");  // presence arms, not the value
  add_word("w");
  h.execute("DELETE FROM kv WHERE key = 'sync_on'");
  add_word("v");
  // Deletes both words after the sync_on row is gone. Neither delete is queued, and 'v' was never
  // queued at all, so only the entry from inserting 'w' remains.
  h.execute("DELETE FROM items");
  EXPECT_EQ(outbox(), json::parse(R"([{"kind":"item","id":"w"}])"));
}

}  // namespace
}  // namespace vorn::sql::testing
