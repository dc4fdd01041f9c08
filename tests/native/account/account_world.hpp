/*
 * Gives account tests a whole App without a desktop or a remote service. `DoubleEnvironment`
 * starts one service double for the test run, and each `AccountWorld` resets it and builds its own
 * folder, shell and states. Tests call command bodies through `run`, then look at the stored
 * session, the cached token, the session file and the events the pages received.
 */
#pragma once
// An App with three listening pages over a recording backend, a temporary config folder and the
// loopback double of the service behind VORN_API_BASE.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>

#include "account/account_commands.hpp"
#include "account/page_backend.hpp"
#include "account/service.hpp"
#include "net/double_process.hpp"
#include "settings/settings_store.hpp"
#include "support/temp_folder.hpp"
#include "support/test_app.hpp"

namespace vorn::testing {

// Null outside the environment's `SetUp` and `TearDown`, so `AccountWorld` works only in a test
// program that registers `DoubleEnvironment`.
inline ServiceDouble* service = nullptr;

class DoubleEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    service = new ServiceDouble();
    ::setenv("VORN_API_BASE", service->base().c_str(), 1);
  }
  void TearDown() override {
    delete service;
    service = nullptr;
  }
};

class AccountWorld : public ::testing::Test {
 protected:
  AccountWorld() {
    app_.folders.config = config_;
    for (const char* window : {"main", "overlay", "popup"}) {
      std::string page = std::string("page-") + window;
      shell_.page_opened(page, window);
      shell::IpcRequest listen;
      listen.command = "plugin:event|listen";
      listen.payload = json{{"event", "account://changed"}, {"handler", 1}};
      listen.window = window;
      listen.page = page;
      shell_.handle_ipc(std::move(listen), [](Result<std::string>) {});
    }
    service->reset();
  }

  account::Account& account() { return states_.view.account; }
  settings::SettingsStore& settings() { return states_.view.settings; }

  // Runs a command body with its arguments, as the dispatcher would after decoding them.
  Result<std::string> run(commands::Body body, json args = json::object()) {
    shell::IpcRequest request;
    commands::Call call{"test", request, std::move(args), nullptr};
    auto reply = body(app_, call);
    if (!reply) return std::unexpected(reply.error());
    return shell::reply_text(*reply);
  }

  // A session signed in at the double and stored here, as after account_verify.
  json sign_in(const std::string& email = "user@example.com") {
    // The double issues the tokens, so it knows them when a test uses them later.
    json pair = service->session(email);
    account::TokenPair tokens{pair["access_token"], pair["refresh_token"], pair["expires_in"]};
    account::store_sign_in(account(), email, tokens);
    EXPECT_TRUE(account::save_session(account()));
    // Forgets the requests made so far, so a test counts only its own.
    service->reset_requests();
    return pair;
  }
  std::optional<std::string> stored_refresh() {
    std::shared_lock guard(account().session_lock);
    return account().session.refresh_token;
  }
  std::optional<std::string> cached_access() {
    std::lock_guard guard(account().token_lock);
    return account().access_token;
  }
  // Makes the cached access token stale without touching the session.
  void expire_access() {
    std::lock_guard guard(account().token_lock);
    // The token text stays, so `cached_access` still returns it.
    account().access_expires_at = 0;
  }
  std::string file_text() {
    // A missing file reads as an empty string.
    std::ifstream in(account().path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  unsigned file_mode() {
    // Zeroed first, so a failed `stat` yields 0. The mask keeps the permission bits: 0100600
    // becomes 0600.
    struct stat st {};
    ::stat(account().path.c_str(), &st);
    return st.st_mode & 0777;
  }
  std::vector<std::string> changed_payloads() {
    std::vector<std::string> out;
    // One entry per page and event, the page's name first, then a space and the payload.
    for (auto& [page, payload] : backend_.events("account://changed")) out.push_back(page + " " + payload);
    return out;
  }

  ::vorn::testing::TempFolder temp_{"account-world"};
  // Declaration order matters from temp_ down to app_: each member is built from earlier ones, and
  // destruction runs backwards, so the App goes before what it refers to.
  std::filesystem::path root_ = temp_.path(), config_ = root_ / "config";
  PageBackend backend_;
  shell::Shell shell_{backend_};
  TestStates states_{config_};
  App app_{shell_, states_.view, runtime(), {}, {}};
};

}  // namespace vorn::testing
