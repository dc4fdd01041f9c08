/*
 * Answers the pages' database calls by turning a call into a job on the queue of the connection
 * for its window and URL. A handler finds that connection under `lock_`, submits a closure and
 * returns; the closure does the database work later and its outcome goes to the call's resolver. A
 * page must load a database before it can query it, and since both calls go through one queue, a
 * query sent right after a load sees that load's result. Connections to the same URL share one
 * health record, so damage found from one window stops loads from the others until the file is set
 * aside.
 */
#include "sql/sql_service.hpp"

#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <optional>

#include "core/files.hpp"
#include "core/log.hpp"
#include "shell/barrier.hpp"
#include "shell/shell.hpp"
#include "sql/database.hpp"
#include "sql/serial_queue.hpp"

namespace vorn::sql {

namespace {

constexpr std::string_view kTarget = "vorn_lib::sql";

constexpr shell::Windows All = shell::Windows::All;
constexpr std::array kDb{shell::text_member("db")};
// `values` may be left out: `run` then binds an empty array. `close` likewise takes a missing `db`
// as all the window's databases.
constexpr std::array kQuery{
    shell::text_member("db"), shell::text_member("query"),
    shell::Member{"values", "readonly SqlValue[]", true, shell::is_array, "invalid `values`: expected an array"}};
constexpr std::array kCloseDb{shell::Member{"db", "string", true, shell::is_text}};

// Makes a plain function out of a member function, so the constant table below can hold handlers
// without a service instance; the instance comes from the call.
template <void (SqlService::*Operation)(const shell::ServiceCall&)>
void serve(shell::ServiceCall& call) {
  (call.server_as<SqlService>().*Operation)(call);
}

constexpr shell::ServiceOperation kOperations[] = {
    {"plugin:sql|close", All, kCloseDb, "boolean", serve<&SqlService::close>},
    {"plugin:sql|execute", All, kQuery, "[number, number]", serve<&SqlService::execute>},
    {"plugin:sql|load", All, kDb, "string", serve<&SqlService::load>},
    {"plugin:sql|select", All, kQuery, "SqlRow[]", serve<&SqlService::select>},
    {"plugin:sql|set_aside", shell::Windows::MainOnly, kDb, "string", serve<&SqlService::set_aside>},
};

}  // namespace

// What the connections of one file know of its state: checked once per run, since a check reads it whole.
struct SqlService::FileHealth {
  // (the damage's coded reason, whether the file was checked)
  std::pair<std::optional<std::string>, bool> state() {
    // Both values are read under one lock, so a caller can't pair the damage of one moment with
    // the checked flag of another.
    std::lock_guard guard(lock);
    return {damage, checked};
  }
  void mark_checked() {
    std::lock_guard guard(lock);
    checked = true;
  }
  // The reason `load` answers: the file, the name it would be set aside under, what is wrong.
  std::string record_damage(const std::filesystem::path& file, const std::string& detail) {
    auto aside = files::aside_name(file, "damaged");
    auto reason = jsonx::dump(json{{"file", file.string()}, {"asideAs", aside.string()}, {"detail", detail}});
    std::lock_guard guard(lock);
    // The first report wins. Two windows may check the file at the same time and both find damage;
    // the second gets the first one's reason, so the name told to the pages is the name
    // `take_damage` later hands out.
    if (!damage) {
      damage = reason;
      aside_as = aside;
    }
    return *damage;
  }
  // Clears the damage and answers the name the file is to go to; nullopt when there is none.
  std::optional<std::filesystem::path> take_damage() {
    std::lock_guard guard(lock);
    if (!damage) return std::nullopt;
    damage.reset();
    // Another file will take this path, so the next load must check again. Of two calls in a row,
    // the second finds no damage and gets nullopt.
    checked = false;
    return aside_as;
  }

  std::mutex lock;
  bool checked = false;               // guarded by lock
  std::optional<std::string> damage;  // guarded by lock
  std::filesystem::path aside_as;     // guarded by lock
};

namespace {

// SQLite's quick check of a file just opened: nullopt when it reads, else what is wrong. Any other
// failure (busy, out of memory) is not damage and is answered as it is.
Result<std::optional<std::string>> damage_of(sqlite3* db) {
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &raw, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_step(raw);
  std::optional<std::string> found;
  if (rc == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
    // A healthy file gives the single row "ok"; any other text describes the problem. It is copied
    // into `found` because finalizing the statement frees SQLite's own text.
    if (!text || std::string_view(text) != "ok") found = text ? text : "quick check failed";
  } else if ((rc & 0xff) == SQLITE_CORRUPT || (rc & 0xff) == SQLITE_NOTADB) {
    found = sqlite3_errmsg(db);
  }
  // Taken before the finalize, while the connection's message still belongs to this failure.
  std::string error = rc == SQLITE_ROW || found ? std::string() : sqlite3_errmsg(db);
  sqlite3_finalize(raw);
  if (!error.empty()) return fail(error);
  return found;
}

}  // namespace

// One window's link to one database. It exists from the first load attempt, so having a Connection
// doesn't mean the database is open: `db` is set once the file has opened and passed its check,
// `loaded` once the migrations have succeeded too.
struct SqlService::Connection {
  Connection(Runtime& runtime, Registration registration, std::shared_ptr<FileHealth> health)
      : queue(runtime), registration(std::move(registration)), health(std::move(health)) {}

