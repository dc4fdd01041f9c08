#pragma once
// Rows a page is writing from the sync service, so that the library's change triggers do not queue them
// back. They live in memory on the connection, under the page that marked them:
//   sync_mark(kind, id)    marks a row for the page whose statement runs
//   sync_unmark()          forgets that page's marks
//   sync_marked(kind, id)  whether that page marked the row (what the triggers ask)
// A window's pages share its connection (a reload, or several browser tabs of one window), so a mark is
// the page's, not the connection's: an edit from any other page or window is queued, and marks end with
// their page, their connection or the program, whichever goes first.
#include <sqlite3.h>

#include <map>
#include <set>
#include <string>

#include "core/result.hpp"

namespace vorn::sql {

class SyncMarks {
 public:
  // Registers the three functions on `db`; this object must outlive the connection.
  Status install(sqlite3* db);
  // The page whose statements run next; "" for callers that are no page.
  void act_for(std::string page) { page_ = std::move(page); }
  void forget(const std::string& page) { marks_.erase(page); }

 private:
  static void mark(sqlite3_context* context, int, sqlite3_value** args);
  static void unmark(sqlite3_context* context, int, sqlite3_value** args);
  static void marked(sqlite3_context* context, int, sqlite3_value** args);

  std::string page_;
  std::map<std::string, std::set<std::string>> marks_;  // by page: "kind\x1fid"
};

}  // namespace vorn::sql
