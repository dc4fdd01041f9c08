#pragma once
// One SQLite connection: opening, migrations, and statements whose `$n` placeholders take the n-th
// value of a JSON array. Not thread-safe: the SQL service gives each connection one queue of work.
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "sql/schema.hpp"
#include "sql/sync_marks.hpp"

namespace vorn::sql {

// Records which migrations a database holds: one row per version, written in the same transaction
// as the migration itself.
inline constexpr std::string_view kMigrationTable = "vorn_migrations";

// How long a statement waits for another connection's write lock before failing with "database is
// locked"; the pages set their own value right after loading.
inline constexpr int kBusyTimeoutMs = 5000;

struct Changes {
  std::int64_t rows_affected = 0;
  std::int64_t last_insert_id = 0;
};

class Database {
 public:
  // Opens the file, creating it (and its folder) when missing.
  static Result<Database> open(const std::filesystem::path& file);

  // Applies the migrations the file does not hold yet, in version order, each in its own IMMEDIATE
  // transaction together with its bookkeeping row; answers the versions applied by this call.
  // Safe when several connections migrate the same file at once.
  Result<std::vector<std::int64_t>> migrate(std::span<const Migration> migrations);

  // Runs every statement of `sql` with `values` bound by placeholder name. `select` answers the rows of
  // all statements as JSON text: an array of objects keyed by column name, in column order.
  Result<std::string> select(std::string_view sql, const json& values);
  // Several statements are one write: they run in one IMMEDIATE transaction, and the first that fails
  // rolls all of them back and gives its error. Inside a transaction the connection already holds, that
  // transaction decides. A single statement runs by itself (a pragma may not work inside a transaction).
  Result<Changes> execute(std::string_view sql, const json& values);

  sqlite3* handle() const { return db_.get(); }

  // The page whose statements run next, and the end of a page: see SyncMarks.
  void act_for(std::string page) { marks_->act_for(std::move(page)); }
  void forget_page(const std::string& page) { marks_->forget(page); }

 private:
  struct Close {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  };
  explicit Database(sqlite3* db) : marks_(std::make_unique<SyncMarks>()), db_(db) {}

  Result<std::vector<std::int64_t>> applied_versions();
  Status exec(const std::string& sql);
  Status apply(const Migration& migration, bool& applied_now);
  // Runs `body` in an IMMEDIATE transaction: committed when it succeeds, rolled back when it fails.
  template <class Body>
  auto in_transaction(Body body) -> decltype(body());
  Result<Changes> run(std::string_view sql, const json& values, std::string* rows);
  std::string error_text() const;

  // Before db_, so that it outlives the connection whose functions point at it.
  std::unique_ptr<SyncMarks> marks_;
  std::unique_ptr<sqlite3, Close> db_;
};

}  // namespace vorn::sql
