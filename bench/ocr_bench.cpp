// OCR on rendered game screens with known text: page CER, line recall, time and memory per engine
// configuration, through the same calls the commands make, each screen also read by the Tesseract
// command line (`tesseract PICTURE - -l LANGS --psm 3`, one OpenMP thread as the program's own reads)
// in turn with it, as the yardstick for time.
//
//   ocr_bench [--set evaluation|tuning|all] [--configs tesseract,chosen,hybrid] [--kinds furigana,…]
//             [--screens NAME,…] [--reads N] [--variant N] [--dump DIR] [--pictures DIR] [--maps DIR]
//             [--no-yardstick] [--verbose] [--list]
//
// --set picks the screens: the evaluation set (the default: generated screens that no change is tuned
// on; decide on these alone), the tuning set (the hand-drawn screens and the other generated ones), or
// both. Run bench/setup first: without its fonts and photographs the generated screens are drawn with
// what the machine has, and the run says what it lacked.
// --dump DIR keeps the drawn screens there, each as PNG with its truth beside it (NAME.txt), and
// --pictures DIR reads the ones an earlier run kept instead of drawing them again; --no-yardstick leaves
// the command line out (times are then not compared); --verbose
// prints truth and read text per screen; --maps DIR writes the detector's probability map of each
// screen and its boxes, and ends there; --variant N draws the same screens over other scenery (a check
// that a change does not fit the benchmark's own screens only; 0, the default, is the benchmark). Each
// configuration runs in a child process of its own (this program again, with --child) so that its peak
// RSS is its own.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench/ocr_assets.hpp"
#include "bench/ocr_score.hpp"
#include "bench/ocr_screens.hpp"
#include "bench/timing.hpp"
#include "core/json.hpp"
#include "core/log.hpp"
#include "ocr/engine.hpp"
#include "ocr/engines.hpp"
#include "support/temp_folder.hpp"

extern char** environ;

namespace {

using namespace ocr_bench;
using vorn::json;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kConfigs[] = {"tesseract", "chosen", "hybrid"};

std::string_view config_about(std::string_view config) {
  if (config == "tesseract") return "Tesseract alone on the whole screen (recognize_with Tesseract)";
  if (config == "chosen") return "the engine the language table picks (recognize)";
  return "the detector with Tesseract per line for every language (recognize_with Hybrid)";
}

struct Options {
  std::vector<std::string> configs{"tesseract", "chosen"};
  std::set<std::string> kinds, screens;
  int reads = 3;
  std::uint64_t variant = 0;
  std::string dump, maps;
  bool verbose = false, list = false, yardstick = true;
  std::string set = "evaluation";
  std::string child;     // the configuration this process measures
  std::string pictures;  // where the parent wrote the screens (NAME.png, NAME.txt)
};

// A dense 1080p screen of the kind a Lens read takes longest on: a quest log of sixty lines, Japanese
// sentences and English labels side by side.
void dense_log(Canvas& c) {
  night_scene(c, 90, false);
  static constexpr std::string_view kJapanese[] = {
      "北の森で薬草を十本集める",     "村長に手紙を届けてください", "古い塔の鍵は地下室にある",
      "鍛冶屋が新しい剣を作った",     "今夜は宿屋で休みましょう",   "東の橋が嵐で壊れたらしい",
      "魔法使いの弟子を探している",   "湖の向こうに城が見える",     "商人は明日の朝に出発する",
      "この洞窟には竜が住んでいる",   "仲間と一緒に山を越えよう",   "王女は図書館で待っている",
      "市場で珍しい宝石を売っている", "兵士たちが門を守っている",   "雪が降る前に帰りたいな"};
  static constexpr std::string_view kEnglish[] = {
      "Potion x3", "Iron Sword",  "Leather Shield",    "Old Key",     "Map of the North",
      "Ether x2",  "Silver Ring", "Traveller's Cloak", "Fire Scroll", "Healing Herb x10",
      "Lantern",   "Rope (20 m)", "Gold: 1,250",       "Level 12",    "Quest Log"};
  c.rect(40, 30, 1840, 1020, 0x10142a, 0.85, 12);
  Ink ja{"Noto Sans CJK JP", 24, 0xf0f0f0};
  Ink en{"DejaVu Sans", 22, 0xffe9a8};
  for (int row = 0; row < 30; ++row) {
    const double y = 44 + row * 33.0;
    const auto& left = kJapanese[size_t(row) % std::size(kJapanese)];
    const auto& right = kEnglish[size_t(row * 7) % std::size(kEnglish)];
    if (row % 2 == 0) {
      c.text(left, 80, y, ja);
      c.text(right, 1000, y, en);
    } else {
      c.text(right, 80, y, en);
      c.text(kJapanese[size_t(row + 5) % std::size(kJapanese)], 1000, y, ja);
    }
  }
}

// The set, and the dense screen (drawn by hand: it tunes, like the other hand-drawn ones).
const std::vector<ScreenSpec>& bench_screens() {
  static const std::vector<ScreenSpec> screens = [] {
    auto all = all_screens();
    all.push_back({"dense-ja-en-1080", "dense", "ja", 1920, 1080, dense_log});
    return all;
  }();
  return screens;
}

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');)
    if (!item.empty()) out.push_back(item);
  return out;
}

