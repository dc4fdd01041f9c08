#pragma once
// The parent's side of a configuration: its child run, and the child's records read back and scored,
// the command line's reads of the same pictures kept beside them as the yardstick.
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/ocr_bench_options.hpp"
#include "bench/ocr_bench_set.hpp"
#include "bench/ocr_score.hpp"
#include "bench/run_program.hpp"
#include "core/json.hpp"

namespace ocr_bench {

using vorn::json;

struct ScreenRun {
  const ScreenSpec* spec = nullptr;
  std::string engine, error;
  std::vector<std::string> truth, read;
  std::vector<double> ms, cpu_ms;
  PageScore score;
};

struct ConfigRun {
  std::string name;
  long rss_before_kb = -1, hwm_before_kb = -1, warmed_kb = -1, peak_kb = -1;
  double load_start = -1, load_end = -1;
  std::vector<std::pair<std::string, double>> warm;
  std::vector<ScreenRun> screens;
  int exit_code = 0;
  std::unique_ptr<ConfigRun> yardstick;  // the command line's reads of the same pictures, in turn with these
};

// This program again with `args`; its standard output.
inline std::optional<std::string> run_self(const std::vector<std::string>& args, int& exit_code) {
  return run_program("/proc/self/exe", args, exit_code);
}

// The command line of the child that measures `config` (or "reach") on the run's screens.
inline std::vector<std::string> child_args(const std::string& config, const Options& o) {
  std::vector<std::string> args{
      "--child", config,       "--reads", std::to_string(o.reads), "--variant", std::to_string(o.variant), "--set",
      o.set,     "--pictures", o.pictures};
  if (!o.yardstick) args.push_back("--no-yardstick");
  auto joined = [](const std::set<std::string>& items) {
    std::string out;
    for (const auto& item : items) out += (out.empty() ? "" : ",") + item;
    return out;
  };
  if (!o.kinds.empty()) args.insert(args.end(), {"--kinds", joined(o.kinds)});
  if (!o.screens.empty()) args.insert(args.end(), {"--screens", joined(o.screens)});
  return args;
}

// The records of the child that measures `config`, one JSON object a line of its standard output;
// `exit_code` is -1 when it did not run.
inline std::vector<json> child_records(const std::string& config, const Options& o, int& exit_code) {
  auto output = run_self(child_args(config, o), exit_code);
  if (!output) {
    exit_code = -1;
    return {};
  }
  std::vector<json> records;
  std::stringstream in(*output);
  for (std::string line; std::getline(in, line);)
    if (auto parsed = vorn::jsonx::parse(line); parsed && parsed->is_object()) records.push_back(std::move(*parsed));
  return records;
}

inline const std::map<std::string, const ScreenSpec*>& screens_by_name() {
  static const auto specs = [] {
    std::map<std::string, const ScreenSpec*> out;
    for (const auto& spec : bench_screens()) out[spec.name] = &spec;
    return out;
  }();
  return specs;
}

inline ConfigRun run_config(const std::string& config, const Options& o) {
  ConfigRun run{config};
  run.yardstick = std::make_unique<ConfigRun>();
  run.yardstick->name = "tesseract-cli";
  const auto& specs = screens_by_name();
  for (const json& r : child_records(config, o, run.exit_code)) {
    std::string type = r.value("type", "");
    if (type == "start") {
      run.rss_before_kb = r.value("rss_kb", -1L);
      run.hwm_before_kb = r.value("hwm_kb", -1L);
      run.load_start = r.value("load", -1.0);
    } else if (type == "warm") {
      run.warm.emplace_back(r.value("key", ""), r.value("ms", 0.0));
    } else if (type == "warmed") {
      run.warmed_kb = r.value("hwm_kb", -1L);
    } else if (type == "end") {
      run.peak_kb = r.value("hwm_kb", -1L);
      run.load_end = r.value("load", -1.0);
    } else if (type == "screen" && specs.contains(r.value("name", ""))) {
      ScreenRun s;
      s.spec = specs.at(r.value("name", ""));
      s.engine = r.value("engine", "");
      s.error = r.value("error", "");
      s.truth = r.value("truth", std::vector<std::string>{});
      s.read = r.value("read", std::vector<std::string>{});
      s.ms = r.value("ms", std::vector<double>{});
      s.cpu_ms = r.value("cpu_ms", std::vector<double>{});
      s.score = score_page(s.truth, s.read, is_cjk(s.spec->lang));
      if (s.truth.empty()) continue;
      ScreenRun cli = s;
      cli.engine = "tesseract-cli";
      cli.error.clear();
      cli.read = r.value("cli_read", std::vector<std::string>{});
      cli.ms = r.value("cli_ms", std::vector<double>{});
      cli.cpu_ms = r.value("cli_cpu_ms", std::vector<double>{});
      cli.score = score_page(cli.truth, cli.read, is_cjk(cli.spec->lang));
      if (!cli.ms.empty()) run.yardstick->screens.push_back(std::move(cli));
      run.screens.push_back(std::move(s));
    }
  }
  return run;
}

}  // namespace ocr_bench