  // Runs `work` on this connection's queue and answers with its outcome.
  template <class Work>
  void submit(const std::shared_ptr<Connection>& self, const shell::Resolver& resolve, Work work) {
    // The job holds `self`, so a connection already removed from the map by `close` lives until
    // its queued work is done. The resolver is copied because the job may run after the handler
    // has returned.
    queue.push([self, resolve, work = std::move(work)]() mutable {
      resolve(shell::barrier("plugin:sql", [&] { return work(*self); }));
    });
  }

  SerialQueue queue;
  const Registration registration;
  const std::shared_ptr<FileHealth> health;
  // Touched only by the queue's jobs.
  std::optional<Database> db;
  bool loaded = false;
};

SqlService::SqlService(Runtime& runtime, std::vector<Registration> databases)
    : runtime_(runtime), databases_(std::move(databases)) {
  // One record per URL, made up front, so the `health_.at(url)` in `connection` finds an entry for
  // any registered URL.
  for (const auto& d : databases_) health_.emplace(d.url, std::make_shared<FileHealth>());
}

SqlService::~SqlService() = default;

// Finds the window's connection to a URL. With `create` it makes a missing one, but only for a
// registered URL, so null then means the URL is unknown; without it, null means no load was tried
// since the last close.
std::shared_ptr<SqlService::Connection> SqlService::connection(const std::string& window, const std::string& url,
                                                               bool create) {
  std::lock_guard guard(lock_);
  auto key = std::make_pair(window, url);
  if (auto it = connections_.find(key); it != connections_.end()) return it->second;
  if (!create) return nullptr;
  auto registration = std::ranges::find(databases_, url, &Registration::url);
  if (registration == databases_.end()) return nullptr;
  auto made = std::make_shared<Connection>(runtime_, *registration, health_.at(url));
  connections_.emplace(key, made);
  return made;
}

void SqlService::load(const shell::ServiceCall& call) {
  const std::string& url = call.text("db");
  const std::string& window = call.request.window;
  const shell::Resolver& resolve = call.resolve;
  auto conn = connection(window, url, true);
  if (!conn) {
    std::vector<std::string> known;
    for (const auto& d : databases_) known.push_back(d.url);
    return resolve(fail(fmt::format("cannot load {}: only {} can be loaded", url, fmt::join(known, ", "))));
  }
  conn->submit(conn, resolve, [url, window](Connection& c) -> Result<std::string> {
    if (!c.db) {
      auto [damage, checked] = c.health->state();
      // Known damage is answered without touching the file again.
      if (damage) return std::unexpected(Error::coded("library_damaged", *damage));
      auto opened = Database::open(c.registration.file);
      if (!opened) {
        log::warn(kTarget, "{} ({}) did not open: {}", url, window, opened.error().message);
        return std::unexpected(opened.error());
      }
      if (!checked) {
        // `opened` is still local here: if the check fails or finds damage, returning closes the
        // file and `c.db` stays empty, so a later load starts over.
        auto found = VORN_TRY(damage_of(opened->handle()));
        if (found) {
          // Left exactly as it is: only the user decides to set it aside.
          auto reason = c.health->record_damage(c.registration.file, *found);
          log::error(kTarget, "{} is damaged ({}); it is left as it is", c.registration.file.string(), *found);
          return std::unexpected(Error::coded("library_damaged", reason));
        }
        c.health->mark_checked();
      }
      c.db.emplace(std::move(*opened));
    }
    // Also on a later load of an open connection: a failed migration gets another try.
    auto applied = c.db->migrate(c.registration.migrations);
    if (!applied) {
      log::warn(kTarget, "{} ({}): {}", url, window, applied.error().message);
      return std::unexpected(applied.error());
    }
    if (!applied->empty()) log::info(kTarget, "{}: applied migrations {}", url, fmt::join(*applied, ", "));
    // Set only after the migrations succeed. If they fail on a first load, `db` is open but
    // statements are still refused, so none runs on an incomplete schema.
    c.loaded = true;
    return jsonx::dump(json(url));
  });
}

void SqlService::execute(const shell::ServiceCall& call) { run(call, false); }

void SqlService::select(const shell::ServiceCall& call) { run(call, true); }

void SqlService::run(const shell::ServiceCall& call, bool rows) {
  const std::string& url = call.text("db");
  auto conn = connection(call.request.window, url, false);
  std::string not_loaded = "database " + url + " is not loaded";
  if (!conn) return call.resolve(fail(not_loaded));
  // The closure copies the query, values and page, since `call` is only a reference and the job
  // may run later.
  conn->submit(conn, call.resolve,
               [rows, query = call.text("query"), values = call.args.value("values", json::array()),
                page = call.request.page, not_loaded = std::move(not_loaded)](Connection& c) -> Result<std::string> {
                 // Reached when the load queued earlier failed, as the connection is in the map
                 // even then.
                 if (!c.loaded) return fail(not_loaded);
                 // The connection belongs to the window, so the page is named again before each
                 // query.
                 c.db->act_for(page);
                 // `select` already answers JSON text, so it goes out as it is.
                 if (rows) return c.db->select(query, values);
                 auto changes = VORN_TRY(c.db->execute(query, values));
                 // The row count is summed over the query's statements: two that change 2 and 3
                 // rows answer 5, followed by the last insert id.
                 return jsonx::dump(json::array({changes.rows_affected, changes.last_insert_id}));
               });
}

void SqlService::close(const shell::ServiceCall& call) {
  const std::string& window = call.request.window;
  const shell::Resolver& resolve = call.resolve;
  std::optional<std::string> url;
  if (call.args.contains("db")) url = call.text("db");
  std::vector<std::shared_ptr<Connection>> closing;
  {
    std::lock_guard guard(lock_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      // Without a URL, all of the window's connections match. Once erased here, a new load makes a
      // fresh connection while the old one finishes its queue.
      if (it->first.first == window && (!url || it->first.second == *url)) {
        closing.push_back(it->second);
        it = connections_.erase(it);
      } else {
        ++it;
      }
    }
  }
  if (closing.empty()) return resolve(jsonx::dump(json(false)));
  // Each connection closes after the work already queued on it; the answer waits for the last.
  auto remaining = std::make_shared<std::atomic<std::size_t>>(closing.size());
  shell::Resolver last = [remaining, resolve](Result<std::string> answer) {
    // `fetch_sub` gives the value before the subtraction: with three connections the jobs see 3, 2
    // and 1, and the one that sees 1 answers. An atomic is needed because the queues may run on
    // different threads.
    if (remaining->fetch_sub(1) == 1) resolve(std::move(answer));
  };
  for (auto& conn : closing)
    conn->submit(conn, last, [](Connection& c) -> Result<std::string> {
      c.loaded = false;
      c.db.reset();
      return jsonx::dump(json(true));
    });
}

void SqlService::set_aside(const shell::ServiceCall& call) {
  const std::string& url = call.text("db");
  const shell::Resolver& resolve = call.resolve;
  auto conn = connection(call.request.window, url, true);
  if (!conn) return resolve(fail("cannot set aside " + url + ": it is not a database the pages load"));
  conn->submit(conn, resolve, [](Connection& c) -> Result<std::string> {
    // The damage is cleared before the files move. If a move fails, the next load checks whatever
    // is at the path and records the damage anew.
    auto aside = c.health->take_damage();
    if (!aside) return fail("the library is not damaged: nothing was set aside");
    // Nothing holds the file open: a damaged file never loads. Its journal files go with it.
    const auto& file = c.registration.file;
    // The suffix is added to the new name as well, because SQLite finds a database's journal files
    // by its name.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
      std::filesystem::path from = file.string() + suffix;
      std::error_code ec;
      // `symlink_status` doesn't follow links, so a link whose target is gone is still moved; a
      // file that doesn't exist is skipped.
      if (!std::filesystem::exists(std::filesystem::symlink_status(from, ec))) continue;
      std::filesystem::rename(from, aside->string() + suffix, ec);
      if (ec) return fail("cannot move " + from.string() + " aside: " + ec.message());
    }
    log::warn(kTarget, "the damaged {} was moved to {}; a new library starts", file.string(), aside->string());
    return jsonx::dump(json(aside->string()));
  });
}