std::vector<const ScreenSpec*> selected(const Options& o) {
  std::vector<const ScreenSpec*> out;
  for (const auto& spec : bench_screens())
    if ((o.kinds.empty() || o.kinds.contains(spec.kind)) && (o.screens.empty() || o.screens.contains(spec.name)) &&
        (o.set == "all" || (o.set == "evaluation") == spec.evaluation))
      out.push_back(&spec);
  return out;
}

vorn::ocr::OcrOptions options_for(const ScreenSpec& spec) {
  vorn::ocr::OcrOptions options;
  options.langs = vorn::ocr::ocr_tags_for(spec.lang);
  return options;
}

vorn::Result<vorn::ocr::OcrResult> read_screen(std::string_view config, const capture::Capture& picture,
                                               const vorn::ocr::OcrOptions& options) {
  using vorn::ocr::EngineChoice;
  if (config == "tesseract") return vorn::ocr::recognize_with(picture, options, EngineChoice::Tesseract);
  if (config == "hybrid") return vorn::ocr::recognize_with(picture, options, EngineChoice::Hybrid);
  return vorn::ocr::recognize(picture, options);
}

// kB from /proc/self/status ("VmRSS", "VmHWM").
long status_kb(std::string_view field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':')
      return std::stol(line.substr(field.size() + 1));
  return -1;
}

// The one-minute load average: the machine is shared, and times taken under load say little.
double load_average() {
  double load = -1;
  std::ifstream("/proc/loadavg") >> load;
  return load;
}

// CPU time of this process, all its threads: the measure that a machine busy with other work disturbs
// least.
double process_cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

double ms_since(Clock::time_point started) {
  return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
}

// A screen without reads counts as 0 ms: its tables keep a number, and the totals sort no NaN.
double median(const std::vector<double>& values) { return values.empty() ? 0 : bench::median(values); }

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

