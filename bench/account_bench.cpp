// The service client's costs, against the loopback double of the service (run by hand):
//   fresh_access_token's fast path, one token refresh round trip, and 100 concurrent authorised
//   requests that meet a stale token (one refresh shared by all).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

#include "../tests/native/account/page_backend.hpp"
#include "../tests/native/net/double_process.hpp"
#include "../tests/native/support/temp_folder.hpp"
#include "account/account_commands.hpp"
#include "account/account_state.hpp"
#include "account/service.hpp"
#include "app/states.hpp"
#include "settings/settings_store.hpp"
#include "timing.hpp"

using namespace vorn;
using Clock = std::chrono::steady_clock;

namespace {

using bench::median;
using bench::p95;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main() {
  testing::ServiceDouble service;
  ::setenv("VORN_API_BASE", service.base().c_str(), 1);
  // VORN_BENCH_DIR picks the folder of account.json (its fsync is part of every refresh).
  const char* where = std::getenv("VORN_BENCH_DIR");
  testing::TempFolder folder("account-bench",
                             where ? std::filesystem::path(where) : std::filesystem::temp_directory_path());

  testing::PageBackend backend;
  shell::Shell shell(backend);
  auto owned = load_states(folder.path());
  if (!owned) return 1;
  States states = owned->view();
  App app{shell, states, runtime(), {}, {}};
  auto& account = states.account;

  auto sign_in = [&] {
    json pair = service.session("bench@example.com");
    account::store_sign_in(account, "bench@example.com",
                           {pair["access_token"], pair["refresh_token"], pair["expires_in"]});
  };
  auto expire = [&] {
    std::lock_guard guard(account.token_lock);
    account.access_expires_at = 0;
  };
  sign_in();

  // 1. Fast path: a fresh cached token.
  std::vector<double> per_call;
  for (int round = 0; round < 9; ++round) {
    constexpr int calls = 1'000'000;
    auto start = Clock::now();
    for (int i = 0; i < calls; ++i) {
      auto token = account::fresh_access_token(account, app, false);
      if (!token) return 1;
    }
    per_call.push_back(ms_since(start) * 1e6 / calls);
  }
  std::printf("fresh_access_token fast path: median %.0f ns per call\n", median(per_call));

  // For scale: a bare request to the double and back, no token logic.
  std::vector<double> bare;
  auto client = *net::http_client();
  for (int i = 0; i < 300; ++i) {
    auto start = Clock::now();
    auto reply = client->send({"GET", service.base() + "/nothing"});
    if (!reply || !reply->bytes()) return 1;
    bare.push_back(ms_since(start));
  }
  std::printf("bare GET round trip to the double: median %.2f ms, p95 %.2f ms\n", median(bare), p95(bare));

  // 2. A refresh round trip on loopback (request, rotation, decode, save).
  std::vector<double> refreshes;
  for (int i = 0; i < 300; ++i) {
    expire();
    auto start = Clock::now();
    auto token = account::fresh_access_token(account, app, false);
    if (!token) {
      std::printf("refresh failed: %s\n", token.error().message.c_str());
      return 1;
    }
    refreshes.push_back(ms_since(start));
  }
  std::printf("refresh round trip: median %.2f ms, p95 %.2f ms (300 runs)\n", median(refreshes), p95(refreshes));

  // 3. 100 concurrent account_me with a stale token: one refresh, then all requests.
  std::vector<double> bursts;
  for (int round = 0; round < 5; ++round) {
    expire();
    service.reset_requests();
    std::vector<std::thread> threads;
    std::atomic<int> good = 0;
    auto start = Clock::now();
    for (int i = 0; i < 100; ++i)
      threads.emplace_back([&] {
        shell::IpcRequest request;
        commands::Call call{"account_me", request, json::object(), nullptr};
        if (account::account_me(app, call)) ++good;
      });
    for (auto& t : threads) t.join();
    double took = ms_since(start);
    auto refreshed = service.requests_to("/auth/refresh").size();
    if (good != 100 || refreshed != 1) {
      std::printf("burst: %d good replies, %zu refreshes\n", good.load(), refreshed);
      return 1;
    }
    bursts.push_back(took);
  }
  std::printf("100 concurrent account_me, stale token (one refresh): median %.1f ms to the last reply, worst %.1f ms\n",
              median(bursts), *std::max_element(bursts.begin(), bursts.end()));

  return 0;
}
