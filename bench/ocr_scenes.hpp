#pragma once
// Game-like scenes drawn behind the benchmark's text: day, night, dungeon, paper, sunset, city lights
// and leaves, each from a seed (plus the canvas's variant).
#include "bench/ocr_canvas.hpp"

namespace ocr_bench {

inline void scatter_shapes(Canvas& c, Rng& rng, int count, double min_size, double max_size) {
  static constexpr std::uint32_t kColours[] = {0xffffff, 0xf7e26b, 0xe04040, 0x3060d0, 0x40c080, 0x202020,
                                               0xa0a0a0, 0xff9a3c, 0x8a4fd0, 0x70e0ff, 0x5a3a1a, 0xfafad2};
  for (int i = 0; i < count; ++i) {
    double x = rng.uniform(0, 1920), y = rng.uniform(0, 1080), r = rng.uniform(min_size, max_size);
    std::uint32_t colour = kColours[rng.below(12)];
    double alpha = rng.uniform(0.5, 1);
    switch (rng.below(3)) {
      case 0:
        c.circle(x, y, r, colour, alpha);
        break;
      case 1:
        c.rect(x - r, y - r / 2, 2 * r, r, colour, alpha);
        break;
      default:
        c.polygon({{x, y - r}, {x + r, y + r}, {x - r, y + r}}, colour, alpha);
    }
  }
}

// Sky, hills, a house, trees; `busy` adds scattered bright and dark shapes (foliage, particles,
// effects) and strong grain.
inline void day_scene(Canvas& c, std::uint64_t seed, bool busy) {
  Rng rng{seed + c.variant()};
  c.vertical_gradient(0, 0, 1920, 650, 0x3d6fb8, 0xcfe8f7);
  c.circle(1560, 180, 90, 0xfff2b0);
  for (int i = 0; i < 6; ++i) c.circle(rng.uniform(0, 1920), rng.uniform(80, 300), rng.uniform(40, 90), 0xffffff, 0.85);
  c.polygon({{0, 700}, {400, 480}, {800, 640}, {1300, 430}, {1920, 620}, {1920, 1080}, {0, 1080}}, 0x4f7a3a);
  c.polygon({{0, 820}, {600, 700}, {1200, 780}, {1920, 690}, {1920, 1080}, {0, 1080}}, 0x3b6a2c);
  c.rect(300, 460, 260, 220, 0x8a6a4a);
  c.polygon({{280, 460}, {430, 360}, {580, 460}}, 0xa03a2a);
  c.rect(400, 580, 60, 100, 0x4a3020);
  for (int i = 0; i < 14; ++i) {
    double x = rng.uniform(0, 1920), y = rng.uniform(560, 900);
    c.rect(x - 10, y, 20, 90, 0x5a3a1a);
    c.circle(x, y, rng.uniform(45, 80), rng.below(2) ? 0x2f6a2a : 0x4c8f3a);
  }
  if (busy) scatter_shapes(c, rng, 160, 8, 60);
  c.noise(rng, busy ? 28 : 6);
}

// Dark sky, moon, stars and a lit town.
inline void night_scene(Canvas& c, std::uint64_t seed, bool busy) {
  Rng rng{seed + c.variant()};
  c.vertical_gradient(0, 0, 1920, 1080, 0x0b1030, 0x3a2a5a);
  c.circle(300, 170, 70, 0xf4f1d0);
  for (int i = 0; i < (busy ? 400 : 120); ++i)
    c.circle(rng.uniform(0, 1920), rng.uniform(0, 700), rng.uniform(1, 3), 0xffffff);
  for (int i = 0; i < 16; ++i) {
    double x = i * 125 + rng.uniform(-20, 20), h = rng.uniform(180, 420);
    c.rect(x, 1080 - h, 110, h, 0x1a1628);
    for (int w = 0; w < 8; ++w)
      if (rng.below(3)) c.rect(x + 12 + (w % 3) * 32, 1080 - h + 20 + (w / 3) * 50, 18, 26, 0xffd66b, 0.9);
  }
  if (busy) scatter_shapes(c, rng, 120, 6, 40);
  c.noise(rng, busy ? 24 : 5);
}

// Stone walls and torches.
inline void dungeon_scene(Canvas& c, std::uint64_t seed) {
  Rng rng{seed + c.variant()};
  c.rect(0, 0, 1920, 1080, 0x2e2a26);
  for (int row = 0; row < 20; ++row)
    for (int col = 0; col < 17; ++col) {
      double x = col * 120 + (row % 2) * 60 - 60, y = row * 56;
      c.rect(x + 3, y + 3, 114, 50, 0x4a423a + std::uint32_t(rng.below(24)) * 0x010101);
    }
  for (double x : {400.0, 1500.0}) {
    c.circle(x, 300, 60, 0xffb040, 0.35);
    c.circle(x, 300, 20, 0xfff0a0);
  }
  c.noise(rng, 10);
}

inline void paper_scene(Canvas& c, std::uint64_t seed) {
  Rng rng{seed + c.variant()};
  c.rect(0, 0, 1920, 1080, 0x6b4a2e);
  c.rect(460, 60, 1000, 960, 0xf3e9d2);
  c.frame(490, 90, 940, 900, 0x8a6a40, 4);
  c.noise(rng, 8);
}

// A low sun over the sea: an orange-to-violet sky, bright glare on the water, dark silhouettes.
inline void sunset_scene(Canvas& c, std::uint64_t seed) {
  Rng rng{seed + c.variant()};
  c.vertical_gradient(0, 0, 1920, 640, 0x3a1f5c, 0xff9a3c);
  c.circle(rng.uniform(500, 1400), 560, 120, 0xfff0b0);
  c.vertical_gradient(0, 640, 1920, 440, 0xf08a3a, 0x2a1030);
  for (int i = 0; i < 220; ++i)  // glare on the waves
    c.rect(rng.uniform(300, 1600), rng.uniform(650, 1000), rng.uniform(20, 120), rng.uniform(2, 6), 0xfff2c0,
           rng.uniform(0.4, 1));
  for (int i = 0; i < 9; ++i) {  // palms and rocks against the light
    double x = rng.uniform(0, 1920);
    c.polygon({{x - 90, 1080}, {x - 20, rng.uniform(700, 900)}, {x + 60, 1080}}, 0x140818);
    c.circle(x, rng.uniform(400, 620), rng.uniform(50, 110), 0x1a0c1e, 0.9);
  }
  c.noise(rng, 18);
}

// A city at night out of focus: bright discs of light in many colours over dark buildings.
inline void city_lights_scene(Canvas& c, std::uint64_t seed) {
  Rng rng{seed + c.variant()};
  static constexpr std::uint32_t kLights[] = {0xffffff, 0xffe08a, 0xff9a5a, 0x8ad0ff, 0xff6a9a, 0xfff6d0};
  c.vertical_gradient(0, 0, 1920, 1080, 0x060814, 0x24183a);
  for (int i = 0; i < 22; ++i) {
    double x = i * 90 + rng.uniform(-20, 20), h = rng.uniform(300, 800);
    c.rect(x, 1080 - h, 80, h, 0x101020);
  }
  for (int i = 0; i < 260; ++i)
    c.circle(rng.uniform(0, 1920), rng.uniform(200, 1080), rng.uniform(6, 60), kLights[rng.below(6)],
             rng.uniform(0.3, 0.9));
  c.noise(rng, 16);
}

// Dense sunlit leaves: light and dark greens, yellow flecks of sun, a few flowers.
inline void foliage_scene(Canvas& c, std::uint64_t seed) {
  Rng rng{seed + c.variant()};
  static constexpr std::uint32_t kLeaves[] = {0x1e4a1a, 0x2f6a2a, 0x4c8f3a, 0x7ab84a, 0xb8e070, 0x0f2a10, 0xe8f0a0};
  c.rect(0, 0, 1920, 1080, 0x2a5a24);
  for (int i = 0; i < 900; ++i) {
    double x = rng.uniform(0, 1920), y = rng.uniform(0, 1080), r = rng.uniform(10, 55);
    c.polygon({{x, y - r}, {x + r * 0.6, y}, {x, y + r}, {x - r * 0.6, y}}, kLeaves[rng.below(7)], rng.uniform(0.6, 1));
  }
  for (int i = 0; i < 60; ++i) c.circle(rng.uniform(0, 1920), rng.uniform(0, 1080), rng.uniform(4, 14), 0xfff6e0);
  c.noise(rng, 22);
}

}  // namespace ocr_bench