// Runs `program` with `args`, its standard error to /dev/null; its standard output.
// `cpu_ms`, when given, receives the CPU time the program took (all its threads); `setting` ("NAME=value")
// is added to its environment.
std::optional<std::string> run_program(const std::string& program, const std::vector<std::string>& args, int& exit_code,
                                       bool quiet = false, double* cpu_ms = nullptr, std::string setting = {}) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
  Fd read_end{ends[0]}, write_end{ends[1]};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, write_end.fd, STDOUT_FILENO);
  if (quiet) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> env;
  for (char** e = environ; *e; ++e)
    if (setting.empty() || !std::string_view(*e).starts_with(setting.substr(0, setting.find('=') + 1)))
      env.push_back(*e);
  if (!setting.empty()) env.push_back(setting.data());
  env.push_back(nullptr);
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::nullopt;
  close(write_end.fd);
  write_end.fd = -1;
  std::string output;
  char buffer[65536];
  for (ssize_t n; (n = read(read_end.fd, buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    output.append(buffer, size_t(n));
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (cpu_ms)
    *cpu_ms =
        (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return output;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.find_first_not_of(" \t\f\r") != std::string::npos) out.push_back(line);
  return out;
}

struct Drawn {
  capture::Capture picture;
  std::vector<std::string> truth;
};

// A screen as the parent wrote it.
Result<Drawn> load_drawn(const Options& o, const ScreenSpec& spec) {
  auto base = std::filesystem::path(o.pictures) / spec.name;
  Drawn drawn{VORN_TRY(capture::load_image_file(base.string() + ".png")), {}};
  std::ifstream truth(base.string() + ".txt");
  for (std::string line; std::getline(truth, line);) drawn.truth.push_back(line);
  return drawn;
}

// ---- child: one configuration ------------------------------------------------------------------

int run_child(const Options& o) {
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

// ---- parent: run the children, print the tables ----------------------------------------------------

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
std::optional<std::string> run_self(const std::vector<std::string>& args, int& exit_code) {
  return run_program("/proc/self/exe", args, exit_code);
}

ConfigRun run_config(const std::string& config, const Options& o) {
  ConfigRun run{config};
  run.yardstick = std::make_unique<ConfigRun>();
  run.yardstick->name = "tesseract-cli";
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
  auto output = run_self(args, run.exit_code);
  if (!output) {
    run.exit_code = -1;
    return run;
  }
  std::map<std::string, const ScreenSpec*> specs;
  for (const auto& spec : bench_screens()) specs[spec.name] = &spec;
  std::stringstream in(*output);
  for (std::string line; std::getline(in, line);) {
    auto parsed = vorn::jsonx::parse(line);
    if (!parsed || !parsed->is_object()) continue;
    const json& r = *parsed;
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
      s.spec = specs[r.value("name", "")];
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

struct Totals {
  std::set<std::string> langs, engines;
  std::vector<double> cers, ms, cpu_ms;
  size_t lines = 0, found = 0, edits = 0, chars = 0;

  void add(const ScreenRun& s) {
    langs.insert(s.spec->lang);
    engines.insert(s.engine.empty() ? "error" : s.engine);
    cers.push_back(s.score.cer());
    ms.push_back(median(s.ms));
    cpu_ms.push_back(median(s.cpu_ms));
    lines += s.score.lines;
    found += s.score.found;
    edits += s.score.edits;
    chars += s.score.chars;
  }
  double cer() const {
    double sum = 0;
    for (double c : cers) sum += c;
    return cers.empty() ? 0 : sum / double(cers.size());
  }
  double recall() const { return lines ? double(found) / double(lines) : 0; }
  double weighted_cer() const { return chars ? double(edits) / double(chars) : 0; }
  static std::string list(const std::set<std::string>& items) {
    std::string out;
    for (const auto& item : items) out += (out.empty() ? "" : " ") + item;
    return out;
  }
};

std::string mb(long kb) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f MB", kb / 1024.0);
  return kb < 0 ? "?" : text;
}

// Kinds in the order the set defines them.
std::vector<std::string> kinds_of(const ConfigRun& run) {
  std::vector<std::string> kinds;
  for (const auto& s : run.screens)
    if (std::find(kinds.begin(), kinds.end(), s.spec->kind) == kinds.end()) kinds.push_back(s.spec->kind);
  return kinds;
}

std::string one_line(const std::vector<std::string>& lines, size_t limit = 110) {
  std::string out;
  for (const auto& line : lines) out += (out.empty() ? "" : " / ") + line;
  if (out.size() > limit) {
    size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xc0) == 0x80) --cut;  // whole code points
    out = out.substr(0, cut) + "…";
  }
  return out;
}

void print_config(const ConfigRun& run) {
  std::printf("\n### %s: %s\n\n", run.name.c_str(), std::string(config_about(run.name)).c_str());
  if (run.exit_code != 0) std::printf("(the child process ended with %d: the table may be partial)\n\n", run.exit_code);
  // Per screen, this configuration's median time over the command line's on the same picture.
  // Per screen, this configuration's median time over the command line's on the same picture.
  std::map<const ScreenSpec*, double> ratio, cpu_ratio;
  if (run.yardstick)
    for (const auto& cli : run.yardstick->screens)
      for (const auto& s : run.screens)
        if (s.spec == cli.spec && median(cli.ms) > 0 && median(cli.cpu_ms) > 0) {
          ratio[s.spec] = median(s.ms) / median(cli.ms);
          cpu_ratio[s.spec] = median(s.cpu_ms) / median(cli.cpu_ms);
        }
  auto ratios = [&](const std::string& kind, std::map<const ScreenSpec*, double>& of) {
    std::vector<double> out;
    for (const auto& s : run.screens)
      if ((kind.empty() || s.spec->kind == kind) && of.contains(s.spec)) out.push_back(of[s.spec]);
    char text[32] = "-";  // without the yardstick
    if (!out.empty()) std::snprintf(text, sizeof text, "%.2fx", median(out));
    return std::string(text);
  };
  std::printf(
      "| kind | langs | screens | engine | page CER | line recall | median ms | CPU ms | time / command line | CPU / "
      "command line |\n");
  std::printf("|---|---|---:|---|---:|---:|---:|---:|---:|---:|\n");
  Totals all;
  for (const auto& kind : kinds_of(run)) {
    Totals t;
    for (const auto& s : run.screens)
      if (s.spec->kind == kind) t.add(s), all.add(s);
    std::printf("| %s | %s | %zu | %s | %.3f | %.0f %% (%zu/%zu) | %.0f | %.0f | %s | %s |\n", kind.c_str(),
                Totals::list(t.langs).c_str(), t.cers.size(), Totals::list(t.engines).c_str(), t.cer(),
                100 * t.recall(), t.found, t.lines, median(t.ms), median(t.cpu_ms), ratios(kind, ratio).c_str(),
                ratios(kind, cpu_ratio).c_str());
  }
  std::printf("| **overall** | | %zu | %s | **%.3f** | **%.1f %%** (%zu/%zu) | %.0f | %.0f | **%s** | **%s** |\n\n",
              all.cers.size(), Totals::list(all.engines).c_str(), all.cer(), 100 * all.recall(), all.found, all.lines,
              median(all.ms), median(all.cpu_ms), ratios("", ratio).c_str(), ratios("", cpu_ratio).c_str());
  if (run.yardstick && !run.yardstick->screens.empty()) {
    Totals cli;
    for (const auto& s : run.yardstick->screens) cli.add(s);
    std::printf(
        "Yardstick, the Tesseract command line (psm 3, OMP_THREAD_LIMIT=1) on the same pictures, read in turn with "
        "these: median %.0f ms"
        " (CPU %.0f ms) a screen, page CER %.3f, line recall %.1f %%. Median of the per-screen ratios: time %s, CPU"
        " %s; ratio of the medians: time %.2fx, CPU %.2fx.\n\n",
        median(cli.ms), median(cli.cpu_ms), cli.cer(), 100 * cli.recall(), ratios("", ratio).c_str(),
        ratios("", cpu_ratio).c_str(), median(all.ms) / std::max(1e-9, median(cli.ms)),
        median(all.cpu_ms) / std::max(1e-9, median(cli.cpu_ms)));
  }
  std::printf("Character-weighted page CER (all edits / all truth characters): %.3f\n\n", all.weighted_cer());

  std::printf("| resolution | screens | median ms | slowest ms |\n|---|---:|---:|---:|\n");
  for (std::string res : {"720p", "1080p", "4K"}) {
    std::vector<double> ms;
    for (const auto& s : run.screens)
      if (resolution_name(s.spec->height) == res) ms.push_back(median(s.ms));
    if (ms.empty()) continue;
    std::printf("| %s | %zu | %.0f | %.0f |\n", res.c_str(), ms.size(), median(ms),
                *std::max_element(ms.begin(), ms.end()));
  }
  std::printf(
      "\nRSS before the engines loaded: %s (peak %s after drawing the largest screen); peak after the warm-up"
      " reads: %s; peak RSS of the run: %s, so engines and reads took about %s\n",
      mb(run.rss_before_kb).c_str(), mb(run.hwm_before_kb).c_str(), mb(run.warmed_kb).c_str(), mb(run.peak_kb).c_str(),
      run.peak_kb < 0 || run.hwm_before_kb < 0 ? "?" : mb(run.peak_kb - run.hwm_before_kb).c_str());
  std::printf("Load average of the machine (%ld cores) at the start and the end: %.1f, %.1f\n",
              sysconf(_SC_NPROCESSORS_ONLN), run.load_start, run.load_end);
  std::printf("First read per engine and language set (untimed warm-up):");
  for (const auto& [key, ms] : run.warm) std::printf(" %s %.0f ms;", key.c_str(), ms);
  std::printf("\n");
}

void print_comparison(const std::vector<const ConfigRun*>& pointers) {
  if (pointers.size() < 2) return;
  std::vector<std::reference_wrapper<const ConfigRun>> runs;
  for (const auto* run : pointers) runs.push_back(*run);
  std::printf("\n### side by side\n\n| kind |");
  for (const char* what : {"CER", "recall", "ms"})
    for (const ConfigRun& run : runs) std::printf(" %s %s |", what, run.name.c_str());
  std::printf("\n|---|");
  for (size_t i = 0; i < runs.size() * 3; ++i) std::printf("---:|");
  std::printf("\n");
  auto kinds = kinds_of(runs.front().get());
  kinds.push_back("");  // overall
  for (const auto& kind : kinds) {
    std::vector<Totals> totals(runs.size());
    for (size_t i = 0; i < runs.size(); ++i)
      for (const auto& s : runs[i].get().screens)
        if (kind.empty() || s.spec->kind == kind) totals[i].add(s);
    std::printf("| %s |", kind.empty() ? "**overall**" : kind.c_str());
    for (const auto& t : totals) std::printf(" %.3f |", t.cer());
    for (const auto& t : totals) std::printf(" %.0f %% |", 100 * t.recall());
    for (const auto& t : totals) std::printf(" %.0f |", median(t.ms));
    std::printf("\n");
  }
}

void print_worst(const ConfigRun& run, size_t count) {
  std::vector<const ScreenRun*> order;
  for (const auto& s : run.screens) order.push_back(&s);
  std::stable_sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->score.cer() > b->score.cer(); });
  std::printf("\nWorst screens, %s:\n\n| screen | CER | lines | read |\n|---|---:|---:|---|\n", run.name.c_str());
  for (size_t i = 0; i < std::min(count, order.size()); ++i) {
    const auto& s = *order[i];
    std::printf("| %s | %.3f | %zu/%zu | %s |\n", s.spec->name.c_str(), s.score.cer(), s.score.found, s.score.lines,
                s.error.empty() ? one_line(s.read).c_str() : ("error: " + s.error).c_str());
  }
}

