#include "ocr/engine.hpp"

#include <dlfcn.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>

#include "capture/image.hpp"
#include "ocr/engines.hpp"

namespace vorn::ocr {

namespace {

using Engine = std::unique_ptr<tesseract::TessBaseAPI>;

// Idle engines by language set. The lock covers only taking and returning one.
class EnginePool {
 public:
  static constexpr size_t kIdlePerSet = 3;

  Result<Engine> take(const std::string& languages) {
    {
      std::lock_guard guard(lock_);
      auto& idle = idle_[languages];
      if (!idle.empty()) {
        Engine engine = std::move(idle.back());
        idle.pop_back();
        return engine;
      }
    }
    return load(languages);
  }

  void give_back(const std::string& languages, Engine engine) {
    engine->Clear();
    std::lock_guard guard(lock_);
    auto& idle = idle_[languages];
    if (idle.size() < kIdlePerSet) idle.push_back(std::move(engine));
  }

 private:
  static Result<Engine> load(const std::string& languages) {
    auto engine = std::make_unique<tesseract::TessBaseAPI>();
    std::vector<std::string> names{"debug_file"}, values{"/dev/null"};
    std::string dir = tessdata_dir().string();
    if (engine->Init(dir.c_str(), languages.c_str(), tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) != 0)
      return fail("cannot load Tesseract language data " + languages + " from " + dir);
    // Screens hold scattered text (menus, name plates, dialogue): sparse-text mode finds every piece,
    // where full page layout sometimes drops a lone line as a picture.
    engine->SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
    engine->SetVariable("user_defined_dpi", "96");
    return engine;
  }

