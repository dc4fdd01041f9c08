#pragma once
// The SQL service over a temporary config folder, called as the shell calls it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/runtime.hpp"
#include "support/temp_folder.hpp"
#include "shell/ipc.hpp"
#include "sql/schema.hpp"
#include "sql/sql_service.hpp"

namespace vorn::sql::testing {

inline const std::string kDb(kLibraryUrl);

// Calls operation `op` of `service` the way the shell does: by its declaration in the service's table,
// with the arguments it declares checked.
inline void call_operation(SqlService& service, std::string_view op, shell::IpcRequest& request,
                           const shell::Resolver& resolve) {
  auto operations = service_operations();
  auto it = std::ranges::find(operations, "plugin:sql|" + std::string(op), &shell::ServiceOperation::key);
  if (it == operations.end()) throw std::invalid_argument("no sql operation " + std::string(op));
  auto args = shell::decode_service_args(*it, request);
  if (!args) return resolve(std::unexpected(args.error()));
  shell::ServiceCall call{request, op, std::move(*args), resolve, &service};
  it->handler(call);
}

class Harness {
 public:
  // The library database by default; `migrations` replaces its migrations.
  explicit Harness(std::span<const Migration> migrations = library_migrations())
      : service_(runtime_, {{kDb, folder_.path() / "config" / "vorn.db", migrations}}) {}
  // Another service over the same file (another start of the program).
  Harness(const Harness& other, std::span<const Migration> migrations)
      : service_(runtime_, {{kDb, other.file(), migrations}}) {}

  std::filesystem::path file() const { return folder_.path() / "config" / "vorn.db"; }

  // Starts a call from a page of `window` (pages of one window share its connection); the answer is
  // JSON text or an error text.
  std::future<Result<std::string>> start(const std::string& window, const std::string& op, json args,
                                         const std::string& page = "") {
    auto promise = std::make_shared<std::promise<Result<std::string>>>();
    auto future = promise->get_future();
    shell::IpcRequest request;
    request.command = "plugin:sql|" + op;
    request.payload = std::move(args);
    request.window = window;
    request.page = page;
    call_operation(service_, op, request,
                   [promise](Result<std::string> answer) { promise->set_value(std::move(answer)); });
    return future;
  }

  static Result<std::string> wait(std::future<Result<std::string>>& future) {
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return fail("no answer in 30 s");
    return future.get();
  }

  Result<std::string> text(const std::string& window, const std::string& op, json args, const std::string& page = "") {
    auto future = start(window, op, std::move(args), page);
    return wait(future);
  }

  Result<json> call(const std::string& window, const std::string& op, json args, const std::string& page = "") {
    auto answer = text(window, op, std::move(args), page);
    if (!answer) return std::unexpected(answer.error());
    return jsonx::parse(*answer);
  }

  // Calls that must succeed.
  json load(const std::string& window = "main") { return must(call(window, "load", {{"db", kDb}})); }
  json select(const std::string& query, json values = json::array(), const std::string& window = "main",
              const std::string& page = "") {
    return must(call(window, "select", {{"db", kDb}, {"query", query}, {"values", std::move(values)}}, page));
  }
  json execute(const std::string& query, json values = json::array(), const std::string& window = "main",
               const std::string& page = "") {
    return must(call(window, "execute", {{"db", kDb}, {"query", query}, {"values", std::move(values)}}, page));
  }
  // What the shell tells the service when a page closes; answers after the connections' queued work.
  void page_closed(const std::string& page) {
    service_.page_closed(page);
    for (const char* window : {"main", "overlay", "popup"})
      (void)text(window, "select", {{"db", kDb}, {"query", "SELECT 1"}});
  }
  // The error text of a call that must fail.
  std::string error(const std::string& window, const std::string& op, json args) {
    auto answer = text(window, op, std::move(args));
    EXPECT_FALSE(answer) << op << " answered " << (answer ? *answer : "");
    return answer ? std::string() : answer.error().message;
  }

 private:
  static json must(Result<json> answer) {
    EXPECT_TRUE(answer) << answer.error().message;
    return answer ? *answer : json();
  }

  ::vorn::testing::TempFolder folder_{"vorn-sql"};
  Runtime runtime_{2, 16};
  SqlService service_;
};

}  // namespace vorn::sql::testing
