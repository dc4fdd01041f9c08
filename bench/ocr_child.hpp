#pragma once
// One configuration's reads, in a process of its own so that its peak RSS is its own: each screen read
// by the configuration and by the Tesseract command line in turn, one JSON record a line on standard output.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/ocr_bench_options.hpp"
#include "bench/ocr_bench_set.hpp"
#include "bench/ocr_measures.hpp"
#include "bench/ocr_pictures.hpp"
#include "bench/run_program.hpp"
#include "core/json.hpp"
#include "core/log.hpp"
#include "ocr/engine.hpp"
#include "ocr/engines.hpp"

namespace ocr_bench {

using vorn::json;

inline vorn::Result<vorn::ocr::OcrResult> read_screen(std::string_view config, const capture::Capture& picture,
                                                      const vorn::ocr::OcrOptions& options) {
  using vorn::ocr::EngineChoice;
  if (config == "tesseract") return vorn::ocr::recognize_with(picture, options, EngineChoice::Tesseract);
  if (config == "hybrid") return vorn::ocr::recognize_with(picture, options, EngineChoice::Hybrid);
  return vorn::ocr::recognize(picture, options);
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.find_first_not_of(" \t\f\r") != std::string::npos) out.push_back(line);
  return out;
}

inline int run_child(const Options& o) {
  // Tesseract and the engines may print on standard output: keep it for the records alone.
  int records = dup(STDOUT_FILENO);
  dup2(STDERR_FILENO, STDOUT_FILENO);
  FILE* out = fdopen(records, "w");
  auto emit = [&](const json& record) {
    std::fputs((vorn::jsonx::dump(record) + "\n").c_str(), out);
    std::fflush(out);
  };
  vorn::log::init_with(vorn::log::parse_filter("warn"), vorn::log::Style::Never, {});

  auto specs = selected(o);
  if (specs.empty()) return 2;
  // What the process holds before any engine: the largest picture it will read.
  const ScreenSpec* largest = *std::max_element(
      specs.begin(), specs.end(), [](auto* a, auto* b) { return a->width * a->height < b->width * b->height; });
  if (auto drawn = load_drawn(o, *largest); !drawn)
    std::fprintf(stderr, "load %s: %s\n", largest->name.c_str(), drawn.error().message.c_str());
  emit({{"type", "start"}, {"rss_kb", status_kb("VmRSS")}, {"hwm_kb", status_kb("VmHWM")}, {"load", load_average()}});

  // One untimed read per engine and language set, on the first screen that uses it.
  std::set<std::string> warmed;
  for (const auto* spec : specs) {
    auto options = options_for(*spec);
    std::string key =
        (o.child == "chosen" ? std::string(vorn::ocr::engine_name(vorn::ocr::engine_for(options.langs))) : o.child) +
        " " + vorn::ocr::quoted_list(options.langs);
    if (!warmed.insert(key).second) continue;
    auto screen = load_drawn(o, *spec);
    if (!screen) continue;
    auto started = Clock::now();
    auto result = read_screen(o.child, screen->picture, options);
    emit({{"type", "warm"}, {"key", key}, {"ms", ms_since(started)}, {"error", result ? "" : result.error().message}});
  }
  emit({{"type", "warmed"}, {"hwm_kb", status_kb("VmHWM")}});

  size_t screen_index = 0;
  for (const auto* spec : specs) {
    auto screen = load_drawn(o, *spec);
    if (!screen) {
      std::fprintf(stderr, "[%s] %s not loaded: %s\n", o.child.c_str(), spec->name.c_str(),
                   screen.error().message.c_str());
      continue;
    }
    json record{{"type", "screen"}, {"name", spec->name}};
    auto options = options_for(*spec);
    std::string png = (std::filesystem::path(o.pictures) / (spec->name + ".png")).string();
    auto languages = vorn::ocr::language_set_for(options.langs);
    std::vector<double> times, cli_times, cpu, cli_cpu;
    std::optional<vorn::Result<vorn::ocr::OcrResult>> first;
    std::optional<std::string> cli_text;
    // This configuration and the command line in turn, each going first on every other screen, so
    // that a change in the machine's load falls on both alike.
    auto read_once = [&] {
      auto started = Clock::now();
      double cpu_started = process_cpu_ms();
      auto result = read_screen(o.child, screen->picture, options);
      times.push_back(ms_since(started));
      cpu.push_back(process_cpu_ms() - cpu_started);
      if (!first) first = std::move(result);
    };
    auto cli_once = [&] {
      if (!languages || !o.yardstick) return;
      int exit_code = 0;
      double cpu_ms = 0;
      auto started = Clock::now();
      // One OpenMP thread, as the program's own Tesseract reads: on a busy machine the command line's
      // spinning workers otherwise take minutes over a screen.
      auto text = run_program("tesseract", {png, "-", "-l", *languages, "--psm", "3"}, exit_code, true, &cpu_ms,
                              "OMP_THREAD_LIMIT=1");
      cli_times.push_back(ms_since(started));
      cli_cpu.push_back(cpu_ms);
      if (!cli_text && text && exit_code == 0) cli_text = std::move(text);
    };
    for (int i = 0; i < o.reads; ++i) {
      if ((screen_index + size_t(i)) % 2)
        cli_once(), read_once();
      else
        read_once(), cli_once();
    }
    ++screen_index;
    record["ms"] = times;
    record["cli_ms"] = cli_times;
    record["cpu_ms"] = cpu;
    record["cli_cpu_ms"] = cli_cpu;
    record["cli_read"] = cli_text ? lines_of(*cli_text) : std::vector<std::string>{};
    record["truth"] = screen->truth;
    if (first && *first) {
      std::vector<std::string> lines;
      for (const auto& line : (*first)->lines) lines.push_back(line.text);
      record["read"] = lines;
      record["engine"] = (*first)->engine;
    } else {
      record["read"] = json::array();
      record["error"] = first ? (*first).error().message : "no read";
    }
    std::fprintf(stderr, "[%s] %-26s %8.0f ms, command line %8.0f ms\n", o.child.c_str(), spec->name.c_str(),
                 median(times), median(cli_times));
    emit(record);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  emit({{"type", "end"}, {"hwm_kb", status_kb("VmHWM")}, {"maxrss_kb", usage.ru_maxrss}, {"load", load_average()}});
  std::fclose(out);
  return 0;
}

}  // namespace ocr_bench
