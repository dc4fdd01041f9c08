#pragma once
// Drawing game-like screens with pango and cairo. Layouts are written for 1920x1080 and scaled to the
// canvas; every text drawn as part of the answer is recorded, in the order drawn, as the screen's truth.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "capture/capture_store.hpp"
#include "core/result.hpp"

namespace ocr_bench {

namespace capture = vorn::capture;
using vorn::Result;

template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, Deleter<cairo_surface_t, cairo_surface_destroy>>;
using CairoPtr = std::unique_ptr<cairo_t, Deleter<cairo_t, cairo_destroy>>;
using PatternPtr = std::unique_ptr<cairo_pattern_t, Deleter<cairo_pattern_t, cairo_pattern_destroy>>;
using FontOptionsPtr = std::unique_ptr<cairo_font_options_t, Deleter<cairo_font_options_t, cairo_font_options_destroy>>;
using FontPtr = std::unique_ptr<PangoFontDescription, Deleter<PangoFontDescription, pango_font_description_free>>;
inline void unref_layout(PangoLayout* layout) { g_object_unref(layout); }
using LayoutPtr = std::unique_ptr<PangoLayout, Deleter<PangoLayout, unref_layout>>;

// splitmix64: the same numbers on every machine, unlike the standard distributions.
struct Rng {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  double uniform(double lo, double hi) { return lo + (hi - lo) * double(next() >> 11) / double(1ull << 53); }
  int below(int n) { return int(next() % std::uint64_t(n)); }
};

struct Ink {
  std::string font = "Noto Sans CJK JP";
  double px = 44;  // design pixels (at 1080p)
  std::uint32_t rgb = 0xffffff;
  double alpha = 1;
  bool bold = false;
  int weight = 0;             // a PangoWeight, over `bold` when set
  std::uint32_t outline = 0;  // colour of the outline, when outline_px > 0
  double outline_px = 0;      // stroke width, design pixels
  bool shadow = false;        // a dark drop shadow under the text
  double shadow_px = 0;       // its offset, design pixels; 0: 6 % of the size
  std::uint32_t fill_to = 0;  // with `gradient`, the fill runs from rgb at the top to this at the bottom
  bool gradient = false;
};

struct Extent {
  double x, y, w, h;  // design pixels, of the ink
};

inline void set_rgb(cairo_t* cr, std::uint32_t c, double alpha = 1) {
  cairo_set_source_rgba(cr, ((c >> 16) & 255) / 255.0, ((c >> 8) & 255) / 255.0, (c & 255) / 255.0, alpha);
}

// An RGBA picture as an opaque cairo surface.
inline SurfacePtr surface_of(const capture::Capture& picture) {
  SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(picture.width), int(picture.height)));
  std::uint8_t* data = cairo_image_surface_get_data(surface.get());
  int stride = cairo_image_surface_get_stride(surface.get());
  for (std::uint32_t y = 0; y < picture.height; ++y)
    for (std::uint32_t x = 0; x < picture.width; ++x) {
      const std::uint8_t* s = &picture.rgba[(size_t(y) * picture.width + x) * 4];
      std::uint8_t* d = data + size_t(y) * stride + size_t(x) * 4;
      d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = 255;
    }
  cairo_surface_mark_dirty(surface.get());
  return surface;
}

