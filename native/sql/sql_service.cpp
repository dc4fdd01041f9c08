#include "sql/sql_service.hpp"

#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <optional>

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
constexpr std::array kQuery{
    shell::text_member("db"), shell::text_member("query"),
    shell::Member{"values", "readonly SqlValue[]", true, shell::is_array, "invalid `values`: expected an array"}};
constexpr std::array kCloseDb{shell::Member{"db", "string", true, shell::is_text}};

template <void (SqlService::*Operation)(const shell::ServiceCall&)>
void serve(shell::ServiceCall& call) {
  (call.server_as<SqlService>().*Operation)(call);
}

constexpr shell::ServiceOperation kOperations[] = {
    {"plugin:sql|close", All, kCloseDb, "boolean", serve<&SqlService::close>},
    {"plugin:sql|execute", All, kQuery, "[number, number]", serve<&SqlService::execute>},
    {"plugin:sql|load", All, kDb, "string", serve<&SqlService::load>},
    {"plugin:sql|select", All, kQuery, "SqlRow[]", serve<&SqlService::select>},
};

}  // namespace

struct SqlService::Connection {
  Connection(Runtime& runtime, Registration registration) : queue(runtime), registration(std::move(registration)) {}

  // Runs `work` on this connection's queue and answers with its outcome.
  template <class Work>
  void submit(const std::shared_ptr<Connection>& self, const shell::Resolver& resolve, Work work) {
    queue.push([self, resolve, work = std::move(work)]() mutable {
      resolve(shell::barrier("plugin:sql", [&] { return work(*self); }));
    });
  }

  SerialQueue queue;
  const Registration registration;
  // Touched only by the queue's jobs.
  std::optional<Database> db;
  bool loaded = false;
};

SqlService::SqlService(Runtime& runtime, std::vector<Registration> databases)
    : runtime_(runtime), databases_(std::move(databases)) {}

SqlService::~SqlService() = default;

std::shared_ptr<SqlService::Connection> SqlService::connection(const std::string& window, const std::string& url,
                                                               bool create) {
  std::lock_guard guard(lock_);
  auto key = std::make_pair(window, url);
  if (auto it = connections_.find(key); it != connections_.end()) return it->second;
  if (!create) return nullptr;
  auto registration = std::ranges::find(databases_, url, &Registration::url);
  if (registration == databases_.end()) return nullptr;
  auto made = std::make_shared<Connection>(runtime_, *registration);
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
      auto opened = Database::open(c.registration.file);
      if (!opened) {
        log::warn(kTarget, "{} ({}) did not open: {}", url, window, opened.error().message);
        return std::unexpected(opened.error());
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
  conn->submit(conn, call.resolve,
               [rows, query = call.text("query"), values = call.args.value("values", json::array()),
                not_loaded = std::move(not_loaded)](Connection& c) -> Result<std::string> {
                 if (!c.loaded) return fail(not_loaded);
                 if (rows) return c.db->select(query, values);
                 auto changes = VORN_TRY(c.db->execute(query, values));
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
    if (remaining->fetch_sub(1) == 1) resolve(std::move(answer));
  };
  for (auto& conn : closing)
    conn->submit(conn, last, [](Connection& c) -> Result<std::string> {
      c.loaded = false;
      c.db.reset();
      return jsonx::dump(json(true));
    });
}

std::vector<Registration> library_databases(const Folders& folders) {
  return {{std::string(kLibraryUrl), folders.config ? *folders.config / kLibraryFile : std::filesystem::path(),
           library_migrations()}};
}

std::span<const shell::ServiceOperation> service_operations() { return kOperations; }

void install(shell::Shell& shell, Runtime& runtime, const Folders& folders) {
  shell.add_service(kOperations, std::make_shared<SqlService>(runtime, library_databases(folders)));
}

}  // namespace vorn::sql
