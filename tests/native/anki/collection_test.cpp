/*
 * The collection tests describe a small SQLite file as SQL text, have it read by
 * read_anki_collection, and compare the package, its JSON or its error message with exact expected
 * values. In the fixture, build runs the schema and then the test's statements, read passes the
 * resulting file to the reader, and read_json and error_of reduce the outcome to something
 * directly comparable. Parameterized suites derive from the same fixture and take tables of cases
 * for field order, splitting and failures. The last two tests call contains_text and package_json
 * directly, without a file.
 */
#include "anki/collection.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "anki/package.hpp"
#include "core/json.hpp"
#include "package_builder.hpp"

namespace vorn::anki {
namespace {

namespace fs = std::filesystem;

using testing::Database;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using testing::TempDir;

// Builds an SQL string literal by doubling each single quote, so it's becomes 'it''s'. JSON
// documents and field texts can therefore be put into a statement as they are.
std::string quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// One collection file per test, in the legacy layout plus whatever the test adds.
class AnkiCollection : public ::testing::Test {
 protected:
  // The counter gives each call a fresh file, c1.anki2, then c2.anki2, so a test can read several
  // collections without meeting tables that already exist.
  fs::path build(std::string_view sql, std::string_view schema = testing::kLegacySchema) {
    auto file = dir_ / ("c" + std::to_string(++count_) + ".anki2");
    // The Database is a temporary and is destroyed at the end of this statement, before the reader
    // gets the path.
    Database(file).exec(schema).exec(sql);
    return file;
  }
  Result<AnkiPackage> read(std::string_view sql, std::string_view schema = testing::kLegacySchema) {
    return read_anki_collection(build(sql, schema).string());
  }
  json read_json(std::string_view sql, std::string_view schema = testing::kLegacySchema) {
    auto package = read(sql, schema);
    if (!package) {
      // ADD_FAILURE is used because the ASSERT macros return void and cannot stand in a function
      // with a result. The test goes on with the null value, so its comparison fails too instead
      // of touching a missing package.
      ADD_FAILURE() << package.error().message;
      return nullptr;
    }
    return json::parse(package_json(*package));
  }
  std::string error_of(std::string_view sql, std::string_view schema = testing::kLegacySchema) {
    auto package = read(sql, schema);
    // A read that unexpectedly succeeds yields this marker, so the comparison with the expected
    // message fails and shows why.
    return package ? "<read without error>" : package.error().message;
  }
  // Like note and card, this returns one complete INSERT ending in a semicolon, so tests join the
  // pieces with + and the order of the pieces is the order of insertion.
  static std::string col(std::string_view models, std::string_view decks) {
    return "INSERT INTO col (id, models, decks) VALUES (1, " + quoted(models) + ", " + quoted(decks) + ");";
  }
  // The caller joins the fields in flds with the unit separator \x1f, and separates tags with
  // white space.
  static std::string note(std::int64_t id, std::int64_t mid, std::string_view flds, std::string_view tags = "") {
    return "INSERT INTO notes (id, mid, flds, tags) VALUES (" + std::to_string(id) + ", " + std::to_string(mid) + ", " +
           quoted(flds) + ", " + quoted(tags) + ");";
  }
  static std::string card(std::int64_t id, std::int64_t nid, std::int64_t did, int ord) {
    return "INSERT INTO cards (id, nid, did, ord) VALUES (" + std::to_string(id) + ", " + std::to_string(nid) + ", " +
           std::to_string(did) + ", " + std::to_string(ord) + ");";
  }