// Per screen: its scores and times beside the command line's (for merging runs of parts of a set).
void print_screens(const ConfigRun& run) {
  std::printf(
      "\nPer screen, %s:\n\n| screen | kind | lines found | truth lines | CER | ms | CPU ms | command line ms | its "
      "CPU ms |\n"
      "|---|---|---:|---:|---:|---:|---:|---:|---:|\n",
      run.name.c_str());
  for (const auto& s : run.screens) {
    const ScreenRun* cli = nullptr;
    for (const auto& c : run.yardstick->screens)
      if (c.spec == s.spec) cli = &c;
    std::printf("| %s | %s | %zu | %zu | %.3f | %.0f | %.0f | %.0f | %.0f |\n", s.spec->name.c_str(),
                s.spec->kind.c_str(), s.score.found, s.score.lines, s.score.cer(), median(s.ms), median(s.cpu_ms),
                cli ? median(cli->ms) : 0.0, cli ? median(cli->cpu_ms) : 0.0);
  }
}

void print_verbose(const std::vector<ConfigRun>& runs) {
  for (const auto& run : runs)
    for (const auto& s : run.screens) {
      std::printf("\n--- %s [%s, %s] CER %.3f, lines %zu/%zu, median %.0f ms\n", s.spec->name.c_str(), run.name.c_str(),
                  s.engine.c_str(), s.score.cer(), s.score.found, s.score.lines, median(s.ms));
      for (const auto& line : s.truth) std::printf("  truth | %s\n", line.c_str());
      for (const auto& line : s.read) std::printf("  read  | %s\n", line.c_str());
      if (!s.error.empty()) std::printf("  error | %s\n", s.error.c_str());
    }
}

