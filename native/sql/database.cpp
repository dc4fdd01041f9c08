#include "sql/database.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>

#include "unicode/unicode.hpp"

namespace vorn::sql {

namespace fs = std::filesystem;

namespace {

struct Finalize {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// `$7` names the 7th value; SQLite numbers its slots by first appearance, so `SELECT $2, $1` puts `$2`
// in slot 1. An anonymous `?` takes the value of its position.
Result<std::size_t> value_number(sqlite3_stmt* statement, int index) {
  const char* name = sqlite3_bind_parameter_name(statement, index);
  if (!name) return static_cast<std::size_t>(index);
  std::string_view digits(name + 1);
  std::size_t number = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || number == 0)
    return fail(std::string("unsupported parameter ") + name + ": use $1, $2, ...");
  return number;
}

Status bind_value(sqlite3* db, sqlite3_stmt* statement, int index, const json& value) {
  int rc = SQLITE_OK;
  switch (value.type()) {
    case json::value_t::null:
    case json::value_t::discarded:
      rc = sqlite3_bind_null(statement, index);
      break;
    case json::value_t::boolean:
      rc = sqlite3_bind_int64(statement, index, value.get<bool>() ? 1 : 0);
      break;
    case json::value_t::number_integer:
      rc = sqlite3_bind_int64(statement, index, value.get<std::int64_t>());
      break;
    case json::value_t::number_unsigned: {
      auto n = value.get<std::uint64_t>();
      if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        rc = sqlite3_bind_int64(statement, index, static_cast<std::int64_t>(n));
      else
        rc = sqlite3_bind_double(statement, index, static_cast<double>(n));
      break;
    }
    case json::value_t::number_float:
      rc = sqlite3_bind_double(statement, index, value.get<double>());
      break;
    case json::value_t::string: {
      const auto& text = value.get_ref<const std::string&>();
      rc = sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    }
    case json::value_t::binary: {
      const auto& bytes = value.get_binary();
      rc = sqlite3_bind_blob64(statement, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
      break;
    }
    case json::value_t::array:
    case json::value_t::object: {
      auto text = jsonx::dump(value);
      rc = sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    }
  }
  if (rc != SQLITE_OK) return fail(sqlite3_errmsg(db));
  return ok();
}

// Binds by placeholder name, so a statement may use its values in any order and more than once.
Status bind_all(sqlite3* db, sqlite3_stmt* statement, const json& values) {
  int count = sqlite3_bind_parameter_count(statement);
  for (int index = 1; index <= count; ++index) {
    auto number = VORN_TRY(value_number(statement, index));
    if (number > values.size()) {
      const char* name = sqlite3_bind_parameter_name(statement, index);
      return fail("no value for parameter " + std::string(name ? name : "?") + ": " + std::to_string(values.size()) +
                  " given");
    }
    VORN_CHECK(bind_value(db, statement, index, values[number - 1]));
  }
  return ok();
}

// Length of the well-formed UTF-8 sequence at `p` (RFC 3629), or 0.
std::size_t utf8_length(const unsigned char* p, const unsigned char* end) {
  auto tail = [&](std::size_t n, unsigned char low, unsigned char high) -> std::size_t {
    if (static_cast<std::size_t>(end - p) < n || p[1] < low || p[1] > high) return 0;
    for (std::size_t i = 2; i < n; ++i)
      if ((p[i] & 0xC0) != 0x80) return 0;
    return n;
  };
  unsigned char c = *p;
  if (c >= 0xC2 && c <= 0xDF) return tail(2, 0x80, 0xBF);
  if (c == 0xE0) return tail(3, 0xA0, 0xBF);
  if (c == 0xED) return tail(3, 0x80, 0x9F);  // no surrogates
  if (c >= 0xE1 && c <= 0xEF) return tail(3, 0x80, 0xBF);
  if (c == 0xF0) return tail(4, 0x90, 0xBF);
  if (c >= 0xF1 && c <= 0xF3) return tail(4, 0x80, 0xBF);
  if (c == 0xF4) return tail(4, 0x80, 0x8F);
  return 0;
}

// Text columns are most of a reply, so they are escaped straight into it, copying runs that need no
// escape at once; text that is not UTF-8 goes the slow way, which replaces the bad bytes.
void append_text(std::string& out, const char* text, std::size_t size) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  const auto* end = p + size;
  const auto* run = p;  // start of the bytes not yet copied
  std::size_t start = out.size();
  out += '"';
  while (p < end) {
    unsigned char c = *p;
    if (c >= 0x80) {
      std::size_t n = utf8_length(p, end);
      if (n == 0) {
        out.resize(start);
        out += jsonx::dump(json(std::string(text, size)));
        return;
      }
      p += n;
      continue;
    }
    if (c >= 0x20 && c != '"' && c != '\\') {
      ++p;
      continue;
    }
    out.append(reinterpret_cast<const char*>(run), p - run);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    run = ++p;
  }
  out.append(reinterpret_cast<const char*>(run), p - run);
  out += '"';
}

void append_value(std::string& out, sqlite3_stmt* statement, int column) {
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER: {
      char buffer[24];
      auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, sqlite3_column_int64(statement, column));
      out.append(buffer, end);
      break;
    }
    case SQLITE_FLOAT: {
      double d = sqlite3_column_double(statement, column);
      out += std::isfinite(d) ? jsonx::dump(json(d)) : "null";
      break;
    }
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
      int size = sqlite3_column_bytes(statement, column);
      append_text(out, text ? text : "", text ? static_cast<std::size_t>(size) : 0);
      break;
    }
    case SQLITE_BLOB: {
      const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, column));
      int size = sqlite3_column_bytes(statement, column);
      out += '[';
      for (int i = 0; i < size; ++i) {
        if (i) out += ',';
        out += std::to_string(bytes[i]);
      }
      out += ']';
      break;
    }
    default:
      out += "null";
  }
}

