#pragma once
// The shell's SQL service, `plugin:sql|<operation>`, for the pages of all three windows.
//
// Operations and their arguments (a JSON object):
//   load    {db}                  opens the window's connection and applies pending migrations;
//                                 answers the connection string. Only registered strings load
//                                 (`sqlite:vorn.db` in the program).
//   execute {db, query, values?}  answers [rowsAffected, lastInsertId]
//   select  {db, query, values?}  answers an array of rows, each an object keyed by column name
//   close   {db?}                 closes that connection of the window, or all of them; answers
//                                 whether one was open
//   set_aside {db}                moves a database that `load` found damaged aside (with its journal
//                                 files) under the name `load` gave, so the next load starts a new one;
//                                 answers that name
//
// A file SQLite cannot read, or whose pages fail its quick check, does not load: `load` answers the
// coded error `library_damaged`, whose reason is {"file", "asideAs", "detail"}, and leaves the file as it
// is until a page asks for `set_aside`.
//
// `values` is an array; `$n` in the query names its n-th element, bound by name so that a statement
// may use them in any order or more than once. A placeholder without a value is an error.
// Values map to SQLite as: null -> NULL, booleans -> 0/1, integers -> INTEGER, other numbers -> REAL,
// strings -> TEXT, arrays and objects -> their JSON text. Columns come back as numbers (INTEGER,
// REAL), strings, arrays of bytes (BLOB) or null. A query may hold several statements; they run in
// order with the same values, and an `execute` of several is one transaction: all of them or none.
// Errors answer SQLite's own text (the failing statement's).
//
// Each window has its own connection per database (the pages' pragmas are per connection), and
// each connection runs its work in order on a queue of its own, never on the event-loop thread.
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/runtime.hpp"
#include "shell/folders.hpp"
#include "shell/ipc.hpp"
#include "shell/ipc_table.hpp"
#include "sql/schema.hpp"

namespace vorn::shell {
class Shell;
}

namespace vorn::sql {

// A connection string the pages may load, the file behind it and its migrations.
struct Registration {
  std::string url;
  std::filesystem::path file;
  std::span<const Migration> migrations;
};

class SqlService {
 public:
  SqlService(Runtime& runtime, std::vector<Registration> databases);
  ~SqlService();

  // The operations, each called on the event-loop thread with its checked arguments and answering
  // through the call's resolver later, from the connection's queue.
  void load(const shell::ServiceCall& call);
  void execute(const shell::ServiceCall& call);
  void select(const shell::ServiceCall& call);
  void close(const shell::ServiceCall& call);
  void set_aside(const shell::ServiceCall& call);
  // Drops what the connections keep for a page that closed (its sync marks), after its queued work.
  void page_closed(const std::string& page);

 private:
  struct Connection;
  struct FileHealth;
  std::shared_ptr<Connection> connection(const std::string& window, const std::string& url, bool create);
  void run(const shell::ServiceCall& call, bool rows);

  Runtime& runtime_;
  std::vector<Registration> databases_;
  std::mutex lock_;                                                                         // guards connections_
  std::map<std::pair<std::string, std::string>, std::shared_ptr<Connection>> connections_;  // (window, url)
  std::map<std::string, std::shared_ptr<FileHealth>> health_;                               // by url, fixed
};

// The program's registration: `sqlite:vorn.db` is `vorn.db` in the config folder, with the library's
// migrations.
std::vector<Registration> library_databases(const Folders& folders);

// The service's operations, `plugin:sql|…`, each declared with its handler.
std::span<const shell::ServiceOperation> service_operations();

// Adds the service to the shell.
void install(shell::Shell& shell, Runtime& runtime, const Folders& folders);

}  // namespace vorn::sql