int dump_screens(const Options& o) {
  std::filesystem::create_directories(o.dump);
  for (const auto* spec : selected(o)) {
    auto screen = render(*spec, o.variant);
    if (!screen) {
      std::fprintf(stderr, "%s: %s\n", spec->name.c_str(), screen.error().message.c_str());
      return 1;
    }
    auto base = std::filesystem::path(o.dump) / spec->name;
    if (!write_png(screen->picture, base.string() + ".png")) {
      std::fprintf(stderr, "cannot write %s.png\n", base.c_str());
      return 1;
    }
    std::ofstream truth(base.string() + ".txt");
    for (const auto& line : screen->truth) truth << line << "\n";
  }
  std::fprintf(stderr, "screens written to %s\n", o.dump.c_str());
  return 0;
}

// For each screen: the detector's probability map of the whole picture (NAME.map.png, white is text) and
// the picture with the boxes the engine reads framed in red (NAME.boxes.png).
int dump_maps(const Options& o) {
  auto engine = vorn::ocr::neural_engine();
  if (!engine) {
    std::fprintf(stderr, "no neural engine: %s\n", engine.error().message.c_str());
    return 1;
  }
  std::filesystem::create_directories(o.maps);
  for (const auto* spec : selected(o)) {
    auto screen = render(*spec, o.variant);
    if (!screen) return 1;
    const auto& picture = screen->picture;
    auto size = vorn::ocr_neural::detector_map_size(picture.width, picture.height);
    auto map = (*engine)->probability_map(picture, {0, 0, float(picture.width), float(picture.height)}, size.width,
                                          size.height);
    if (!map) {
      std::fprintf(stderr, "%s: %s\n", spec->name.c_str(), map.error().message.c_str());
      return 1;
    }
    capture::Capture grey;
    grey.width = map->width;
    grey.height = map->height;
    for (float v : map->values) {
      auto g = std::uint8_t(std::clamp(v, 0.0f, 1.0f) * 255);
      grey.rgba.insert(grey.rgba.end(), {g, g, g, 255});
    }
    auto base = std::filesystem::path(o.maps) / spec->name;
    write_png(grey, base.string() + ".map.png");
    capture::Capture framed = picture;
    auto boxes = (*engine)->detect(picture);
    for (const auto& box : boxes ? *boxes : std::vector<vorn::ocr_neural::TextBox>{}) {
      if (o.verbose)
        std::fprintf(stderr, "%s box %.0f %.0f %.0f %.0f%s\n", spec->name.c_str(), box.x, box.y, box.w, box.h,
                     box.vertical ? " vertical" : "");
      auto paint = [&](long x, long y) {
        if (x < 0 || y < 0 || x >= long(framed.width) || y >= long(framed.height)) return;
        auto* p = &framed.rgba[(size_t(y) * framed.width + size_t(x)) * 4];
        p[0] = 255, p[1] = 0, p[2] = 0;
      };
      long l = long(box.x), t = long(box.y), r = long(box.x + box.w), b = long(box.y + box.h);
      for (long x = l; x <= r; ++x) paint(x, t), paint(x, b), paint(x, t + 1), paint(x, b - 1);
      for (long y = t; y <= b; ++y) paint(l, y), paint(r, y), paint(l + 1, y), paint(r - 1, y);
    }
    write_png(framed, base.string() + ".boxes.png");
  }
  std::fprintf(stderr, "maps written to %s\n", o.maps.c_str());
  return 0;
}