// Whether `sql` holds a statement after its first one. The second is prepared only to be found: it
// may need what the first creates, so one that does not prepare counts too.
bool several_statements(sqlite3* db, std::string_view sql) {
  const char* tail = sql.data();
  const char* end = sql.data() + sql.size();
  bool found_one = false;
  while (tail < end) {
    sqlite3_stmt* raw = nullptr;
    const char* next = nullptr;
    int rc = sqlite3_prepare_v2(db, tail, static_cast<int>(end - tail), &raw, &next);
    Statement statement(raw);
    if (rc != SQLITE_OK) return found_one;  // the first fails to prepare: nothing will run
    if (raw) {
      if (found_one) return true;
      found_one = true;
    }
    tail = next;
  }
  return false;
}

// `casefold(text)`: searches compare both sides folded, so a capital beyond ASCII ("Ä", "Μ") meets its
// small letter; SQLite's own lower() and LIKE fold ASCII only. NULL stays NULL; other values are read
// as text.
void casefold_function(sqlite3_context* context, int, sqlite3_value** args) {
  if (sqlite3_value_type(args[0]) == SQLITE_NULL) return sqlite3_result_null(context);
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(args[0]));
  if (!text) return sqlite3_result_error_nomem(context);
  std::string folded = unicode::case_fold({text, static_cast<std::size_t>(sqlite3_value_bytes(args[0]))});
  sqlite3_result_text64(context, folded.data(), folded.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// The pages reach the library and nothing else: a statement that would open, create or drop another
// file (ATTACH, VACUUM INTO, which attaches its target, DETACH, loading an extension) is refused when it
// is prepared. VACUUM attaches an unnamed temporary database, which stays allowed.
int library_only(void*, int action, const char* first, const char* second, const char*, const char*) {
  switch (action) {
    case SQLITE_ATTACH:
      return first && *first == '\0' ? SQLITE_OK : SQLITE_DENY;
    case SQLITE_DETACH:
      return SQLITE_DENY;
    case SQLITE_FUNCTION:
      return second && sqlite3_stricmp(second, "load_extension") == 0 ? SQLITE_DENY : SQLITE_OK;
    default:
      return SQLITE_OK;
  }
}

}  // namespace

