// Several statements in one `execute` are one write: all of them or none, and nothing left open.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "harness.hpp"

namespace vorn::sql::testing {
namespace {

json count_of(Harness& h, const std::string& table, const std::string& window = "main") {
  return h.select("SELECT count(*) AS n FROM " + table, json::array(), window)[0]["n"];
}

// Another window can take the write lock, and this one can begin a transaction of its own: a
// transaction left open would refuse the second (or wait for the busy timeout on the first).
void expect_nothing_open(Harness& h) {
  h.execute("INSERT OR REPLACE INTO kv (key, value) VALUES ('probe', '1')", json::array(), "overlay");
  h.execute("BEGIN");
  h.execute("ROLLBACK");
}

TEST(Transactions, AFailingStatementUndoesTheOnesBeforeItAndAnswersItsError) {
  Harness h;
  h.load("main");
  h.load("overlay");
  h.execute("CREATE TABLE t (x UNIQUE); CREATE TABLE other (x)");
  h.execute("INSERT INTO t VALUES ('kept')");
  struct Case {
    const char* last;  // the statement after two good inserts
    json values;
    std::string error;
  };
  const Case cases[] = {
      {"INSERT INTO nope VALUES (1)", json::array(), "no such table: nope"},
      {"INSERT INTO t VALUES ('kept')", json::array(), "UNIQUE constraint failed: t.x"},
      {"INSERT INTO t VALUES ($3)", {"a", "b"}, "no value for parameter $3: 2 given"},
      {"INSERT INTO t VALUUES (1)", json::array(), R"(near "VALUUES": syntax error)"},
      {"UPDATE t SET x = 'a' WHERE x = 'b'", json::array(), "UNIQUE constraint failed: t.x"},
  };
  for (const auto& c : cases) {
    std::string query = std::string("INSERT INTO t VALUES ('a'); INSERT INTO t VALUES ('b'); ") + c.last;
    EXPECT_EQ(h.error("main", "execute", {{"db", kDb}, {"query", query}, {"values", c.values}}), c.error) << c.last;
    EXPECT_EQ(h.select("SELECT group_concat(x) AS xs FROM t", json::array(), "overlay")[0]["xs"], "kept")
        << "nothing of the first statements, seen from another window: " << c.last;
    expect_nothing_open(h);
  }
  // A failure in the middle stops the statements after it too.
  EXPECT_EQ(h.error("main", "execute",
                    {{"db", kDb},
                     {"query",
                      "INSERT INTO other VALUES (1); INSERT INTO t VALUES ('kept'); "
                      "INSERT INTO other VALUES (2)"}}),
            "UNIQUE constraint failed: t.x");
  EXPECT_EQ(count_of(h, "other"), 0);
  expect_nothing_open(h);
}

TEST(Transactions, AllStatementsCommitTogetherWithTheirValuesByName) {
  Harness h;
  h.load("main");
  h.load("overlay");
  // The second statement needs what the first creates: each is prepared only when its turn comes.
  EXPECT_EQ(h.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, x, y); INSERT INTO t (y, x) VALUES ($2, $1);"
                      "UPDATE t SET y = $1 || y WHERE x = $1; INSERT INTO t (x) VALUES ($3)",
                      {"a", "b", "c"}),
            json::parse("[3,2]"));
  EXPECT_EQ(h.select("SELECT x, y FROM t ORDER BY id"), json::parse(R"([{"x":"a","y":"ab"},{"x":"c","y":null}])"));
  expect_nothing_open(h);
}

TEST(Transactions, OneStatementRunsByItselfAndAPageTransactionDecides) {
  Harness h;
  h.load();
  // A pragma that does nothing inside a transaction still works, trailing separators and comments too.
  h.execute("PRAGMA foreign_keys = ON; ; -- the page's own setting\n");
  EXPECT_EQ(h.select("PRAGMA foreign_keys")[0]["foreign_keys"], 1);

  h.execute("CREATE TABLE t (x)");
  h.execute("BEGIN");
  h.execute("INSERT INTO t VALUES (1); INSERT INTO t VALUES (2)");
  h.execute("ROLLBACK");
  EXPECT_EQ(count_of(h, "t"), 0) << "the statements ran in the page's transaction, which it rolled back";
}

// Each write reads before it writes. Two windows doing that at once must both succeed (a read first
// must not leave a window unable to write after the other did), and neither may build on a value the
// other has already replaced.
TEST(Transactions, WritesOfTwoWindowsAtOnceTakeTurnsWholly) {
  Harness h;
  h.load("main");
  h.load("popup");
  h.execute("CREATE TABLE counter (n INTEGER); INSERT INTO counter VALUES (0); CREATE TABLE seen (n INTEGER)");
  const std::string step =
      "SELECT n FROM counter; INSERT INTO seen (n) SELECT n FROM counter; UPDATE counter SET n = n + 1";
  constexpr int kEach = 60;
  std::vector<std::future<Result<std::string>>> writes;
  for (int i = 0; i < kEach; ++i)
    for (const char* window : {"main", "popup"})
      writes.push_back(h.start(window, "execute", {{"db", kDb}, {"query", step}}));
  for (auto& w : writes) {
    auto answer = Harness::wait(w);
    EXPECT_TRUE(answer) << answer.error().message;
  }
  EXPECT_EQ(h.select("SELECT n FROM counter")[0]["n"], 2 * kEach);
  auto seen = h.select("SELECT n FROM seen");
  std::set<int> distinct;
  for (const auto& row : seen) distinct.insert(row["n"].get<int>());
  EXPECT_EQ(distinct.size(), 2u * kEach) << "every write saw the counter the one before it left";
}

}  // namespace
}  // namespace vorn::sql::testing