  std::mutex lock_;
  std::map<std::string, std::vector<Engine>> idle_;
};

EnginePool& pool() {
  static EnginePool* instance = new EnginePool();  // engines live until the process ends
  return *instance;
}

// Tesseract's OpenMP threads take 2+ cores for no gain and spin while they wait, which under load
// makes a read many times slower: one thread per engine. Its parallel loops name their own thread
// counts, so only "no active parallel levels" (process-wide) holds them to the calling thread. libgomp
// comes in with libtesseract, so it is looked up rather than linked.
void limit_openmp_threads() {
  static std::once_flag once;
  std::call_once(once, [] {
    using SetLevels = void (*)(int);
    if (auto set = reinterpret_cast<SetLevels>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"))) set(0);
  });
}

struct TextDeleter {
  void operator()(char* text) const { delete[] text; }
};
using Text = std::unique_ptr<char, TextDeleter>;

size_t code_points(std::string_view text) {
  size_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

bool ascii_alnum(unsigned char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }

bool is_blank(std::string_view text) {
  for (unsigned char c : text)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') {
      // U+3000 and other wide spaces are rare in recognised text; anything else counts as text.
      return false;
    }
  return true;
}

struct Frame {
  float width, height;
  Box box(int left, int top, int right, int bottom) const {
    return {float(left) / width, float(top) / height, float(right - left) / width, float(bottom - top) / height};
  }
};

// One word: its text and a box per code point (the symbols' own boxes when Tesseract's symbols cover
// the text exactly, else equal slices of the word box).
void read_word(tesseract::ResultIterator& it, const Frame& frame, bool split, std::string& text, Box& word_box,
               std::vector<Box>& boxes) {
  Text word(it.GetUTF8Text(tesseract::RIL_WORD));
  text = word ? word.get() : "";
  int l = 0, t = 0, r = 0, b = 0;
  it.BoundingBox(tesseract::RIL_WORD, &l, &t, &r, &b);
  word_box = frame.box(l, t, r, b);
  size_t n = code_points(text);
  boxes.clear();
  std::vector<Box> symbol_boxes;
  std::string symbols_text;
  do {
    Text symbol(it.GetUTF8Text(tesseract::RIL_SYMBOL));
    int sl = 0, st = 0, sr = 0, sb = 0;
    it.BoundingBox(tesseract::RIL_SYMBOL, &sl, &st, &sr, &sb);
    std::string s = symbol ? symbol.get() : "";
    symbols_text += s;
    for (size_t i = 0, m = code_points(s); i < m; ++i) {
      Box box = frame.box(sl, st, sr, sb);
      box[2] /= float(m);
      box[0] += float(i) * box[2];
      symbol_boxes.push_back(box);
    }
  } while (!it.IsAtFinalElement(tesseract::RIL_WORD, tesseract::RIL_SYMBOL) && it.Next(tesseract::RIL_SYMBOL));
  if (split && symbols_text == text && symbol_boxes.size() == n) {
    boxes = std::move(symbol_boxes);
    return;
  }
  size_t slices = std::max<size_t>(n, 1);
  for (size_t i = 0; i < n; ++i) {
    if (split)
      boxes.push_back({word_box[0] + float(i) * word_box[2] / float(slices), word_box[1], word_box[2] / float(slices), word_box[3]});
    else
      boxes.push_back(word_box);
  }
}

std::vector<OcrLine> read_lines(tesseract::TessBaseAPI& engine, const Frame& frame, bool split) {
  std::vector<OcrLine> lines;
  std::unique_ptr<tesseract::ResultIterator> it(engine.GetIterator());
  if (!it || it->Empty(tesseract::RIL_TEXTLINE)) return lines;
  bool more_lines = true;
  while (more_lines) {
    OcrLine line;
    float left = std::numeric_limits<float>::max(), top = left, right = -left, bottom = -left;
    bool more_words = true;
    while (more_words) {
      std::string word;
      Box box{};
      std::vector<Box> boxes;
      bool last_in_line = it->IsAtFinalElement(tesseract::RIL_TEXTLINE, tesseract::RIL_WORD);
      read_word(*it, frame, split, word, box, boxes);
      bool first = line.chars.empty() && line.text.empty();
      // Latin words inside CJK text keep a space between them so "Press START" stays two words.
      bool space = !first && (!split || (!line.text.empty() && !word.empty() &&
                                         ascii_alnum(static_cast<unsigned char>(line.text.back())) &&
                                         ascii_alnum(static_cast<unsigned char>(word.front()))));
      if (space) {
        line.text += ' ';
        line.chars.push_back({0, 0, 0, 0});
      }
      line.text += word;
      line.chars.insert(line.chars.end(), boxes.begin(), boxes.end());
      if (!std::isnan(box[0]) && !std::isnan(box[1]) && !std::isnan(box[2]) && !std::isnan(box[3])) {
        left = std::min(left, box[0]);
        top = std::min(top, box[1]);
        right = std::max(right, box[0] + box[2]);
        bottom = std::max(bottom, box[1] + box[3]);
      }
      // After the word's last symbol, the next word (or line) starts with the next step.
      bool at_line_end = last_in_line;
      if (at_line_end) {
        more_lines = it->Next(tesseract::RIL_WORD);
        more_words = false;
      } else {
        more_words = it->Next(tesseract::RIL_WORD);
        more_lines = more_words;
      }
    }
    if (is_blank(line.text)) continue;
    line.bbox = {left, top, right - left, bottom - top};
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace

std::pair<std::uint32_t, std::uint32_t> scaled_size(std::uint32_t width, std::uint32_t height, std::uint32_t limit) {
  if (width <= limit && height <= limit) return {width, height};
  float scale = float(limit) / float(std::max(width, height));
  auto side = [&](std::uint32_t v) {
    float scaled = float(v) * scale;
    if (!(scaled > 0)) return std::uint32_t(0);
    if (scaled >= 4294967295.0f) return std::uint32_t(4294967295u);
    return static_cast<std::uint32_t>(scaled);
  };
  return {side(width), side(height)};
}

bool splits_characters(const std::vector<std::string>& tags) {
  for (const auto& tag : tags)
    if (tag.size() >= 2 && (tag.starts_with("ja") || tag.starts_with("zh"))) return true;
  return false;
}

Result<std::string> language_set_for(const std::vector<std::string>& tags) {
  std::vector<std::string_view> chosen;
  std::vector<std::string> packages;
  for (const auto& tag : tags) {
    auto data = traineddata_for(tag);
    auto base_data = traineddata_for(std::string_view(tag).substr(0, tag.find('-')));
    std::optional<std::string_view> pick;
    for (auto candidate : {data, base_data})
      if (!pick && candidate && traineddata_installed(*candidate)) pick = candidate;
    if (pick) {
      if (std::find(chosen.begin(), chosen.end(), *pick) == chosen.end()) chosen.push_back(*pick);
    } else if (auto known = data ? data : base_data) {
      auto package = debian_package_for(*known);
      if (std::find(packages.begin(), packages.end(), package) == packages.end()) packages.push_back(package);
    }
  }
  if (chosen.empty()) {
    std::string install;
    for (const auto& p : packages) install += (install.empty() ? "" : " ") + p;
    return fail("No Tesseract language data for " + quoted_list(tags) + " (nothing installed in " +
                tessdata_dir().string() + ")." +
                (install.empty() ? std::string() : " Install the Debian package " + install + "."));
  }
  std::string set;
  for (auto name : chosen) set += (set.empty() ? "" : "+") + std::string(name);
  return set;
}

std::vector<std::uint8_t> prepare_grey(const capture::Capture& picture, bool* inverted) {
  size_t count = size_t(picture.width) * picture.height;
  std::vector<std::uint8_t> grey(count);
  const std::uint8_t* p = picture.rgba.data();
  std::uint64_t total = 0;
  for (size_t i = 0; i < count; ++i, p += 4) {
    // Rec. 601 luma in fixed point.
    grey[i] = static_cast<std::uint8_t>((p[0] * 77 + p[1] * 150 + p[2] * 29) >> 8);
    total += grey[i];
  }
  // Mostly dark pictures carry light text: Tesseract reads dark on light, and faster.
  bool invert = count && total / count < 110;
  if (invert)
    for (auto& g : grey) g = static_cast<std::uint8_t>(255 - g);
  if (inverted) *inverted = invert;
  return grey;
}

Result<OcrResult> recognize(const capture::Capture& picture, const OcrOptions& options) {
  auto started = std::chrono::steady_clock::now();
  if (picture.width == 0 || picture.height == 0) return fail("cannot recognise an empty picture");
  auto [width, height] = scaled_size(picture.width, picture.height);
  if (width == 0 || height == 0) return fail("picture too narrow to recognise");
  // When the neural engine is off its languages are read by Tesseract, as they always were.
  if (auto choice = engine_for(options.langs); choice != EngineChoice::Tesseract)
    if (auto neural = neural_engine()) {
      auto which = choice == EngineChoice::NeuralChinese ? ocr_neural::Recogniser::Chinese
                                                         : ocr_neural::Recogniser::English;
      auto result = (*neural)->recognize(picture, which);
      if (!result) return fail("OCR failed: " + result.error().message);
      result->elapsed_ms = static_cast<std::uint64_t>(
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
      return result;
    }
  auto languages = VORN_TRY(language_set_for(options.langs));

  std::vector<std::uint8_t> grey = prepare_grey(picture);
  if (width != picture.width || height != picture.height)
    grey = capture::resize(grey, picture.width, picture.height, 1, width, height);

  limit_openmp_threads();
  auto engine = VORN_TRY(pool().take(languages));
  engine->SetImage(grey.data(), int(width), int(height), 1, int(width));
  engine->SetSourceResolution(96);
  if (engine->Recognize(nullptr) != 0) {
    pool().give_back(languages, std::move(engine));
    return fail("OCR failed");
  }
  OcrResult result;
  result.width = picture.width;
  result.height = picture.height;
  result.lines = read_lines(*engine, Frame{float(width), float(height)}, splits_characters(options.langs));
  pool().give_back(languages, std::move(engine));
  result.elapsed_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
  return result;
}

}  // namespace vorn::ocr
