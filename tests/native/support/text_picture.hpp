#pragma once
// Pictures with known text for tests: cairo (loaded at run time, so no test binary links it) draws
// lines in Noto Sans CJK, which covers Japanese and Latin, onto a coloured ground.
#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "capture/capture_store.hpp"

namespace vorn::testing {

struct TextRun {
  std::string text;
  double x, y;        // baseline start, in pixels
  double size;        // font size in pixels
  std::uint32_t rgb;  // 0xRRGGBB
  bool bold = false;
};

struct Rect {
  double x, y, w, h;
  std::uint32_t rgb;
};

// Text filled with one colour inside a rim of another, `rim` pixels wide on each side of the glyphs' edge.
struct OutlinedRun {
  std::string text;
  double x, y, size;
  std::uint32_t fill, outline;
  double rim;
  const char* face = "Noto Sans CJK JP";
};

class Cairo {
 public:
  Cairo() {
    lib_ = dlopen("libcairo.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!lib_) throw std::runtime_error("libcairo.so.2 not found");
    load(image_surface_create, "cairo_image_surface_create");
    load(create, "cairo_create");
    load(destroy, "cairo_destroy");
    load(surface_destroy, "cairo_surface_destroy");
    load(surface_flush, "cairo_surface_flush");
    load(get_data, "cairo_image_surface_get_data");
    load(get_stride, "cairo_image_surface_get_stride");
    load(set_source_rgb, "cairo_set_source_rgb");
    load(rectangle, "cairo_rectangle");
    load(fill, "cairo_fill");
    load(paint, "cairo_paint");
    load(select_font_face, "cairo_select_font_face");
    load(set_font_size, "cairo_set_font_size");
    load(move_to, "cairo_move_to");
    load(show_text, "cairo_show_text");
    load(text_path, "cairo_text_path");
    load(set_line_width, "cairo_set_line_width");
    load(stroke_preserve, "cairo_stroke_preserve");
    load(new_path, "cairo_new_path");
  }

  // A width x height picture: the ground colour, then the rectangles, then the text runs.
  capture::Capture draw(std::uint32_t width, std::uint32_t height, std::uint32_t ground, const std::vector<Rect>& rects,
                        const std::vector<TextRun>& runs, const std::vector<OutlinedRun>& outlined = {}) {
    void* surface = image_surface_create(0 /* ARGB32 */, int(width), int(height));
    void* cr = create(surface);
    auto rgb = [&](std::uint32_t c) {
      set_source_rgb(cr, ((c >> 16) & 255) / 255.0, ((c >> 8) & 255) / 255.0, (c & 255) / 255.0);
    };
    rgb(ground);
    paint(cr);
    for (const auto& r : rects) {
      rgb(r.rgb);
      rectangle(cr, r.x, r.y, r.w, r.h);
      fill(cr);
    }
    for (const auto& run : runs) {
      select_font_face(cr, "Noto Sans CJK JP", 0, run.bold ? 1 : 0);
      set_font_size(cr, run.size);
      rgb(run.rgb);
      move_to(cr, run.x, run.y);
      show_text(cr, run.text.c_str());
    }
    for (const auto& run : outlined) {
      select_font_face(cr, run.face, 0, 1);
      set_font_size(cr, run.size);
      move_to(cr, run.x, run.y);
      text_path(cr, run.text.c_str());
      rgb(run.outline);
      set_line_width(cr, 2 * run.rim);
      stroke_preserve(cr);
      rgb(run.fill);
      fill(cr);
      new_path(cr);
    }
    surface_flush(surface);
    capture::Capture picture;
    picture.width = width;
    picture.height = height;
    picture.rgba.resize(size_t(width) * height * 4);
    const std::uint8_t* data = get_data(surface);
    int stride = get_stride(surface);
    for (std::uint32_t y = 0; y < height; ++y)
      for (std::uint32_t x = 0; x < width; ++x) {
        const std::uint8_t* s = data + size_t(y) * stride + x * 4;  // B G R A in memory
        std::uint8_t* d = &picture.rgba[(size_t(y) * width + x) * 4];
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
        d[3] = 255;
      }
    destroy(cr);
    surface_destroy(surface);
    return picture;
  }

 private:
  template <class F>
  void load(F& fn, const char* name) {
    fn = reinterpret_cast<F>(dlsym(lib_, name));
    if (!fn) throw std::runtime_error(std::string("cairo lacks ") + name);
  }

  void* lib_ = nullptr;
  void* (*image_surface_create)(int, int, int) = nullptr;
  void* (*create)(void*) = nullptr;
  void (*destroy)(void*) = nullptr;
  void (*surface_destroy)(void*) = nullptr;
  void (*surface_flush)(void*) = nullptr;
  std::uint8_t* (*get_data)(void*) = nullptr;
  int (*get_stride)(void*) = nullptr;
  void (*set_source_rgb)(void*, double, double, double) = nullptr;
  void (*rectangle)(void*, double, double, double, double) = nullptr;
  void (*fill)(void*) = nullptr;
  void (*paint)(void*) = nullptr;
  void (*select_font_face)(void*, const char*, int, int) = nullptr;
  void (*set_font_size)(void*, double) = nullptr;
  void (*move_to)(void*, double, double) = nullptr;
  void (*show_text)(void*, const char*) = nullptr;
  void (*text_path)(void*, const char*) = nullptr;
  void (*set_line_width)(void*, double) = nullptr;
  void (*stroke_preserve)(void*) = nullptr;
  void (*new_path)(void*) = nullptr;
};

// A 1080p game-like screen: a painted scene, a dark dialogue box with a name plate and white
// Japanese lines, and an English menu; the returned texts are what must be read.
inline capture::Capture game_screen(Cairo& cairo, std::uint32_t width = 1920, std::uint32_t height = 1080) {
  double s = width / 1920.0;
  std::vector<Rect> rects{
      {0, 0, double(width), height * 0.55, 0x5d8fc9},              // sky
      {0, height * 0.55, double(width), height * 0.45, 0x4f7a3a},  // grass
      {300 * s, 260 * s, 260 * s, 330 * s, 0x8a6a4a},              // a house
      {1500 * s, 180 * s, 180 * s, 180 * s, 0xf2d16b},             // the sun
      {160 * s, 720 * s, 1600 * s, 300 * s, 0x151a2e},             // dialogue box
      {1560 * s, 60 * s, 300 * s, 220 * s, 0x151a2e},              // menu
  };
  std::vector<TextRun> runs{
      {"ミナ", 200 * s, 775 * s, 40 * s, 0xffd27a, true},
      {"今日はとても良い天気ですね。", 200 * s, 850 * s, 48 * s, 0xffffff},
      {"一緒に森へ行きましょう！", 200 * s, 930 * s, 48 * s, 0xffffff},
      {"Items", 1600 * s, 120 * s, 36 * s, 0xffffff},
      {"Save Game", 1600 * s, 180 * s, 36 * s, 0xffffff},
      {"Options", 1600 * s, 240 * s, 36 * s, 0xffffff},
  };
  return cairo.draw(width, height, 0x000000, rects, runs);
}

// 1000 x 300: hundreds of coloured patches, then a white bold title with a black outline drawn as
// offset copies, its baseline starting at (x, y).
inline capture::Capture outlined_title_on_noise(Cairo& cairo, const std::string& title, double x, double y, double size,
                                                unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<Rect> patches;
  for (int i = 0; i < 400; ++i)
    patches.push_back({double(rng() % 1000), double(rng() % 300), double(10 + rng() % 60), double(10 + rng() % 60),
                       std::uint32_t(rng() & 0xffffff)});
  std::vector<TextRun> runs;
  for (int dx = -3; dx <= 3; dx += 3)
    for (int dy = -3; dy <= 3; dy += 3)
      if (dx || dy) runs.push_back({title, x + dx, y + dy, size, 0x000000, true});
  runs.push_back({title, x, y, size, 0xffffff, true});
  return cairo.draw(1000, 300, 0x808080, patches, runs);
}

// width x height: a bright sky with pale patches, grain over it all, then a white title with a black
// drop shadow (offset by a twentieth of its size), its baseline starting at (x, y). The text is no
// brighter than the ground by much: only its own level, not its contrast, sets it apart.
inline capture::Capture shadowed_title_on_bright_grain(Cairo& cairo, const std::string& title, std::uint32_t width,
                                                       std::uint32_t height, double x, double y, double size,
                                                       unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<Rect> patches;
  for (int i = 0; i < 12; ++i)
    patches.push_back({double(rng() % width), double(rng() % height), double(width / 10 + rng() % (width / 5)),
                       double(height / 4 + rng() % (height / 2)), i % 2 ? 0xccc8acu : 0x90b0d0u});
  double offset = size / 20;
  auto picture = cairo.draw(width, height, 0xa4bede, patches, {{title, x + offset, y + offset, size, 0x000000, true}});
  std::uniform_int_distribution<int> grain(-24, 24);
  for (size_t i = 0; i < picture.rgba.size(); i += 4) {
    int d = grain(rng);
    for (int c = 0; c < 3; ++c) picture.rgba[i + c] = std::uint8_t(std::clamp(picture.rgba[i + c] + d, 0, 255));
  }
  auto text = cairo.draw(width, height, 0x000000, {}, {{title, x, y, size, 0xffffff, true}});
  // The white title over the grainy scene: its coverage (anti-aliased) blends it in.
  for (size_t i = 0; i < picture.rgba.size(); i += 4) {
    int alpha = text.rgba[i];
    for (int c = 0; c < 3; ++c)
      picture.rgba[i + c] = std::uint8_t((picture.rgba[i + c] * (255 - alpha) + 255 * alpha) / 255);
  }
  return picture;
}

// width x height: upright stripes of saturated colours, then a pale greyish line, its baseline starting
// at (x, y). Stripes and text are about as bright: in grey the line all but vanishes; its colour alone
// sets it apart.
inline capture::Capture pale_line_over_coloured_stripes(Cairo& cairo, const std::string& text, std::uint32_t width,
                                                        std::uint32_t height, double x, double y, double size) {
  const std::uint32_t stripes[] = {0xf0c040, 0xff90c8, 0x50e0e8, 0xe8a0ff};  // each about level 185 in grey
  std::vector<Rect> rects;
  for (std::uint32_t i = 0; i * 18 < width; ++i)
    rects.push_back({double(i * 18), 0, 18, double(height), stripes[i % 4]});
  return cairo.draw(width, height, 0x000000, rects, {{text, x, y, size, 0xc0bcb4, false}});
}

// Scenes that outlined subtitles sit on, each busy in its own way.
enum class Scene { Patches, SunsetStripes };

// width x height: the scene, then one outlined line, its baseline starting at (x, y).
inline capture::Capture outlined_line_on_scene(Cairo& cairo, Scene scene, const OutlinedRun& line, std::uint32_t width,
                                               std::uint32_t height, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<Rect> rects;
  std::uint32_t ground = 0x808080;
  switch (scene) {
    case Scene::Patches:  // foliage-like clutter of every colour
      for (int i = 0; i < 400; ++i)
        rects.push_back({double(rng() % width), double(rng() % height), double(10 + rng() % 60),
                         double(10 + rng() % 60), std::uint32_t(rng() & 0xffffff)});
      break;
    case Scene::SunsetStripes:  // bands of warm light with thin dark ripples between them
      ground = 0xe07030;
      for (std::uint32_t y = 0; y < height; y += 6 + rng() % 10) {
        rects.push_back({0, double(y), double(width), 4, rng() % 2 ? 0xffd060u : 0xf09040u});
        rects.push_back({double(rng() % width), double(y + 4), double(40 + rng() % 200), 2, 0x301008});
      }
      break;
  }
  return cairo.draw(width, height, ground, rects, {}, {line});
}

}  // namespace vorn::testing
