// IPC through the loopback backend: the round trip of `settings_get`, and the reply time of
// `settings_set` while a slow (2 s) OCR warm-up runs, which the reply must not wait for.
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <thread>

#include "timing.hpp"
#include "app/setup.hpp"
#include "app/states.hpp"
#include "commands/command.hpp"
#include "core/random.hpp"
#include "ocr/warmup.hpp"
#include "shell/http/http_backend.hpp"

#include "../tests/native/support/temp_folder.hpp"

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace net = boost::asio;
using bench::Clock;
using bench::ms;
using bench::repeat;
using bench::report;

// Runs the program's backend on a second thread while this one acts as the page, sending its IPC
// calls over a single blocking HTTP connection. The folders and the command router must be in
// place before that thread starts. At the end the loop is stopped and joined before the folder it
// may still write to goes away.
int main() {
  namespace fs = std::filesystem;
  // Removed by hand before the end: the bench ends with _Exit, which runs no destructor.
  std::optional<vorn::testing::TempFolder> folder(std::in_place, "vorn-bench");
  const fs::path root = folder->path();
  // Set before resolve_folders() so that settings and caches land in the temporary folder, not in
  // the user's own.
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
  setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
  auto folders = vorn::resolve_folders();
  std::string key = vorn::random::invoke_key();

  vorn::shell::http::HttpBackend backend({0, key, {}, {}});
  auto port = backend.listen().value();
  vorn::shell::Shell shell(backend);
  backend.attach(shell);
  auto owned = vorn::load_states(folders.config);
  if (!owned) return 1;
  vorn::States states = owned->view();
  vorn::App app{shell, states, vorn::runtime(), folders, {}};
  shell.set_command_router([&](vorn::shell::IpcRequest& r, vorn::shell::Resolver& resolve) {
    return vorn::commands::dispatch_command(app, r, resolve);
  });
  // Installed before the loop thread starts, so a warm-up begun by setup or by a later save
  // already takes two seconds.
  vorn::ocr::set_warm_up_work(
      [](const std::vector<std::string>&) { std::this_thread::sleep_for(std::chrono::seconds(2)); });

  std::thread loop([&] {
    backend.run([&] {
      shell.mark_ui_thread();
      for (const auto& d : vorn::shell::app_context().windows)
        if (d.create) (void)shell.create_window(d);
      (void)vorn::setup(app);
    });
  });
  // Gives the loop thread time to create the windows and run setup, so that start-up work stays
  // out of the timings.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  net::io_context io;
  beast::tcp_stream stream(io);
  stream.connect(net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
  auto call = [&](const std::string& command, const std::string& body) {
    bhttp::request<bhttp::string_body> request{bhttp::verb::post, "/__ipc/" + command, 11};
    request.set(bhttp::field::host, "127.0.0.1:" + std::to_string(port));
    request.set("x-vorn-key", key);
    request.set(bhttp::field::referer, "http://127.0.0.1:" + std::to_string(port) + "/index.html");
    request.set("x-vorn-page", "bench-page");
    request.set(bhttp::field::content_type, "application/json");
    request.body() = body;
    // Sets Content-Length from the body, so it has to come after the body is assigned.
    request.prepare_payload();
    // The clock starts once the request is built: the time covers the write, the handling and
    // reading the whole reply. A reply other than 200 is reported but its time still counts.
    auto started = Clock::now();
    bhttp::write(stream, request);
    beast::flat_buffer buffer;
    bhttp::response<bhttp::string_body> response;
    bhttp::read(stream, buffer, response);
    if (response.result() != bhttp::status::ok)
      std::fprintf(stderr, "%s failed: %s\n", command.c_str(), response.body().c_str());
    return Clock::now() - started;
  };

  for (int i = 0; i < 100; ++i) call("settings_get", "{}");  // warm
  std::vector<double> round_trips;
  for (int i = 0; i < 2000; ++i) round_trips.push_back(ms(call("settings_get", "{}")));
  report("settings_get round trip (keep-alive)", round_trips);

  std::vector<double> saves;
  // The language alternates, "de" for i = 0 and "ja" for i = 1, so each save differs from the one
  // before. A reply that waited for the warm-up would show up as about 2000 ms.
  for (int i = 0; i < 20; ++i)
    saves.push_back(
        ms(call("settings_set", R"({"patch":{"targetLang":")" + std::string(i % 2 ? "ja" : "de") + "\"}}")));
  report("settings_set with a 2 s warm-up running", saves);

  backend.exit(0);
  loop.join();
  folder.reset();
  // _Exit does not flush stdio, so buffered report lines would be lost without this.
  std::fflush(stdout);
  std::_Exit(0);
}