class Canvas {
 public:
  // `variant` is added to every scene's seed: 0 draws the benchmark's screens, others the same screens
  // with other scenery, grain and shapes.
  Canvas(int width, int height, std::uint64_t variant = 0)
      : width_(width),
        height_(height),
        variant_(variant),
        s_(width / 1920.0),
        surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)),
        cr_(cairo_create(surface_.get())) {}

  int width() const { return width_; }
  int height() const { return height_; }
  double scale() const { return s_; }
  std::uint64_t variant() const { return variant_; }
  cairo_t* cr() { return cr_.get(); }
  std::vector<std::string>& truth() { return truth_; }

  // The truth in reading order: rows top to bottom and left to right within a row (a row: lines whose
  // middles lie within half a line of each other), or, for vertical text, columns right to left.
  std::vector<std::string> truth_in_reading_order(bool vertical = false) const {
    std::vector<size_t> order(truth_.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    auto middle = [&](size_t i, bool across) {
      const auto& e = places_[i];
      return across ? e.x + e.w / 2 : e.y + e.h / 2;
    };
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      if (vertical) return middle(a, true) > middle(b, true);
      double rows = std::min(places_[a].h, places_[b].h) / 2;
      if (std::abs(middle(a, false) - middle(b, false)) > rows) return middle(a, false) < middle(b, false);
      return places_[a].x < places_[b].x;
    });
    std::vector<std::string> out;
    for (size_t i : order) out.push_back(truth_[i]);
    return out;
  }

  void rect(double x, double y, double w, double h, std::uint32_t rgb, double alpha = 1, double radius = 0) {
    path_rect(x, y, w, h, radius);
    set_rgb(cr(), rgb, alpha);
    cairo_fill(cr());
  }

  void frame(double x, double y, double w, double h, std::uint32_t rgb, double line, double radius = 0) {
    path_rect(x, y, w, h, radius);
    set_rgb(cr(), rgb);
    cairo_set_line_width(cr(), line * s_);
    cairo_stroke(cr());
  }

  void vertical_gradient(double x, double y, double w, double h, std::uint32_t top, std::uint32_t bottom,
                         double alpha = 1) {
    PatternPtr pattern(cairo_pattern_create_linear(0, y * s_, 0, (y + h) * s_));
    auto stop = [&](double at, std::uint32_t c) {
      cairo_pattern_add_color_stop_rgba(pattern.get(), at, ((c >> 16) & 255) / 255.0, ((c >> 8) & 255) / 255.0,
                                        (c & 255) / 255.0, alpha);
    };
    stop(0, top);
    stop(1, bottom);
    cairo_rectangle(cr(), x * s_, y * s_, w * s_, h * s_);
    cairo_set_source(cr(), pattern.get());
    cairo_fill(cr());
  }

  void circle(double x, double y, double r, std::uint32_t rgb, double alpha = 1) {
    cairo_new_path(cr());
    cairo_arc(cr(), x * s_, y * s_, r * s_, 0, 2 * M_PI);
    set_rgb(cr(), rgb, alpha);
    cairo_fill(cr());
  }

  void polygon(const std::vector<std::pair<double, double>>& points, std::uint32_t rgb, double alpha = 1) {
    cairo_new_path(cr());
    for (const auto& [x, y] : points) cairo_line_to(cr(), x * s_, y * s_);
    cairo_close_path(cr());
    set_rgb(cr(), rgb, alpha);
    cairo_fill(cr());
  }

  // Adds +-amount to each channel of every pixel (sensor grain, dithered art, particles).
  void noise(Rng& rng, int amount) {
    cairo_surface_flush(surface_.get());
    std::uint8_t* data = cairo_image_surface_get_data(surface_.get());
    int stride = cairo_image_surface_get_stride(surface_.get());
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) {
        std::uint8_t* p = data + size_t(y) * stride + size_t(x) * 4;
        std::uint64_t r = rng.next();
        for (int c = 0; c < 3; ++c) {
          int v = p[c] + int((r >> (c * 16)) % std::uint64_t(2 * amount + 1)) - amount;
          p[c] = std::uint8_t(std::clamp(v, 0, 255));
        }
      }
    cairo_surface_mark_dirty(surface_.get());
  }

  // A text at (x, y), the top left of its line box, in design pixels; recorded as truth unless told.
  Extent text(std::string_view text, double x, double y, const Ink& ink, bool truth = true) {
    auto layout = make_layout(text, ink);
    draw_layout(layout.get(), x, y, ink);
    Extent extent = ink_extent(layout.get(), x, y);
    if (truth) record(text, extent);
    return extent;
  }

  // The same, centred on x.
  Extent text_centred(std::string_view text, double cx, double y, const Ink& ink, bool truth = true) {
    return this->text(text, cx - measure(text, ink).w / 2, y, ink, truth);
  }

  // Logical size of a text, design pixels.
  Extent measure(std::string_view text, const Ink& ink) {
    auto layout = make_layout(text, ink);
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout.get(), nullptr, &logical);
    return {0, 0, logical.width / s_, logical.height / s_};
  }

  // A text with readings over some words, written "{勇者|ゆうしゃ}よ、…": the text shown and the readings
  // with the byte range of their words in it.
  struct Ruby {
    size_t begin, end;
    std::string reading;
  };
  struct RubyText {
    std::string base;
    std::vector<Ruby> rubies;
  };
  static RubyText parse_ruby(std::string_view marked) {
    RubyText out;
    for (size_t i = 0; i < marked.size();) {
      if (marked[i] == '{') {
        size_t bar = marked.find('|', i), close = marked.find('}', i);
        size_t begin = out.base.size();
        out.base += marked.substr(i + 1, bar - i - 1);
        out.rubies.push_back({begin, out.base.size(), std::string(marked.substr(bar + 1, close - bar - 1))});
        i = close + 1;
      } else {
        out.base += marked[i++];
      }
    }
    return out;
  }

  // A line with readings above some words (see parse_ruby); the truth is the line alone.
  void ruby_line(std::string_view marked, double x, double y, const Ink& ink, double ruby_scale = 0.5) {
    auto [base, rubies] = parse_ruby(marked);
    auto layout = make_layout(base, ink);
    draw_layout(layout.get(), x, y, ink);
    Extent main = ink_extent(layout.get(), x, y);
    record(base, main);
    Ink small = ink;
    small.px = ink.px * ruby_scale;
    small.outline_px = ink.outline_px * 0.6;
    for (const auto& ruby : rubies) {
      PangoRectangle first, last;
      pango_layout_index_to_pos(layout.get(), int(ruby.begin), &first);
      // The last character of the word starts three bytes before its end (kanji are 3-byte UTF-8).
      pango_layout_index_to_pos(layout.get(), int(ruby.end - 3), &last);
      double left = x + first.x / double(PANGO_SCALE) / s_;
      double right = x + (last.x + last.width) / double(PANGO_SCALE) / s_;
      auto ruby_layout = make_layout(ruby.reading, small);
      PangoRectangle ruby_ink, ruby_logical;
      pango_layout_get_pixel_extents(ruby_layout.get(), &ruby_ink, &ruby_logical);
      double ruby_y = main.y - ink.px * 0.08 - (ruby_ink.y + ruby_ink.height) / s_;
      draw_layout(ruby_layout.get(), (left + right) / 2 - ruby_logical.width / s_ / 2, ruby_y, small);
    }
  }

  // A column read top to bottom, one character per step; punctuation takes its vertical place and
  // form (、。 to the upper right, brackets and the long-vowel mark turned a quarter).
  void vertical_text(std::string_view text, double cx, double top, const Ink& ink) {
    double step = ink.px * 1.08;
    record(text, {cx - ink.px / 2, top, ink.px, step * double(count_code_points(text))});
    double y = top;
    for (size_t i = 0; i < text.size();) {
      size_t len = utf8_length(static_cast<unsigned char>(text[i]));
      std::string ch(text.substr(i, len));
      i += len;
      auto layout = make_layout(ch, ink);
      PangoRectangle logical;
      pango_layout_get_pixel_extents(layout.get(), nullptr, &logical);
      double w = logical.width / s_, h = logical.height / s_;
      // The glyph cell's em square sits about in the middle of the line box.
      double cell_top = y - (h - ink.px) / 2;
      if (ch == "、" || ch == "。") {
        draw_layout(layout.get(), cx - w / 2 + ink.px * 0.6, cell_top - ink.px * 0.6, ink);
      } else if (ch == "ー" || ch == "「" || ch == "」" || ch == "～" || ch == "…") {
        cairo_save(cr());
        cairo_translate(cr(), cx * s_, (y + ink.px / 2) * s_);
        cairo_rotate(cr(), M_PI / 2);
        cairo_translate(cr(), -cx * s_, -(y + ink.px / 2) * s_);
        draw_layout(layout.get(), cx - w / 2, cell_top, ink);
        cairo_restore(cr());
      } else {
        draw_layout(layout.get(), cx - w / 2, cell_top, ink);
      }
      y += step;
    }
  }

  // Drawn small without antialiasing, then enlarged by `zoom` (at 1080p) nearest-neighbour, like a
  // bitmap font; `ink.px` is the small size in real pixels.
  void pixel_text(std::string_view text, double x, double y, const Ink& ink, double zoom) {
    int factor = std::max(1, int(std::lround(zoom * s_)));
    double saved = s_;
    s_ = 1;  // the small picture is drawn at its own size
    SurfacePtr small_surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1));
    CairoPtr probe(cairo_create(small_surface.get()));
    auto measure_layout = make_layout(text, ink, probe.get(), false);
    PangoRectangle logical;
    pango_layout_get_pixel_extents(measure_layout.get(), nullptr, &logical);
    small_surface.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, logical.width + 4, logical.height + 4));
    CairoPtr small(cairo_create(small_surface.get()));
    auto layout = make_layout(text, ink, small.get(), false);
    if (ink.shadow) {
      set_rgb(small.get(), 0x000000);
      cairo_move_to(small.get(), 3, 3);
      pango_cairo_show_layout(small.get(), layout.get());
    }
    set_rgb(small.get(), ink.rgb);
    cairo_move_to(small.get(), 2, 2);
    pango_cairo_show_layout(small.get(), layout.get());
    cairo_surface_flush(small_surface.get());
    s_ = saved;
    record(text, {x, y, logical.width * factor / s_, logical.height * factor / s_});
    cairo_save(cr());
    cairo_translate(cr(), x * s_, y * s_);
    cairo_scale(cr(), factor, factor);
    cairo_set_source_surface(cr(), small_surface.get(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr()), CAIRO_FILTER_NEAREST);
    cairo_paint(cr());
    cairo_restore(cr());
  }

  capture::Capture picture() {
    cairo_surface_flush(surface_.get());
    const std::uint8_t* data = cairo_image_surface_get_data(surface_.get());
    int stride = cairo_image_surface_get_stride(surface_.get());
    capture::Capture out;
    out.width = std::uint32_t(width_);
    out.height = std::uint32_t(height_);
    out.rgba.resize(size_t(width_) * height_ * 4);
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) {
        const std::uint8_t* s = data + size_t(y) * stride + size_t(x) * 4;  // B G R A (opaque)
        std::uint8_t* d = &out.rgba[(size_t(y) * width_ + x) * 4];
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
        d[3] = 255;
      }
    return out;
  }

  static size_t utf8_length(unsigned char lead) { return lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4; }

  static size_t count_code_points(std::string_view text) {
    size_t n = 0;
    for (size_t i = 0; i < text.size(); i += utf8_length(static_cast<unsigned char>(text[i]))) ++n;
    return n;
  }

  // A photograph over the whole canvas, enlarged by `zoom` (1: just covering it) and shifted by
  // (shift_x, shift_y), each 0..1 of the room left over.
  void photo(const capture::Capture& picture, double zoom, double shift_x, double shift_y) {
    SurfacePtr image = surface_of(picture);
    double scale = std::max(double(width_) / picture.width, double(height_) / picture.height) * std::max(1.0, zoom);
    cairo_save(cr());
    cairo_translate(cr(), -(picture.width * scale - width_) * shift_x, -(picture.height * scale - height_) * shift_y);
    cairo_scale(cr(), scale, scale);
    cairo_set_source_surface(cr(), image.get(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr()), CAIRO_FILTER_GOOD);
    cairo_paint(cr());
    cairo_restore(cr());
  }

  // A column with readings beside some words, marked as for ruby_line; the truth is the column alone.
  void vertical_ruby(std::string_view marked, double cx, double top, const Ink& ink, double ruby_scale = 0.5) {
    auto [base, rubies] = parse_ruby(marked);
    Ink small = ink;
    small.px = ink.px * ruby_scale;
    small.outline_px = ink.outline_px * 0.6;
    double step = ink.px * 1.08;
    vertical_text(base, cx, top, ink);
    for (const auto& ruby : rubies) {
      size_t n = count_code_points(ruby.reading), first = count_code_points(base.substr(0, ruby.begin));
      double span = step * double(count_code_points(base.substr(ruby.begin, ruby.end - ruby.begin))),
             ruby_step = std::min(small.px * 1.05, span / double(std::max<size_t>(n, 1)));
      double y = top + step * double(first) + (span - ruby_step * double(n)) / 2;
      for (size_t i = 0; i < ruby.reading.size();) {
        size_t len = utf8_length(static_cast<unsigned char>(ruby.reading[i]));
        auto layout = make_layout(ruby.reading.substr(i, len), small);
        PangoRectangle logical;
        pango_layout_get_pixel_extents(layout.get(), nullptr, &logical);
        draw_layout(layout.get(), cx + ink.px * 0.55 + small.px * 0.55 - logical.width / s_ / 2,
                    y - (logical.height / s_ - small.px) / 2, small);
        y += ruby_step;
        i += len;
      }
    }
  }

 private:
  void path_rect(double x, double y, double w, double h, double radius) {
    cairo_new_path(cr());
    x *= s_, y *= s_, w *= s_, h *= s_, radius *= s_;
    if (radius <= 0) {
      cairo_rectangle(cr(), x, y, w, h);
      return;
    }
    cairo_arc(cr(), x + w - radius, y + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr(), x + w - radius, y + h - radius, radius, 0, M_PI / 2);
    cairo_arc(cr(), x + radius, y + h - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr(), x + radius, y + radius, radius, M_PI, 1.5 * M_PI);
    cairo_close_path(cr());
  }

  LayoutPtr make_layout(std::string_view text, const Ink& ink, cairo_t* target = nullptr, bool antialias = true) {
    LayoutPtr layout(pango_cairo_create_layout(target ? target : cr()));
    FontPtr font(pango_font_description_from_string(ink.font.c_str()));
    pango_font_description_set_weight(font.get(), ink.weight ? PangoWeight(ink.weight)
                                                  : ink.bold ? PANGO_WEIGHT_BOLD
                                                             : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_absolute_size(font.get(), ink.px * s_ * PANGO_SCALE);
    pango_layout_set_font_description(layout.get(), font.get());
    if (!antialias) {
      FontOptionsPtr options(cairo_font_options_create());
      cairo_font_options_set_antialias(options.get(), CAIRO_ANTIALIAS_NONE);
      cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_FULL);
      pango_cairo_context_set_font_options(pango_layout_get_context(layout.get()), options.get());
      pango_layout_context_changed(layout.get());
    }
    pango_layout_set_text(layout.get(), text.data(), int(text.size()));
    return layout;
  }

  void record(std::string_view text, const Extent& place) {
    truth_.emplace_back(text);
    places_.push_back(place);
  }

  // The text's fill: its colour, or a gradient from top to bottom of its line box.
  void set_fill(cairo_t* c, PangoLayout* layout, double y, const Ink& ink) {
    if (!ink.gradient) return set_rgb(c, ink.rgb, ink.alpha);
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    PatternPtr pattern(cairo_pattern_create_linear(0, y * s_ + logical.y, 0, y * s_ + logical.y + logical.height));
    for (auto [at, colour] : {std::pair{0.2, ink.rgb}, std::pair{0.85, ink.fill_to}})
      cairo_pattern_add_color_stop_rgba(pattern.get(), at, ((colour >> 16) & 255) / 255.0,
                                        ((colour >> 8) & 255) / 255.0, (colour & 255) / 255.0, ink.alpha);
    cairo_set_source(c, pattern.get());
  }

  void draw_layout(PangoLayout* layout, double x, double y, const Ink& ink) {
    cairo_t* c = cr();
    if (ink.shadow) {
      double offset = ink.shadow_px > 0 ? ink.shadow_px : ink.px * 0.06;
      set_rgb(c, 0x000000, 0.8 * ink.alpha);
      cairo_move_to(c, (x + offset) * s_, (y + offset) * s_);
      pango_cairo_show_layout(c, layout);
    }
    cairo_move_to(c, x * s_, y * s_);
    if (ink.outline_px > 0) {
      cairo_new_path(c);
      cairo_move_to(c, x * s_, y * s_);
      pango_cairo_layout_path(c, layout);
      set_rgb(c, ink.outline, ink.alpha);
      cairo_set_line_width(c, 2 * ink.outline_px * s_);  // half of the stroke lies under the fill
      cairo_set_line_join(c, CAIRO_LINE_JOIN_ROUND);
      cairo_stroke_preserve(c);
      set_fill(c, layout, y, ink);
      cairo_fill(c);
      return;
    }
    set_fill(c, layout, y, ink);
    pango_cairo_show_layout(c, layout);
  }

  Extent ink_extent(PangoLayout* layout, double x, double y) const {
    PangoRectangle ink;
    pango_layout_get_pixel_extents(layout, &ink, nullptr);
    return {x + ink.x / s_, y + ink.y / s_, ink.width / s_, ink.height / s_};
  }

  int width_, height_;
  std::uint64_t variant_;
  double s_;
  SurfacePtr surface_;
  CairoPtr cr_;
  std::vector<std::string> truth_;
  std::vector<Extent> places_;  // where each truth line was drawn
};