Result<Database> Database::open(const fs::path& file) {
  if (file.empty()) return fail("no folder to keep the database in");
  std::error_code ec;
  if (file.has_parent_path() && !fs::is_directory(file.parent_path(), ec)) {
    // The config folder also holds the secrets: it is private when we are the ones creating it.
    if (fs::create_directories(file.parent_path(), ec))
      fs::permissions(file.parent_path(), fs::perms::owner_all, fs::perm_options::replace, ec);
    if (ec) return fail("cannot create " + file.parent_path().string() + ": " + ec.message());
  }
  sqlite3* raw = nullptr;
  int rc =
      sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  Database db(raw);  // owns even a handle that failed to open
  if (rc != SQLITE_OK) return fail(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);
  sqlite3_db_config(raw, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_enable_load_extension(raw, 0);
  sqlite3_set_authorizer(raw, library_only, nullptr);
  rc = sqlite3_create_function_v2(raw, "casefold", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                  casefold_function, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return fail(sqlite3_errmsg(raw));
  VORN_CHECK(db.marks_->install(raw));
  // Write-ahead logging: a reader in one window never waits for a writer in another. Best effort.
  (void)db.exec("PRAGMA journal_mode = WAL");
  // Each connection lives as long as its page: a page cache that holds a large library (40,000 words is about
  // 16 MB) lets the decks and library reads stay in memory instead of rereading the file (SQLite's default is
  // 2 MB). The cache only grows as pages are read.
  (void)db.exec("PRAGMA cache_size = -32768");
  return db;
}

std::string Database::error_text() const { return sqlite3_errmsg(db_.get()); }

Status Database::exec(const std::string& sql) {
  char* message = nullptr;
  int rc = sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return ok();
  std::string text = message ? message : sqlite3_errstr(rc);
  sqlite3_free(message);
  return fail(std::move(text));
}

Result<std::vector<std::int64_t>> Database::applied_versions() {
  auto exists = VORN_TRY(select("SELECT 1 AS found FROM sqlite_master WHERE type = 'table' AND name = $1",
                                json::array({kMigrationTable})));
  std::vector<std::int64_t> versions;
  if (exists == "[]") return versions;
  sqlite3_stmt* raw = nullptr;
  std::string sql = "SELECT version FROM " + std::string(kMigrationTable);
  if (sqlite3_prepare_v2(db_.get(), sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) return fail(error_text());
  Statement statement(raw);
  int rc;
  while ((rc = sqlite3_step(raw)) == SQLITE_ROW) versions.push_back(sqlite3_column_int64(raw, 0));
  if (rc != SQLITE_DONE) return fail(error_text());
  return versions;
}

template <class Body>
auto Database::in_transaction(Body body) -> decltype(body()) {
  VORN_CHECK(exec("BEGIN IMMEDIATE"));
  auto done = body();
  if (done) {
    if (auto committed = exec("COMMIT"); !committed) done = std::unexpected(committed.error());
  }
  // Some errors end the transaction by themselves; a ROLLBACK then would only fail.
  if (!done && !sqlite3_get_autocommit(db_.get())) (void)exec("ROLLBACK");
  return done;
}

Status Database::apply(const Migration& migration, bool& applied_now) {
  applied_now = false;
  auto outcome = in_transaction([&]() -> Status {
    VORN_CHECK(exec("CREATE TABLE IF NOT EXISTS " + std::string(kMigrationTable) +
                    " (version INTEGER PRIMARY KEY, description TEXT NOT NULL, applied_at INTEGER NOT NULL)"));
    // Another window may have applied it between our first look and taking the write lock.
    auto versions = VORN_TRY(applied_versions());
    if (std::ranges::find(versions, migration.version) != versions.end()) return ok();
    if (auto done = exec(std::string(migration.script)); !done)
      return fail("migration " + std::to_string(migration.version) + " \"" + std::string(migration.description) +
                  "\" failed: " + done.error().message);
    VORN_TRY(execute(
        "INSERT INTO " + std::string(kMigrationTable) + " (version, description, applied_at) VALUES ($1, $2, $3)",
        json::array({migration.version, migration.description, now_ms()})));
    applied_now = true;
    return ok();
  });
  if (!outcome) applied_now = false;
  return outcome;
}

Result<std::vector<std::int64_t>> Database::migrate(std::span<const Migration> migrations) {
  std::vector<Migration> ordered(migrations.begin(), migrations.end());
  std::ranges::sort(ordered, {}, &Migration::version);
  auto held = VORN_TRY(applied_versions());
  std::vector<std::int64_t> applied;
  for (const auto& migration : ordered) {
    if (std::ranges::find(held, migration.version) != held.end()) continue;
    bool applied_now = false;
    VORN_CHECK(apply(migration, applied_now));
    if (applied_now) applied.push_back(migration.version);
  }
  // The bookkeeping rows are not the pages' inserts.
  sqlite3_set_last_insert_rowid(db_.get(), 0);
  return applied;
}

Result<Changes> Database::run(std::string_view sql, const json& values, std::string* rows) {
  static const json no_values = json::array();
  const json& bound = values.is_array() ? values : no_values;
  sqlite3* db = db_.get();
  Changes changes;
  const char* tail = sql.data();
  const char* end = sql.data() + sql.size();
  std::vector<std::string> keys;
  while (tail < end) {
    sqlite3_stmt* raw = nullptr;
    const char* next = nullptr;
    if (sqlite3_prepare_v2(db, tail, static_cast<int>(end - tail), &raw, &next) != SQLITE_OK) return fail(error_text());
    Statement statement(raw);
    tail = next;
    if (!raw) continue;  // only white space or a comment was left
    VORN_CHECK(bind_all(db, raw, bound));

    int columns = sqlite3_column_count(raw);
    if (rows) {
      keys.clear();
      for (int c = 0; c < columns; ++c) {
        const char* name = sqlite3_column_name(raw, c);
        keys.push_back(jsonx::dump(json(name ? name : "")) + ":");
      }
    }
    auto total_before = sqlite3_total_changes64(db);
    int rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
      if (!rows) continue;
      if (rows->size() > 1) *rows += ',';
      *rows += '{';
      for (int c = 0; c < columns; ++c) {
        if (c) *rows += ',';
        *rows += keys[c];
        append_value(*rows, raw, c);
      }
      *rows += '}';
    }
    if (rc != SQLITE_DONE) return fail(error_text());
    // sqlite3_changes keeps the count of the last INSERT, UPDATE or DELETE, so a statement of another
    // kind would report a stale one; the total only moves when this statement changed rows.
    if (sqlite3_total_changes64(db) != total_before) changes.rows_affected += sqlite3_changes64(db);
  }
  changes.last_insert_id = sqlite3_last_insert_rowid(db);
  return changes;
}

Result<std::string> Database::select(std::string_view sql, const json& values) {
  std::string rows = "[";
  rows.reserve(std::size_t{16} * 1024);
  VORN_TRY(run(sql, values, &rows));
  rows += ']';
  return rows;
}

Result<Changes> Database::execute(std::string_view sql, const json& values) {
  if (!sqlite3_get_autocommit(db_.get()) || !several_statements(db_.get(), sql)) return run(sql, values, nullptr);
  return in_transaction([&] { return run(sql, values, nullptr); });
}

}  // namespace vorn::sql