// Goes to the connections of all windows, because their keys hold no page. The list is copied so
// that `lock_` isn't held while submitting, and the forgetting runs on the queues because a
// Database isn't thread-safe.
void SqlService::page_closed(const std::string& page) {
  std::vector<std::shared_ptr<Connection>> open;
  {
    std::lock_guard guard(lock_);
    for (const auto& [key, conn] : connections_) open.push_back(conn);
  }
  for (auto& conn : open)
    conn->submit(
        conn, [](Result<std::string>) {},
        [page](Connection& c) -> Result<std::string> {
          if (c.db) c.db->forget_page(page);
          return std::string();
        });
}

std::vector<Registration> library_databases(const Folders& folders) {
  // Without a config folder the path is empty, which `Database::open` refuses, so the load fails
  // with a message instead of creating a file elsewhere.
  return {{std::string(kLibraryUrl), folders.config ? *folders.config / kLibraryFile : std::filesystem::path(),
           library_migrations()}};
}

std::span<const shell::ServiceOperation> service_operations() { return kOperations; }

void install(shell::Shell& shell, Runtime& runtime, const Folders& folders) {
  auto service = std::make_shared<SqlService>(runtime, library_databases(folders));
  // The weak pointer keeps this callback from holding the service alive. It must be taken before
  // `service` is moved from below.
  shell.on_page_closed([weak = std::weak_ptr<SqlService>(service)](const std::string& page) {
    if (auto alive = weak.lock()) alive->page_closed(page);
  });
  shell.add_service(kOperations, std::move(service));
}

}  // namespace vorn::sql
