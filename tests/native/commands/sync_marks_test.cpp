// The library's sync marks in the whole program: the shell's word that a page closed reaches the SQL
// service, which drops that page's marks on the window's connection.
#include <gtest/gtest.h>

#include "support/test_app.hpp"

using vorn::json;
using vorn::testing::TestApp;

namespace {

TEST(SyncMarks, EndWhenTheShellSaysTheirPageClosed) {
  TestApp t;
  const auto sql = [&](const std::string& op, const std::string& query) {
    auto answer = t.call("plugin:sql|" + op, json{{"db", "sqlite:vorn.db"}, {"query", query}});
    EXPECT_TRUE(answer) << query << ": " << answer.error().message;
    return answer ? *answer : json();
  };
  ASSERT_TRUE(t.call("plugin:sql|load", json{{"db", "sqlite:vorn.db"}}));
  sql("execute", "INSERT INTO kv (key, value) VALUES ('sync_on', 'true')");
  sql("execute",
      "INSERT INTO items (id, lang, term, term_norm, created_at, updated_at) VALUES ('w', 'ja', 'a', 'a', 1, 1)");
  sql("execute", "SELECT sync_mark('item', 'w')");
  const auto edit_queues = [&] {
    sql("execute", "DELETE FROM sync_outbox");
    sql("execute", "UPDATE items SET meaning = 'x' WHERE id = 'w'");
    return !sql("select", "SELECT id FROM sync_outbox").empty();
  };
  EXPECT_FALSE(edit_queues()) << "marked by this page";

  // The same page id speaks again after the shell's word: its queued work and the forgetting are done.
  t.shell.page_closed("page-main");
  t.shell.page_opened("page-main", "main");
  EXPECT_TRUE(edit_queues()) << "the marks went with the page";
}

}  // namespace