  TempDir dir_{"anki-collection"};
  int count_ = 0;
};

// --- legacy documents -----------------------------------------------------------------------------

TEST_F(AnkiCollection, ReadsALegacyCollectionWhole) {
  // "Back" stands first in the array but has ord 1, so the expected "Front", "Back" can only come
  // from sorting by ord.
  auto models = R"({"100": {"name": "Basic", "flds": [{"name": "Back", "ord": 1}, {"name": "Front", "ord": 0}]}})";
  auto decks = R"({"1": {"name": "Default"}, "2": {"name": "Lang::Verbs"}})";
  // Note 20 is inserted before note 10, yet 10 is expected first: notes come out by id. The padded
  // tag text " verb  n5 " has to give exactly two tags, with no empty ones from the extra spaces.
  json got = read_json(col(models, decks) + note(20, 100, "食べる\x1f<b>to eat</b>", " verb  n5 ") + card(1, 20, 2, 0) +
                       note(10, 100, "飲む\x1fto drink") + card(2, 10, 1, 0));
  EXPECT_EQ(got, json::parse(R"({
    "notes": [
      {"id": 10, "model": "Basic", "deck": "Default", "fieldNames": ["Front", "Back"], "fields": ["飲む", "to drink"], "tags": []},
      {"id": 20, "model": "Basic", "deck": "Lang::Verbs", "fieldNames": ["Front", "Back"], "fields": ["食べる", "<b>to eat</b>"], "tags": ["verb", "n5"]}
    ],
    "decks": ["Default", "Lang::Verbs"],
    "models": ["Basic"]
  })"));
}

// The name doubles as the suffix of the generated test name, so within one suite it must be unique
// and made of letters, digits and underscores.
struct FieldOrderCase {
  const char* name;
  const char* flds;  // the legacy `flds` member, as JSON
  std::vector<std::string> expected;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const FieldOrderCase& c, std::ostream* os) { *os << c.name; }

class AnkiLegacyFieldOrder : public AnkiCollection, public ::testing::WithParamInterface<FieldOrderCase> {};

TEST_P(AnkiLegacyFieldOrder, FollowsOrdStably) {
  // The flds text is pasted in as raw JSON, which lets a case supply a wrong shape such as an
  // object. The key "5" is the type id that the note below refers to.
  std::string models = std::string(R"({"5": {"name": "T", "flds": )") + GetParam().flds + "}}";
  auto package = read(col(models, "{}") + note(1, 5, "x"));
  ASSERT_TRUE(package) << package.error().message;
  // The note has one field whatever the case, so the names are those of the note type and are not
  // cut or padded to the note's fields.
  EXPECT_EQ(package->notes.at(0).field_names, GetParam().expected);
}

// Ties keep array order: with x and y at 1 and z at 0 the result is z, x, y. An ord that is
// missing, decimal, text or beyond the signed 64-bit range (18446744073709551615 is 2^64 - 1)
// counts as 0. So in the decimal and text case b and c both sort as 0, ahead of a at 1, giving b,
// c, a. Negative values are honoured and come before 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnkiLegacyFieldOrder,
    ::testing::Values(
        FieldOrderCase{"by_ord",
                       R"([{"name": "c", "ord": 2}, {"name": "a", "ord": 0}, {"name": "b", "ord": 1}])",
                       {"a", "b", "c"}},
        FieldOrderCase{"equal_ords_keep_array_order",
                       R"([{"name": "x", "ord": 1}, {"name": "y", "ord": 1}, {"name": "z", "ord": 0}])",
                       {"z", "x", "y"}},
        FieldOrderCase{
            "missing_ord_sorts_as_zero", R"([{"name": "late", "ord": 1}, {"name": "none"}])", {"none", "late"}},
        FieldOrderCase{"missing_name_is_empty", R"([{"ord": 0}, {"name": "n", "ord": 1}])", {"", "n"}},
        FieldOrderCase{"decimal_and_text_ords_count_as_zero",
                       R"([{"name": "a", "ord": 1}, {"name": "b", "ord": 1.0}, {"name": "c", "ord": "0"}])",
                       {"b", "c", "a"}},
        FieldOrderCase{"ord_out_of_range_counts_as_zero",
                       R"([{"name": "a", "ord": 1}, {"name": "b", "ord": 18446744073709551615}])",
                       {"b", "a"}},
        FieldOrderCase{"negative_ord_first", R"([{"name": "a", "ord": 0}, {"name": "b", "ord": -3}])", {"b", "a"}},
        FieldOrderCase{"empty_array", R"([])", {}}, FieldOrderCase{"not_an_array", R"({"name": "x"})", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AnkiCollection, LegacyKeysAreReadAsSignedDecimalIdsAndTheLastKeyWins) {
  // Byte order: "" < "+7" < "-3" < "07" < "7" < "999…" < "abc". The keys +7, 07 and 7 all give 7; the empty
  // key, the out-of-range one and the letters all give 0.
  auto models = R"({"+7": {"name": "plus"}, "07": {"name": "zero"}, "7": {"name": "plain"},
                    "abc": {"name": "letters"}, "": {"name": "empty"}, "-3": {"name": "minus"},
                    "99999999999999999999": {"name": "too big"}})";
  auto package = read(col(models, "{}") + note(1, 7, "a") + note(2, 0, "b") + note(3, -3, "c"));
  ASSERT_TRUE(package) << package.error().message;
  EXPECT_EQ(package->notes[0].model, "plain");
  // In the document text "too big" is the last entry whose key gives 0, but "abc" is the last in
  // byte order. Expecting "letters" pins down that key order decides, not the order of writing.
  EXPECT_EQ(package->notes[1].model, "letters");
  EXPECT_EQ(package->notes[2].model, "minus");
}

TEST_F(AnkiCollection, UnusableLegacyModelsGiveNoteWithoutFieldNames) {
  // The list runs from an empty text through invalid JSON, a wrong top-level type and trailing
  // text to an entry that is no object or has a numeric name. None of them may fail the read; the
  // type is merely treated as unknown.
  for (const char* models : {"", "{}", "not json", "[1, 2]", "{} trailing", R"({"5": 3})", R"({"5": {"name": 3}})"}) {
    SCOPED_TRACE(models);
    // The literal is split after \x1f because a hex escape takes in as many hex digits as follow,
    // and b is one. The same split appears wherever a letter from a to f follows the separator.
    auto package = read(col(models, "{}") + note(1, 5,
                                                 "a\x1f"
                                                 "b"));
    ASSERT_TRUE(package) << package.error().message;
    EXPECT_EQ(package->notes[0].model, "Note");
    EXPECT_THAT(package->notes[0].field_names, IsEmpty());
    EXPECT_THAT(package->notes[0].fields, ElementsAre("a", "b"));
  }
}

TEST_F(AnkiCollection, LegacyDeckNamesDefaultAndNestedLevelsAreJoined) {
  auto decks = R"({"1": {"name": "Top\u001fSub"}, "2": {"id": 2}, "3": "not an object"})";
  auto package = read(col("{}", decks) + note(1, 0, "a") + card(1, 1, 1, 0) + note(2, 0, "b") + card(2, 2, 2, 0) +
                      note(3, 0, "c") + card(3, 3, 3, 0));
  ASSERT_TRUE(package) << package.error().message;
  EXPECT_EQ(package->notes[0].deck, "Top::Sub");
  EXPECT_EQ(package->notes[1].deck, "Default");
  EXPECT_EQ(package->notes[2].deck, "Default");
  // Two notes are in "Default", but the list names it once.
  EXPECT_THAT(package->decks, ElementsAre("Default", "Top::Sub"));
}

// --- newer layout -----------------------------------------------------------------------------------

TEST_F(AnkiCollection, NewerTablesWinAndColIsNotReadWhenTheyAreFull) {
  // The newer tables are added beside the legacy ones, so both sources exist and the test shows
  // which is preferred.
  std::string tables = std::string(testing::kLegacySchema) + std::string(testing::kNewerTables);
  // Both documents in col are NULL, which would be an error if they were read, so a successful
  // read proves that they were left alone. The field of type 51 has no note type and must not show
  // up; char(31) is the \x1f between deck levels.
  std::string rows =
      "INSERT INTO col (id, models, decks) VALUES (1, NULL, NULL);"
      "INSERT INTO notetypes (id, name) VALUES (50, 'Vocab');"
      "INSERT INTO fields (ntid, ord, name) VALUES (50, 1, 'Meaning'), (50, 0, 'Word'), (51, 0, 'Orphan');"
      "INSERT INTO decks (id, name) VALUES (9, 'Japanese' || char(31) || 'Core');" +
      note(1, 50, "語\x1fword") + card(1, 1, 9, 0);
  json got = read_json(rows, tables);
  EXPECT_EQ(got, json::parse(R"({
    "notes": [{"id": 1, "model": "Vocab", "deck": "Japanese::Core", "fieldNames": ["Word", "Meaning"],
               "fields": ["語", "word"], "tags": []}],
    "decks": ["Japanese::Core"], "models": ["Vocab"]})"));

  // With the deck table empty the legacy documents are needed, and the NULL in `col` now fails.
  std::string without_decks =
      "INSERT INTO col (id, models, decks) VALUES (1, NULL, '{}');"
      "INSERT INTO notetypes (id, name) VALUES (50, 'Vocab');"
      "INSERT INTO fields (ntid, ord, name) VALUES (50, 0, 'Word');";
  // Only the decks are lacking, and their document is a valid '{}'. The error still names models,
  // so falling back for one of the two reads both columns.
  EXPECT_EQ(error_of(without_decks, tables), "Invalid column type Null at index: 0, name: models");
}

// Note types are taken from the newer layout only when both notetypes and fields exist. Here
// fields is missing, so the name 'Table' is passed over and even the name comes from the legacy
// document.
TEST_F(AnkiCollection, NoteTypesWithoutFieldsTableComeFromTheLegacyDocument) {
  std::string schema = std::string(testing::kLegacySchema) +
                       "CREATE TABLE notetypes (id integer primary key, name text collate unicase);";
  auto models = R"({"50": {"name": "Legacy", "flds": [{"name": "F", "ord": 0}]}})";
  auto package = read(col(models, "{}") + "INSERT INTO notetypes VALUES (50, 'Table');" + note(1, 50, "x"), schema);
  ASSERT_TRUE(package) << package.error().message;
  EXPECT_EQ(package->notes[0].model, "Legacy");
  EXPECT_THAT(package->notes[0].field_names, ElementsAre("F"));
}

// --- notes, cards, fields, tags --------------------------------------------------------------------

TEST_F(AnkiCollection, DeckComesFromTheLowestOrdCardOtherwiseImported) {
  auto decks = R"({"1": {"name": "First"}, "2": {"name": "Second"}})";
  // Card 10 has the lower id but ord 1, while card 11 has ord 0 and lies in deck 2, so "Second"
  // shows that ord decides. Note 2 has no card and note 3 has one in the unknown deck 999; both
  // end up in "Imported". Type 777 does not exist, yet the fields of note 4 are still split.
  auto package = read(col(R"({"5": {"name": "T"}})", decks) + note(1, 5, "two cards") + card(10, 1, 1, 1) +
                      card(11, 1, 2, 0) + note(2, 5, "no card") + note(3, 5, "unknown deck") + card(12, 3, 999, 0) +
                      note(4, 777,
                           "unknown type\x1f"
                           "still split") +
                      card(13, 4, 1, 0));
  ASSERT_TRUE(package) << package.error().message;
  EXPECT_EQ(package->notes[0].deck, "Second");
  EXPECT_EQ(package->notes[1].deck, "Imported");
  EXPECT_EQ(package->notes[2].deck, "Imported");
  EXPECT_EQ(package->notes[3].model, "Note");
  EXPECT_THAT(package->notes[3].field_names, IsEmpty());
  EXPECT_THAT(package->notes[3].fields, ElementsAre("unknown type", "still split"));
  EXPECT_THAT(package->decks, ElementsAre("First", "Imported", "Second"));
  EXPECT_THAT(package->models, ElementsAre("Note", "T"));
}

struct SplitCase {
  const char* name;
  std::string flds, tags;
  std::vector<std::string> fields, tag_list;
};
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class AnkiSplitting : public AnkiCollection, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(AnkiSplitting, FieldsAtUnitSeparatorTagsAtWhiteSpace) {
  // Type 0 and the missing card are deliberate gaps: splitting needs neither a known note type nor
  // a deck.
  auto package = read(col("{}", "{}") + note(1, 0, GetParam().flds, GetParam().tags));
  ASSERT_TRUE(package) << package.error().message;
  EXPECT_EQ(package->notes[0].fields, GetParam().fields);
  EXPECT_EQ(package->notes[0].tags, GetParam().tag_list);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnkiSplitting,
    ::testing::Values(SplitCase{"empty", "", "", {""}, {}},
                      SplitCase{"trailing_separator", "word\x1f", "  a  b  ", {"word", ""}, {"a", "b"}},
                      SplitCase{"two_fields_ideographic_space",
                                "a\x1f"
                                "b",
                                "x\u3000y",
                                {"a", "b"},
                                {"x", "y"}},
                      SplitCase{"repeated_tag_twice", "a", "dup dup", {"a"}, {"dup", "dup"}},
                      SplitCase{"other_white_space",
                                "a\x1f\x1f"
                                "c",
                                "a\u00a0b\tc\u0085d\u2028e\u205ff\u1680g\u200ah",
                                {"a", "", "c"},
                                {"a", "b", "c", "d", "e", "f", "g", "h"}},
                      SplitCase{"zero_width_space_is_not_white", "a", "a\u200bb", {"a"}, {"a\u200bb"}},
                      SplitCase{"markup_kept",
                                "<div>x &amp; y</div>\x1f[sound:a.mp3]\x1f{{c1::z}}",
                                "",
                                {"<div>x &amp; y</div>", "[sound:a.mp3]", "{{c1::z}}"},
                                {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AnkiCollection, EmptyCollectionIsNoError) {
  // The row in col is still required; without it the read fails, as the no_col_row case shows.
  EXPECT_EQ(read_json(col("{}", "{}")), json::parse(R"({"notes": [], "decks": [], "models": []})"));
}

TEST_F(AnkiCollection, TheOneNotePlaceholderAsksForANewerReader) {
  const std::string words = "Please update to the latest Anki version, then import the .colpkg/.apkg file again.";
  // The sentence stands in the second field, so the check is not limited to the first one.
  EXPECT_EQ(error_of(col("{}", "{}") + note(1, 0, "x\x1f" + words)),
            "This package needs a newer reader (collection.anki21b missing)");
  // Two notes with the same words are ordinary content, because the placeholder is recognised only
  // when it is the sole note. The upper-case text below is a sole note but does not match, as the
  // search is case-sensitive.
  EXPECT_TRUE(read(col("{}", "{}") + note(1, 0, words) + note(2, 0, words)));
  EXPECT_TRUE(read(col("{}", "{}") + note(1, 0, "UPDATE TO THE LATEST ANKI")));
}

TEST_F(AnkiCollection, DeckAndModelListsSortByteWiseOnce) {
  auto decks = R"({"1": {"name": "Default"}, "2": {"name": "lower"}, "3": {"name": "Default::Sub"}})";
  auto models = R"({"5": {"name": "b"}, "6": {"name": "B"}})";
  // Note 1 has no card and so brings in "Imported". Notes 2 and 3 share "Default", and each model
  // is used more than once, yet every name is listed a single time.
  auto package = read(col(models, decks) + note(1, 5, "a") + note(2, 6, "b") + card(1, 2, 1, 0) + note(3, 5, "c") +
                      card(2, 3, 1, 0) + note(4, 6, "d") + card(3, 4, 2, 0) + note(5, 6, "e") + card(4, 5, 3, 0));
  ASSERT_TRUE(package) << package.error().message;
  // Byte order puts upper-case letters before lower-case ones, so "lower" comes after "Imported"
  // and "B" (0x42) before "b" (0x62).
  EXPECT_THAT(package->decks, ElementsAre("Default", "Default::Sub", "Imported", "lower"));
  EXPECT_THAT(package->models, ElementsAre("B", "b"));
}

// --- failures ---------------------------------------------------------------------------------------

struct FailureCase {
  const char* name;
  std::string sql;
  // The whole message, compared for equality, so a change of wording in the reader shows up here.
  std::string expected;
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class AnkiCollectionFailures : public AnkiCollection, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(AnkiCollectionFailures, AnswerTheirTexts) { EXPECT_EQ(error_of(GetParam().sql), GetParam().expected); }

// A valid row for col, put in front of a case's own statements so that the failure comes from
// those and not from a missing row.
const std::string kCol = "INSERT INTO col (id, models, decks) VALUES (1, '{}', '{}');";

// The index in a message counts the columns the reader selects: id, mid, flds, tags for notes and
// nid, did for cards. UTF-8 errors give the position and length of the bad part: 61 FF 62 fails at
// index 1 with one byte, E3 81 41 at index 0 with two, because E3 81 is a valid start that 41
// breaks off, and 61 E3 82 simply ends too soon. ED A0 would begin a surrogate and is refused
// after one byte. Views and generated columns are refused by layout, even where their rows would
// be readable.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnkiCollectionFailures,
    ::testing::Values(
        FailureCase{"null_tags", kCol + "INSERT INTO notes (id, mid, flds, tags) VALUES (1, 0, 'a', NULL);",
                    "Invalid column type Null at index: 3, name: tags"},
        FailureCase{"text_mid", kCol + "INSERT INTO notes (id, mid, flds, tags) VALUES (1, 'x', 'a', '');",
                    "Invalid column type Text at index: 1, name: mid"},
        FailureCase{"blob_flds", kCol + "INSERT INTO notes (id, mid, flds, tags) VALUES (1, 0, X'61', '');",
                    "Invalid column type Blob at index: 2, name: flds"},
        FailureCase{"real_did", kCol + "INSERT INTO cards (id, nid, did, ord) VALUES (1, 1, 1.5, 0);",
                    "Invalid column type Real at index: 1, name: did"},
        FailureCase{"invalid_utf8", kCol + "INSERT INTO notes VALUES (1, 'g', 0, 0, CAST(X'61FF62' AS TEXT), '');",
                    "Conversion error from type Text at index: 2, invalid utf-8 sequence of 1 bytes from index 1"},
        FailureCase{"surrogate", kCol + "INSERT INTO notes VALUES (1, 'g', 0, 0, 'a', CAST(X'41EDA080' AS TEXT));",
                    "Conversion error from type Text at index: 3, invalid utf-8 sequence of 1 bytes from index 1"},
        FailureCase{"broken_three_byte",
                    kCol + "INSERT INTO notes VALUES (1, 'g', 0, 0, CAST(X'E3814120' AS TEXT), '');",
                    "Conversion error from type Text at index: 2, invalid utf-8 sequence of 2 bytes from index 0"},
        FailureCase{"incomplete_utf8", kCol + "INSERT INTO notes VALUES (1, 'g', 0, 0, CAST(X'61E382' AS TEXT), '');",
                    "Conversion error from type Text at index: 2, incomplete utf-8 byte sequence from index 1"},
        FailureCase{"null_legacy_decks", "INSERT INTO col (id, models, decks) VALUES (1, '{}', NULL);",
                    "Invalid column type Null at index: 1, name: decks"},
        FailureCase{"no_col_row", "", "Query returned no rows"},
        FailureCase{"no_cards_table", kCol + "DROP TABLE cards;", "no such table: cards"},
        FailureCase{"no_ord_column", kCol + "DROP TABLE cards; CREATE TABLE cards (nid integer, did integer);",
                    "no such column: ord in SELECT nid, did FROM cards ORDER BY ord at offset 36"},
        FailureCase{"notes_is_a_view",
                    kCol + "DROP TABLE notes; CREATE VIEW notes AS SELECT 1 AS id, 0 AS mid, 'a' AS flds, '' AS tags;",
                    "not an Anki collection: `notes` is a view, not a table"},
        FailureCase{"notes_has_a_generated_column",
                    kCol + "DROP TABLE notes; CREATE TABLE notes (id integer primary key, mid integer, tags text, "
                           "flds text GENERATED ALWAYS AS (printf('%.*c', 100000000, 'x')) VIRTUAL);"
                           "INSERT INTO notes (id, mid, tags) VALUES (1, 0, '');",
                    "not an Anki collection: `notes` has generated columns"},
        FailureCase{"cards_is_a_view",
                    kCol + "DROP TABLE cards; CREATE VIEW cards AS SELECT 1 AS nid, 1 AS did, 0 AS ord;",
                    "not an Anki collection: `cards` is a view, not a table"}),
    [](const auto& info) { return std::string(info.param.name); });

// For the required tables notes and cards a view is an error; for an optional table such as decks
// it is treated as if the table were absent.
TEST_F(AnkiCollection, ViewsNeverCountAsTheOptionalTables) {
  // A `decks` view is ignored (the legacy document is used), so the view never runs.
  auto package = read(col("{}", R"({"1": {"name": "FromCol"}})") +
                      "CREATE VIEW decks AS SELECT 1 AS id, 'FromView' AS name;" + note(1, 0, "a") + card(1, 1, 1, 0));
  ASSERT_TRUE(package) << package.error().message;
  EXPECT_EQ(package->notes[0].deck, "FromCol");
}

TEST_F(AnkiCollection, FilesThatAreNoCollection) {
  auto text = dir_ / "text.anki2";
  // 4096 bytes of text carry no SQLite header, so the file exists and can be opened but is refused
  // as a database.
  testing::write_bytes(text, std::string(4096, 'x'));
  auto result = read_anki_collection(text.string());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "file is not a database");

  auto missing = (dir_ / "missing.anki2").string();
  result = read_anki_collection(missing);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "unable to open database file: " + missing);

  // The explicit length 6 keeps the bytes after the NUL, which a plain C string would lose. "/tmp"
  // fills the positions 0 to 3, so the NUL is reported at 4.
  result = read_anki_collection(std::string("/tmp\0x", 6));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "nul byte found in provided data at position: 4");

  // The byte FF cannot occur in valid UTF-8. The message repeats the path byte for byte, without
  // replacing it.
  result = read_anki_collection("/tmp/\xff.anki2");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Invalid path: /tmp/\xff.anki2");
}

TEST_F(AnkiCollection, OpensReadOnlyAndLeavesNothingBesideTheFile) {
  // A WAL-mode collection with Anki's unicase columns, in a folder of its own.
  auto file = dir_ / "wal.anki21";
  {
    // The inner block destroys this connection before the bytes are captured, so that the later
    // comparison covers only what the reader does.
    Database db(file);
    db.exec("PRAGMA journal_mode=WAL").exec(testing::kLegacySchema).exec(testing::kNewerTables);
    db.exec(kCol +
            "INSERT INTO notetypes (id, name) VALUES (5, 'Wal');"
            "INSERT INTO fields (ntid, ord, name) VALUES (5, 0, 'F');"
            "INSERT INTO decks (id, name) VALUES (1, 'D');" +
            note(1, 5, "a") + card(1, 1, 1, 0));
  }
  const std::string before = testing::read_bytes(file);
  auto package = read_anki_collection(file.string());
  ASSERT_TRUE(package) << package.error().message;
  EXPECT_EQ(package->notes[0].model, "Wal");
  // Equal bytes show that reading changed nothing in the file itself.
  EXPECT_EQ(testing::read_bytes(file), before);
  std::vector<std::string> names;
  // Opening a WAL-mode database normally creates -wal and -shm files next to it. The listing
  // covers the whole folder, so any such leftover would appear as an extra name.
  for (const auto& entry : fs::directory_iterator(dir_.path())) names.push_back(entry.path().filename().string());
  EXPECT_THAT(names, ElementsAre("wal.anki21"));
}

// --- helpers ------------------------------------------------------------------------------------------

TEST(AnkiContainsText, IsByteExactAndCaseSensitive) {
  struct Case {
    std::string_view pattern, text;
    bool expected;
  };
  // The pattern comes first and the text second. The cases put the match at the start, the middle,
  // the end and over the whole text, then try another case and a pattern longer than the text. The
  // last pair looks alike on screen but differs in bytes: é is one code point, the other an e
  // followed by a combining accent, and no normalization takes place.
  for (const auto& c : {Case{"abc", "abcdef", true}, Case{"cde", "abcdef", true}, Case{"def", "abcdef", true},
                        Case{"abcdef", "abcdef", true}, Case{"ABC", "abcdef", false}, Case{"abcdefg", "abcdef", false},
                        Case{"é", "e\u0301", false}}) {
    EXPECT_EQ(contains_text(c.pattern, c.text), c.expected) << c.pattern << " in " << c.text;
  }
}

TEST(AnkiPackageJson, WritesMembersInOrderAndEscapesOnlyWhatJsonNeeds) {
  // The package is filled by hand to reach values that matter to the writer: a negative id, an id
  // above the 32-bit range, empty lists, quotes, a backslash and control characters.
  AnkiPackage package;
  package.notes.push_back({-5, "M", "D", {"F"}, {"say \"hi\"\\", "line\nbreak\x01\t", "日本語", ""}, {"t"}});
  package.notes.push_back({4'294'967'296'123, "M", "D", {}, {""}, {}});
  package.decks = {"D"};
  package.models = {"M"};
  EXPECT_EQ(
      package_json(package),
      R"({"notes":[{"id":-5,"model":"M","deck":"D","fieldNames":["F"],"fields":["say \"hi\"\\","line\nbreak\u0001\t","日本語",""],"tags":["t"]},)"
      R"({"id":4294967296123,"model":"M","deck":"D","fieldNames":[],"fields":[""],"tags":[]}],"decks":["D"],"models":["M"]})");
  // Parsing the output again must give back the original field, control characters included.
  EXPECT_EQ(json::parse(package_json(package))["notes"][0]["fields"][1], "line\nbreak\x01\t");
}

}  // namespace
}  // namespace vorn::anki
