#include "sql/sql_service.hpp"

#include <fmt/ranges.h>

#include <algorithm>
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

const json& args_of(const shell::IpcRequest& request) {
  static const json empty = json::object();
  const json* args = std::get_if<json>(&request.payload);
  return args && args->is_object() ? *args : empty;
}

Result<std::string> text_arg(const json& args, const char* name) {
  auto it = args.find(name);
  if (it == args.end() || !it->is_string()) return fail(std::string("missing or invalid `") + name + "`");
  return it->get<std::string>();
}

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

std::span<const std::pair<std::string_view, SqlService::Operation>> SqlService::operations() {
  static constexpr std::pair<std::string_view, Operation> table[] = {
      {"close", &SqlService::close},
      {"execute", &SqlService::execute},
      {"load", &SqlService::load},
      {"select", &SqlService::select},
  };
  return table;
}

void SqlService::load(const shell::IpcRequest& request, const shell::Resolver& resolve) {
  auto url_arg = text_arg(args_of(request), "db");
  if (!url_arg) return resolve(std::unexpected(url_arg.error()));
  const std::string& url = *url_arg;
  const std::string& window = request.window;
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

void SqlService::execute(const shell::IpcRequest& request, const shell::Resolver& resolve) {
  run(request, false, resolve);
}

void SqlService::select(const shell::IpcRequest& request, const shell::Resolver& resolve) {
  run(request, true, resolve);
}

void SqlService::run(const shell::IpcRequest& request, bool rows, const shell::Resolver& resolve) {
  const json& args = args_of(request);
  const std::string& window = request.window;
  auto url = text_arg(args, "db");
  if (!url) return resolve(std::unexpected(url.error()));
  auto query = text_arg(args, "query");
  if (!query) return resolve(std::unexpected(query.error()));
  json values = args.value("values", json(nullptr));
  if (values.is_null()) values = json::array();
  if (!values.is_array()) return resolve(fail("invalid `values`: expected an array"));
  auto conn = connection(window, *url, false);
  std::string not_loaded = "database " + *url + " is not loaded";
  if (!conn) return resolve(fail(not_loaded));
  conn->submit(conn, resolve,
               [rows, query = std::move(*query), values = std::move(values),
                not_loaded = std::move(not_loaded)](Connection& c) -> Result<std::string> {
                 if (!c.loaded) return fail(not_loaded);
                 if (rows) return c.db->select(query, values);
                 auto changes = VORN_TRY(c.db->execute(query, values));
                 return jsonx::dump(json::array({changes.rows_affected, changes.last_insert_id}));
               });
}

void SqlService::close(const shell::IpcRequest& request, const shell::Resolver& resolve) {
  const json& args = args_of(request);
  const std::string& window = request.window;
  std::optional<std::string> url;
  if (auto it = args.find("db"); it != args.end() && !it->is_null()) {
    if (!it->is_string()) return resolve(fail("missing or invalid `db`"));
    url = it->get<std::string>();
  }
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

void install(shell::Shell& shell, Runtime& runtime, const Folders& folders) {
  auto service = std::make_shared<SqlService>(runtime, library_databases(folders));
  std::vector<shell::ServedOperation> served;
  for (auto [name, operation] : SqlService::operations())
    served.push_back(
        {name, [service, operation](shell::IpcRequest& request, std::string_view, shell::Resolver& resolve) {
           ((*service).*operation)(request, resolve);
         }});
  shell.add_service("sql", std::move(served));
}

}  // namespace vorn::sql
