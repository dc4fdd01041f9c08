// The AI module's costs against the loopback doubles (run by hand):
//   a 10,000-delta stream from the provider's first byte to the last event, in order; peak memory
//   while a provider sends 1 GiB without a line feed; a cached ai_tts answer; and, inside the
//   process, a provider's content write to its delta event.
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <vector>

#include "../tests/native/account/page_backend.hpp"
#include "../tests/native/ai/doubles.hpp"
#include "../tests/native/support/temp_folder.hpp"
#include "account/account_state.hpp"
#include "ai/ai_commands.hpp"
#include "ai/chat.hpp"
#include "app/states.hpp"
#include "settings/settings_store.hpp"
#include "timing.hpp"

using namespace vorn;
using Clock = std::chrono::steady_clock;

namespace {

using bench::median;
double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}
double epoch_ms() {
  timeval now{};
  ::gettimeofday(&now, nullptr);
  return double(now.tv_sec) * 1000.0 + double(now.tv_usec) / 1000.0;
}
// Peak resident memory of this process so far, in KiB.
long peak_rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  return -1;
}

}  // namespace

int main() {
  ::setenv("VORN_LOOPBACK_ONLY", "1", 1);
  testing::Doubles doubles;
  ::setenv("VORN_API_BASE", doubles.base("service").c_str(), 1);
  testing::TempFolder folder("ai-bench");

  testing::PageBackend backend;
  shell::Shell shell(backend);
  auto owned = load_states(folder.path());
  if (!owned) return 1;
  owned->secrets = std::make_shared<secrets::Secrets>();
  owned->secrets->path = folder / "secrets.json";
  owned->secrets->keys = {{"tensorx", "tk"}, {"elevenlabs", "ek"}};
  owned->ai = std::make_shared<ai::AiState>(
      ai::Bases{doubles.base("tensorx") + "/v1", doubles.base("cortecs") + "/v1", doubles.base("elevenlabs")});
  States states = owned->view();
  App app{shell, states, runtime(), {}, {}};
  app.folders.cache = folder / "cache";

  std::mutex lock;
  std::vector<std::pair<double, std::string>> events;  // (epoch ms, text)
  ai::EventSink sink{[&](const std::string& e) {
    double at = epoch_ms();
    std::lock_guard guard(lock);
    events.emplace_back(at, e);
  }};
  auto chat = [&] {
    events.clear();
    auto request = ai::decode_chat_request({{"messages", json::array()}, {"model", "tensorx:m"}});
    return ai::run_chat(app, *request, sink);
  };

  // 1. A content write to its delta event, inside the process (median of 50).
  std::vector<double> first;
  for (int i = 0; i < 50; ++i) {
    doubles.control("tensorx", "clear", json::object());
    doubles.script("tensorx", {{"method", "POST"},
                               {"path", "/v1/chat/completions"},
                               {"chunks", {{{"delay", 20}, {"text", testing::content("x")}}}}});
    if (!chat()) return 1;
    double written = doubles.requests("tensorx", "/v1/chat/completions")[0]["writes"][0].get<double>();
    first.push_back(events.at(1).first - written);
  }
  std::printf("content write -> delta event (in process): median %.3f ms of 50\n", median(first));

  // 2. 10,000 deltas, written 100 frames at a time.
  json pieces = json::array();
  for (int w = 0; w < 100; ++w) {
    std::string text;
    for (int i = 0; i < 100; ++i) text += testing::content(std::to_string(w * 100 + i) + " ");
    pieces.push_back({{"text", text}});
  }
  std::vector<double> whole;
  for (int run = 0; run < 5; ++run) {
    doubles.script("tensorx", {{"method", "POST"}, {"path", "/v1/chat/completions"}, {"chunks", pieces}});
    auto start = Clock::now();
    if (!chat()) return 1;
    whole.push_back(ms_since(start));
    for (int i = 0; i < 10'000; ++i)
      if (json::parse(events.at(i + 1).second)["text"] != std::to_string(i) + " ") return 2;
  }
  std::printf("10,000-delta stream, request to done, in order: median %.1f ms of 5\n", median(whole));

  // 3. 1 GiB without a line feed, then a line: memory stays flat, the line after still arrives.
  long before = peak_rss_kib();
  json huge = json::array({{{"text", "data: "}},
                           {{"text", std::string(1 << 16, 'x')}, {"repeat", 1 << 14}},
                           {{"text", "\n" + testing::content("after")}}});
  doubles.script("tensorx", {{"method", "POST"}, {"path", "/v1/chat/completions"}, {"chunks", huge}});
  auto& limits = states.ai.limits;
  limits.chat = std::chrono::milliseconds(600'000);
  auto start = Clock::now();
  auto result = chat();
  double took = ms_since(start);
  long after = peak_rss_kib();
  std::printf("1 GiB without a line feed: %s in %.0f ms, peak RSS %ld -> %ld KiB (+%.1f MiB)\n",
              result && events.size() == 3 ? "delta after it arrived" : "FAILED", took, before, after,
              double(after - before) / 1024.0);

  // 4. ai_tts answered from the cache.
  shell::IpcRequest request;
  commands::Call call{"ai_tts", request, json{{"text", "Hej på dig"}, {"lang", "sv-SE"}}, nullptr};
  if (!ai::ai_tts(app, call)) return 3;
  std::vector<double> hits;
  for (int i = 0; i < 1000; ++i) {
    auto t = Clock::now();
    if (!ai::ai_tts(app, call)) return 3;
    hits.push_back(ms_since(t));
  }
  std::printf("ai_tts cache hit (body only): median %.4f ms of 1000; %zu request(s) made\n", median(hits),
              doubles.requests("elevenlabs").size());
  return 0;
}
