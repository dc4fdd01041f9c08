// The SQL service as the pages call it: values in, rows out, answers, errors, connections and order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "harness.hpp"

namespace vorn::sql::testing {
namespace {

using ::testing::HasSubstr;

// Returns the reply as raw text, so column order and number spelling can be compared exactly, such
// as 2.0 against 2. A failed query is recorded as a test failure and gives an empty string, so the
// test goes on without reading a missing value.
std::string query_text(Harness& h, const std::string& query, json values = json::array()) {
  auto answer = h.text("main", "select", {{"db", kDb}, {"query", query}, {"values", std::move(values)}});
  EXPECT_TRUE(answer) << answer.error().message;
  return answer ? *answer : std::string();
}

TEST(Values, BoundByPlaceholderNameInAnyOrder) {
  Harness h;
  h.load();
  // Rows keep the statement's column order.
  EXPECT_EQ(query_text(h, "SELECT $2 AS b, $1 AS a", {1, 2}), R"([{"b":2,"a":1}])");
  // $1 is used twice and $2 not at all: "x", then "z", then "x" again. Values are matched by the
  // number in the placeholder, not by the order in which placeholders appear.
  EXPECT_EQ(query_text(h, "SELECT $1 || $3 || $1 AS s", {"x", "y", "z"}), R"([{"s":"xzx"}])");
  EXPECT_EQ(query_text(h, "SELECT 1 AS one"), R"([{"one":1}])");
  EXPECT_EQ(query_text(h, "SELECT $1 AS a", {7, 8}), R"([{"a":7}])") << "values the statement does not use are fine";

  // Written out of order, read back right.
  h.execute("CREATE TABLE t (a TEXT, b INTEGER, c TEXT)");
  // The columns and the placeholders are shuffled in the same way, so $1 still ends up in a, $2 in
  // b and $3 in c.
  h.execute("INSERT INTO t (c, a, b) VALUES ($3, $1, $2)", {"first", 2, "third"});
  EXPECT_EQ(h.select("SELECT a, b, c FROM t"), json::parse(R"([{"a":"first","b":2,"c":"third"}])"));
}

TEST(Values, MapToSqliteTypesAndComeBack) {
  Harness h;
  h.load();
  struct Case {
    json in;
    const char* type;
    std::string out;  // the column's JSON text
  };
  // 9007199254740993 is 2^53 + 1, which a double cannot hold, so it proves that integers are not
  // passed through floating point. 18446744073709551615 is 2^64 - 1, too large for SQLite's signed
  // 64-bit integer, and becomes a real. Arrays and objects are stored as their JSON text.
  const Case cases[] = {
      {nullptr, "null", "null"},
      {true, "integer", "1"},
      {false, "integer", "0"},
      {42, "integer", "42"},
      {-7, "integer", "-7"},
      {json::parse("9007199254740993"), "integer", "9007199254740993"},
      {json::parse("18446744073709551615"), "real", "1.8446744073709552e+19"},
      {1.5, "real", "1.5"},
      {json::parse("2.0"), "real", "2.0"},
      {"héllo \"quoted\"\n", "text", R"("héllo \"quoted\"\n")"},
      {"", "text", R"("")"},
      {json::parse(R"([1,"a"])"), "text", R"("[1,\"a\"]")"},
      {json::parse(R"({"k":true})"), "text", R"("{\"k\":true}")"},
  };
  for (const auto& c : cases) {
    // For the input 42 this builds [{"t":"integer","v":42}]. The typeof() part shows how the value
    // was bound, which the returned value alone would not reveal.
    std::string expected = std::string(R"([{"t":")") + c.type + R"(","v":)" + c.out + "}]";
    // json::array wraps the input as the only element, so a case that is itself an array is bound
    // to $1 as a whole and not spread over several parameters.
    EXPECT_EQ(query_text(h, "SELECT typeof($1) AS t, $1 AS v", json::array({c.in})), expected) << c.in.dump();
  }
}

TEST(Values, ColumnsComeBackByStorageClass) {
  Harness h;
  h.load();
  h.execute("CREATE TABLE t (i INTEGER, r REAL, s TEXT, b BLOB, n TEXT)");
  // The 0 goes into a REAL column and is stored as a real, so it returns as 0.0. The blob bytes
  // 00, FF and 10 return as the numbers 0, 255 and 16.
  h.execute("INSERT INTO t VALUES (3, 0, 'ok', X'00FF10', NULL)");
  EXPECT_EQ(query_text(h, "SELECT i, r, s, b, n, x'' AS empty FROM t"),
            R"([{"i":3,"r":0.0,"s":"ok","b":[0,255,16],"n":null,"empty":[]}])");
  EXPECT_EQ(query_text(h, "SELECT 1 AS x WHERE 0"), "[]");
  // 1e999 is beyond the range of a double and becomes infinity. JSON has no spelling for that, so
  // the reply holds null.
  EXPECT_EQ(query_text(h, "SELECT 1e999 AS inf"), R"([{"inf":null}])");
}

// Text is written into the reply directly; it must read back as the same string, with bytes that are
// not UTF-8 replaced by U+FFFD as everywhere else in the program.
TEST(Values, TextOfAnyBytesComesBackAsValidJson) {
  Harness h;
  h.load();
  // The text with a NUL needs its explicit length of 10, since a plain literal would end at the
  // NUL. The later entries are invalid in different ways: a stray byte, a character cut short, an
  // encoded surrogate, overlong forms and a code point above the Unicode limit.
  const std::string cases[] = {
      "plain",
      "quote \" backslash \\ slash /",
      "\n\r\t\b\f\x01\x1f\x7f",
      std::string("nul\0inside", 10),
      "日本語のテキスト",
      "emoji \xF0\x9F\x98\x80 and \xC3\xA9",
      "bad \xFF byte",
      "cut \xE6\x97",
      "surrogate \xED\xA0\x80",
      "overlong \xC0\xAF and \xE0\x80\xAF",
      "above U+10FFFF \xF4\x90\x80\x80",
  };
  for (const auto& text : cases) {
    std::string hex;
    // Sending the bytes as a hex literal keeps the statement plain ASCII, even for a NUL or
    // invalid UTF-8. Reading them as unsigned char stops bytes above 7F from turning negative, and
    // the zero padding makes \x01 come out as 01.
    for (unsigned char c : text) hex += fmt::format("{:02X}", c);
    auto answer = query_text(h, "SELECT CAST(X'" + hex + "' AS TEXT) AS t");
    // The expected text goes through the program's own dump function, so the directly written
    // reply is held to the same escaping and the same replacement of bad bytes.
    EXPECT_EQ(answer, "[{\"t\":" + jsonx::dump(json(text)) + "}]") << hex;
  }
}

TEST(Execute, AnswersRowsAffectedAndLastInsertId) {
  Harness h;
  h.load();
  EXPECT_EQ(h.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, x TEXT)"), json::parse("[0,0]"));
  EXPECT_EQ(h.execute("INSERT INTO t (x) VALUES ($1), ($2), ($3)", {"a", "b", "c"}), json::parse("[3,3]"));
  // Only ids 1 and 2 match, so two rows change. The second number stays at 3, because an update
  // does not alter the last insert id of the connection.
  EXPECT_EQ(h.execute("UPDATE t SET x = 'z' WHERE id < 3"), json::parse("[2,3]"));
  EXPECT_EQ(h.execute("UPDATE t SET x = 'z' WHERE id > 100"), json::parse("[0,3]"));
  EXPECT_EQ(h.execute("SELECT * FROM t"), json::parse("[0,3]")) << "a read changes nothing";
  // One deleted and one inserted row add up to 2. The new row gets id 4, one above the highest id
  // still in the table.
  EXPECT_EQ(h.execute("DELETE FROM t WHERE id = 1; INSERT INTO t (x) VALUES ('d')"), json::parse("[2,4]"))
      << "statements of one query run in order and add up";
  EXPECT_EQ(h.select("SELECT group_concat(x) AS xs FROM t")[0]["xs"], "z,c,d");
}

// Pages search with `casefold(column) LIKE casefold(pattern)`: capitals beyond ASCII must meet.
TEST(Functions, CasefoldOnEveryConnectionFindsNonAsciiCapitals) {
  Harness h;
  h.load("main");
  h.load("overlay");
  h.execute("CREATE TABLE words (term TEXT)");
  // The row with NULL must never be found: casefold(NULL) is NULL, so the LIKE is NULL too and
  // does not count as a match.
  h.execute("INSERT INTO words (term) VALUES ($1), ($2), ($3), ($4), (NULL)",
            {"\u00C4rger", "\u041C\u0435\u0447", "\u0398\u03AC\u03BB\u03B1\u03C3\u03C3\u03B1", "Stra\u00DFe"});
  // The window chooses the connection that runs the search. SQL functions are registered per
  // connection, so both windows have to be tried.
  struct Case {
    std::string window, search, found;
  } cases[] = {
      {"main", "\u00E4rger", "\u00C4rger"},
      {"main", "\u00C4RGER", "\u00C4rger"},
      {"overlay", "\u043C\u0435\u0447", "\u041C\u0435\u0447"},
      {"overlay", "\u03B8\u03AC\u03BB", "\u0398\u03AC\u03BB\u03B1\u03C3\u03C3\u03B1"},
      {"main", "strasse", "Stra\u00DFe"},
      {"main", "STRA\u1E9EE", "Stra\u00DFe"},  // the capital sharp s folds as far as the small one
      {"main", "\u0398\u03AC\u03BB\u03B1\u03C3\u03C3\u03B1",
       "\u0398\u03AC\u03BB\u03B1\u03C3\u03C3\u03B1"},  // the exact spelling
  };
  for (const auto& c : cases) {
    // Column and pattern are folded alike before LIKE compares them. "Straße" becomes "strasse",
    // which is why the search for "strasse" finds it although the lengths differ. The % signs come
    // through the folding unchanged.
    auto rows = h.text(c.window, "select",
                       {{"db", kDb},
                        {"query", "SELECT term FROM words WHERE casefold(term) LIKE casefold($1) ESCAPE '\\'"},
                        {"values", json::array({"%" + c.search + "%"})}});
    ASSERT_TRUE(rows) << rows.error().message;
    EXPECT_EQ(json::parse(*rows), json::array({{{"term", c.found}}})) << c.window << " " << c.search;
  }
  // A number is turned into text by the function, so 12 comes back as the string "12".
  EXPECT_EQ(query_text(h, "SELECT casefold(NULL) AS n, casefold(12) AS t"), R"([{"n":null,"t":"12"}])");
}

TEST(Errors, AnswerSqlitesTextAndLeaveTheConnectionUsable) {
  Harness h;
  h.load();
  h.execute("CREATE TABLE t (x UNIQUE)");
  h.execute("INSERT INTO t VALUES (1)");
  // Adds the database name to every case, so the errors below come from the query or its values
  // and not from a missing db.
  auto run = [&](const std::string& op, json args) {
    args["db"] = kDb;
    return h.error("main", op, std::move(args));
  };
  struct Case {
    const char* op;
    json args;
    std::string error;
  };
  // All cases run on the same connection, one after another. Parameters count from 1, so $2 with a
  // single value is one too many. The list {{"a", 1}} becomes a JSON object, which is the wrong
  // shape for values.
  const Case cases[] = {
      {"select", {{"query", "SELEC 1"}}, R"(near "SELEC": syntax error)"},
      {"select", {{"query", "SELECT * FROM nope"}}, "no such table: nope"},
      {"execute", {{"query", "INSERT INTO t VALUES (1)"}}, "UNIQUE constraint failed: t.x"},
      {"execute", {{"query", "INSERT INTO t VALUES ($2)"}, {"values", {1}}}, "no value for parameter $2: 1 given"},
      {"select", {{"query", "SELECT $1"}}, "no value for parameter $1: 0 given"},
      {"select", {{"query", "SELECT :name"}, {"values", {1}}}, "unsupported parameter :name: use $1, $2, ..."},
      {"select", {{"query", "SELECT 1"}, {"values", {{"a", 1}}}}, "invalid `values`: expected an array"},
      {"select", json::object(), "missing or invalid `query`"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.op, c.args), c.error) << c.op << " " << c.args.dump();
  // The row inserted at the start is still the only one, so no failing insert left anything
  // behind, and the connection still answers.
  EXPECT_EQ(h.select("SELECT count(*) AS n FROM t")[0]["n"], 1);
}

// `load` opens only the library; no statement may open, create or detach another file behind its back.
TEST(Statements, ThatReachOtherFilesAreRefused) {
  Harness h;
  h.load();
  h.execute("CREATE TABLE t (a)");
  // Two levels above the library file, so the path lies outside the library's own folder.
  auto outside = h.file().parent_path().parent_path() / "outside.db";
  // The second entry puts the ATTACH behind a harmless SELECT, so checking only the first
  // statement of a query would miss it.
  const std::string statements[] = {
      fmt::format("ATTACH DATABASE '{}' AS other", outside.string()),
      fmt::format("SELECT 1; ATTACH '{}' AS other", outside.string()),
      fmt::format("VACUUM INTO '{}'", outside.string()),
      "DETACH DATABASE main",
      fmt::format("SELECT load_extension('{}')", outside.string()),
  };
  for (const auto& statement : statements) {
    auto error = h.error("main", "execute", {{"db", kDb}, {"query", statement}});
    EXPECT_THAT(error, ::testing::AnyOf(HasSubstr("not authorized"), HasSubstr("authorization denied"))) << statement;
    // An error alone is not enough: SQLite could have created the file before the statement
    // failed.
    EXPECT_FALSE(std::filesystem::exists(outside)) << statement;
  }
  // The library itself stays fully usable, compacting included.
  h.execute("VACUUM");
  h.execute("INSERT INTO t VALUES (1)");
  EXPECT_EQ(h.select("SELECT a FROM t"), json::parse(R"([{"a":1}])"));
}

// Binary mode matters here, since a text-mode read may change line endings on Windows and the
// before and after comparison would no longer be exact.
std::string file_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Opening with both in and out keeps the existing content. With out alone the file would be
// emptied first, and the damage would no longer be limited to the chosen bytes.
void write_bytes(const std::filesystem::path& file, std::size_t at, const std::string& bytes) {
  std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(static_cast<std::streamoff>(at));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A damaged library never loads as an empty one: every window is told, the file stays as it was until
// the user sets it aside, and then a new library starts in its place.
TEST(Damage, IsReportedLeftAloneAndSetAsideOnRequest) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> damage;
  };
  // The first case overwrites the whole 100-byte SQLite header, so the file no longer looks like a
  // database. The second keeps the first 4096 bytes, header included, and zeroes the rest, so the
  // damage shows only when later pages are read.
  const Case cases[] = {
      {"header overwritten", [](const auto& file) { write_bytes(file, 0, std::string(100, 'x')); }},
      {"pages zeroed",
       [](const auto& file) {
         auto size = std::filesystem::file_size(file);
         write_bytes(file, 4096, std::string(size - 4096, '\0'));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness first;
    first.load();
    first.execute("CREATE TABLE words (w TEXT)");
    // Each value is 400 characters long, the hex form of 200 random bytes. Fifty of them make
    // about 20,000 bytes, so there is plenty of content past the first 4096 bytes.
    for (int n = 0; n < 50; ++n) first.execute("INSERT INTO words VALUES (hex(randomblob(200)))");
    // The connection is closed before the damage is done, so that it cannot write to the file
    // while the test changes its bytes.
    ASSERT_EQ(*first.text("main", "close", json::object()), "true");
    c.damage(first.file());
    auto damaged = file_bytes(first.file());

    Harness h(first, library_migrations());
    for (const char* window : {"main", "overlay"}) {
      auto error = h.error(window, "load", {{"db", kDb}});
      ASSERT_THAT(error, ::testing::StartsWith("VORN:library_damaged:")) << window;
      // After the fixed prefix the message carries JSON with the file, the name it would be set
      // aside under, and a detail text.
      auto reason = json::parse(error.substr(std::string("VORN:library_damaged:").size()));
      EXPECT_EQ(reason["file"], first.file().string());
      EXPECT_THAT(reason["asideAs"].get<std::string>(), HasSubstr("vorn.db.damaged-"));
      EXPECT_FALSE(reason["detail"].get<std::string>().empty());
    }
    EXPECT_EQ(file_bytes(first.file()), damaged) << "the damaged file is left as it was";
    EXPECT_THAT(h.error("main", "select", {{"db", kDb}, {"query", "SELECT 1"}}), HasSubstr("not loaded"));

    // 21 is the length of "VORN:library_damaged:". The load is repeated to get the message again,
    // as the one in the loop above is out of scope.
    auto reason = json::parse(h.error("main", "load", {{"db", kDb}}).substr(21));
    auto aside = h.call("main", "set_aside", {{"db", kDb}});
    ASSERT_TRUE(aside) << aside.error().message;
    EXPECT_EQ(*aside, reason["asideAs"]) << "set aside under the name the message gave";
    EXPECT_EQ(file_bytes(aside->get<std::string>()), damaged);
    // The first call has moved the damaged file away, so there is nothing left to set aside and
    // the second call is refused.
    EXPECT_THAT(h.error("main", "set_aside", {{"db", kDb}}), HasSubstr("not damaged"));

    h.load("main");
    h.load("overlay");
    // The kv table exists and is empty, so the load in place of the damaged file has run the
    // migrations on a new one.
    EXPECT_EQ(h.select("SELECT count(*) AS n FROM kv")[0]["n"], 0) << "a new library";
  }
}

TEST(Damage, AHealthyLibraryCannotBeSetAside) {
  Harness h;
  h.load();
  EXPECT_THAT(h.error("main", "set_aside", {{"db", kDb}}), HasSubstr("not damaged"));
  // The refused request also leaves the window's connection open and the library readable.
  EXPECT_EQ(h.select("SELECT count(*) AS n FROM kv")[0]["n"], 0);
}

TEST(Connections, OnlyTheLibraryLoadsAndOnlyWhereLoaded) {
  Harness h;
  EXPECT_EQ(h.error("main", "load", {{"db", "sqlite:other.db"}}),
            "cannot load sqlite:other.db: only sqlite:vorn.db can be loaded");
  EXPECT_EQ(h.error("main", "load", json::object()), "missing or invalid `db`");
  EXPECT_EQ(h.error("main", "select", {{"db", kDb}, {"query", "SELECT 1"}}), "database sqlite:vorn.db is not loaded");
  EXPECT_EQ(h.load("main"), kDb);
  // The first successful load creates the file. The refused loads before it are answered without
  // needing one.
  EXPECT_TRUE(std::filesystem::exists(h.file()));
  EXPECT_EQ(h.error("overlay", "select", {{"db", kDb}, {"query", "SELECT 1"}}), "database sqlite:vorn.db is not loaded")
      << "each window loads its own";
}

TEST(Connections, OnePerWindowSoPragmasStayWithTheirPage) {
  Harness h;
  h.load("main");
  h.load("overlay");
  // SQLite keeps this setting per connection, so it tells whether two windows share one: the
  // overlay must still read 0.
  h.execute("PRAGMA foreign_keys = ON", json::array(), "main");
  EXPECT_EQ(h.select("PRAGMA foreign_keys", json::array(), "main")[0]["foreign_keys"], 1);
  EXPECT_EQ(h.select("PRAGMA foreign_keys", json::array(), "overlay")[0]["foreign_keys"], 0);
  // Loading again must reuse the open connection. A new one would start with foreign keys off, and
  // the check below would read 0.
  h.load("main");
  EXPECT_EQ(h.select("PRAGMA foreign_keys", json::array(), "main")[0]["foreign_keys"], 1)
      << "a page reloaded in the same window keeps the connection";

  // The connections are separate but the file is the same, so what the overlay writes is visible
  // to the main window.
  h.execute("INSERT INTO kv (key, value) VALUES ('k', '1')", json::array(), "overlay");
  EXPECT_EQ(h.select("SELECT value FROM kv", json::array(), "main"), json::parse(R"([{"value":"1"}])"));
}

TEST(Connections, CloseEndsAfterQueuedWorkAndAllowsAnotherLoad) {
  Harness h;
  h.load("main");
  h.load("popup");
  // Both calls are started without waiting, so the close is requested while the write may still be
  // queued. The write must be answered and stored all the same.
  auto write = h.start("main", "execute", {{"db", kDb}, {"query", "INSERT INTO kv (key) VALUES ('queued')"}});
  auto closed = h.start("main", "close", {{"db", kDb}});
  EXPECT_TRUE(Harness::wait(write));
  EXPECT_EQ(*Harness::wait(closed), "true");
  EXPECT_EQ(h.error("main", "select", {{"db", kDb}, {"query", "SELECT 1"}}), "database sqlite:vorn.db is not loaded");
  EXPECT_EQ(h.select("SELECT key FROM kv", json::array(), "popup"), json::parse(R"([{"key":"queued"}])"));
  // Closing a window that has no connection is not an error; the answer is just false.
  EXPECT_EQ(*h.text("main", "close", json::object()), "false");
  EXPECT_EQ(*h.text("popup", "close", json::object()), "true");
  h.load("main");
  EXPECT_EQ(h.select("SELECT count(*) AS n FROM kv")[0]["n"], 1);
}

TEST(Connections, WorkRunsOffTheCallingThreadInOrder) {
  Harness h;
  h.load();
  h.execute("CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, n INTEGER)");
  auto caller = std::this_thread::get_id();
  std::vector<std::future<Result<std::string>>> writes;
  // None of the 200 inserts is waited for, so they pile up in the queue and the select started
  // after them has to take its place behind them.
  for (int n = 0; n < 200; ++n)
    writes.push_back(
        h.start("main", "execute", {{"db", kDb}, {"query", "INSERT INTO t (n) VALUES ($1)"}, {"values", {n}}}));
  auto rows = h.start("main", "select", {{"db", kDb}, {"query", "SELECT group_concat(n) AS ns FROM t"}});

  // Declared before the service, so it is destroyed after it. The callback holds a reference to
  // the promise and could otherwise outlive it.
  std::promise<std::thread::id> answered_on;
  shell::IpcRequest request;
  request.window = "main";
  request.payload = json{{"db", kDb}, {"query", "SELECT 1"}};
  // The handler is driven directly here to see which thread answers.
  SqlService service(runtime(), {{kDb, h.file(), library_migrations()}});
  // This service has no connections of its own yet, so the load has to be queued ahead of the
  // select. Its answer is not looked at.
  call_operation(service, "load", request, [&](Result<std::string>) {});
  call_operation(service, "select", request,
                 [&](Result<std::string>) { answered_on.set_value(std::this_thread::get_id()); });
  auto answered = answered_on.get_future();
  // The time limit turns a callback that never arrives into a failed test instead of a hang.
  ASSERT_EQ(answered.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_NE(answered.get(), caller);

  for (auto& w : writes) ASSERT_TRUE(Harness::wait(w));
  std::string expected;
  // Builds "0,1,2" and so on up to "199". A lost write would leave a gap and a swapped pair would
  // change the order, so a single text comparison covers both.
  for (int n = 0; n < 200; ++n) expected += (n ? "," : "") + std::to_string(n);
  auto answer = Harness::wait(rows);
  ASSERT_TRUE(answer);
  EXPECT_EQ(json::parse(*answer)[0]["ns"], expected) << "queued after the writes, it sees them all, in order";
}

}  // namespace
}  // namespace vorn::sql::testing