// Box blur three times over (close to a Gaussian of sigma ~ radius).
inline void blur(capture::Capture& picture, int radius) {
  if (radius < 1) return;
  int w = int(picture.width), h = int(picture.height);
  std::vector<std::uint8_t> tmp(picture.rgba.size());
  auto pass = [&](const std::uint8_t* src, std::uint8_t* dst, int count, int length, size_t step, size_t line) {
    for (int l = 0; l < count; ++l)
      for (int c = 0; c < 3; ++c) {
        const std::uint8_t* s = src + l * line + c;
        std::uint8_t* d = dst + l * line + c;
        int sum = 0;
        auto at = [&](int i) { return int(s[size_t(std::clamp(i, 0, length - 1)) * step]); };
        for (int i = -radius; i <= radius; ++i) sum += at(i);
        for (int i = 0; i < length; ++i) {
          d[size_t(i) * step] = std::uint8_t(sum / (2 * radius + 1));
          sum += at(i + radius + 1) - at(i - radius);
        }
      }
  };
  for (int round = 0; round < 3; ++round) {
    pass(picture.rgba.data(), tmp.data(), h, w, 4, size_t(w) * 4);
    pass(tmp.data(), picture.rgba.data(), w, h, size_t(w) * 4, 4);
  }
  for (size_t i = 3; i < picture.rgba.size(); i += 4) picture.rgba[i] = 255;
}

// Writes an RGBA picture as PNG through cairo.
inline bool write_png(const capture::Capture& picture, const std::string& path) {
  SurfacePtr surface = surface_of(picture);
  return cairo_surface_write_to_png(surface.get(), path.c_str()) == CAIRO_STATUS_SUCCESS;
}

}  // namespace ocr_bench