int usage() {
  std::fprintf(
      stderr,
      "usage: ocr_bench [--set evaluation|tuning|all] [--configs tesseract,chosen,hybrid] [--kinds K,…]\n"
      "                 [--screens NAME,…] [--reads N] [--variant N] [--dump DIR] [--pictures DIR] [--maps DIR]\n"
      "                 [--no-yardstick] [--verbose] [--list]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (arg == "--configs")
      o.configs = split(value());
    else if (arg == "--kinds")
      for (auto& k : split(value())) o.kinds.insert(k);
    else if (arg == "--screens")
      for (auto& k : split(value())) o.screens.insert(k);
    else if (arg == "--reads")
      o.reads = std::max(1, std::atoi(value().c_str()));
    else if (arg == "--variant")
      o.variant = std::strtoull(value().c_str(), nullptr, 10);
    else if (arg == "--dump")
      o.dump = value();
    else if (arg == "--maps")
      o.maps = value();
    else if (arg == "--verbose")
      o.verbose = true;
    else if (arg == "--list")
      o.list = true;
    else if (arg == "--child")
      o.child = value();
    else if (arg == "--set")
      o.set = value();
    else if (arg == "--pictures")
      o.pictures = value();
    else if (arg == "--no-yardstick")
      o.yardstick = false;
    else
      return usage();
  }
  for (const auto& c : o.configs)
    if (std::find(std::begin(kConfigs), std::end(kConfigs), c) == std::end(kConfigs)) {
      std::fprintf(stderr, "unknown configuration %s\n", c.c_str());
      return usage();
    }
  if (o.set != "evaluation" && o.set != "tuning" && o.set != "all") return usage();
  if (!o.child.empty()) return run_child(o);
  assets();  // its fonts before any text is laid out

  auto specs = selected(o);
  if (specs.empty()) {
    std::fprintf(stderr, "no screen matches --kinds/--screens (see --list)\n");
    return 2;
  }
  if (o.list) {
    for (const auto* spec : specs)
      std::printf("%-26s %-10s %-12s %-3s %dx%d\n", spec->name.c_str(), spec->evaluation ? "evaluation" : "tuning",
                  spec->kind.c_str(), spec->lang.c_str(), spec->width, spec->height);
    return 0;
  }
  if (!o.maps.empty()) return dump_maps(o);
  // The screens are drawn once, here, for every configuration and the command line to read (or were
  // drawn by an earlier run with --dump, and --pictures names its folder).
  std::optional<vorn::testing::TempFolder> scratch;
  if (o.pictures.empty()) {
    if (o.dump.empty()) {
      o.dump = scratch.emplace("ocr_bench").path().string();
    }
    if (int failed = dump_screens(o)) return failed;
    if (o.configs.empty()) return 0;  // --configs "": the drawing alone
    o.pictures = o.dump;
  } else {
    for (const auto* spec : specs)
      if (!std::filesystem::exists(std::filesystem::path(o.pictures) / (spec->name + ".png"))) {
        std::fprintf(stderr, "%s is not in %s: draw it with --dump first\n", spec->name.c_str(), o.pictures.c_str());
        return 1;
      }
    all_faces();  // what the machine lacks, for the report
  }

  std::vector<ConfigRun> runs;
  auto started = Clock::now();
  for (const auto& config : o.configs) {
    std::fprintf(stderr, "running %s on %zu screens, %d reads each…\n", config.c_str(), specs.size(), o.reads);
    runs.push_back(run_config(config, o));
  }
  scratch.reset();
  std::printf("## OCR on %zu rendered game screens of the %s set%s, %d reads each (medians, warm engines)%s\n",
              specs.size(), o.set.c_str(), o.set == "evaluation" ? " (untouched by tuning)" : "", o.reads,
              o.variant ? (", scenery variant " + std::to_string(o.variant)).c_str() : "");
  if (!missing_fonts().empty() || assets().photos.empty()) {
    std::string lacking;
    for (const auto& family : missing_fonts()) lacking += (lacking.empty() ? "" : ", ") + family;
    std::printf(
        "\n**This machine lacks some of the generated screens' assets, so they were drawn with others: run"
        " bench/setup.** Fonts missing: %s. Photographs found: %zu.\n",
        lacking.empty() ? "none" : lacking.c_str(), assets().photos.size());
  }
  std::printf(
      "\nPage CER: edit distance / truth length, both NFKC, whitespace removed on CJK screens and collapsed\n"
      "otherwise, lines joined by newlines in reading order; mean over screens. Line recall: truth lines found\n"
      "in the page's text (approximate substring) with CER < 0.1. Times: the median of the screens' medians.\n");
  for (const auto& run : runs) print_config(run);
  std::vector<const ConfigRun*> compared;
  for (const auto& run : runs) compared.push_back(&run);
  if (!runs.empty() && !runs.front().yardstick->screens.empty()) compared.push_back(runs.front().yardstick.get());
  print_comparison(compared);
  for (const auto& run : runs) print_worst(run, 8);
  if (!runs.empty() && !runs.front().yardstick->screens.empty()) print_worst(*runs.front().yardstick, 5);
  for (const auto& run : runs) print_screens(run);
  if (o.verbose) print_verbose(runs);
  std::printf("\n(whole run %.0f s)\n", ms_since(started) / 1000);
  return 0;
}
