#pragma once
// The generated screens' extra fonts and photographs: what bench/setup unpacked from Debian's archive
// into third_party/bench-assets/root (or $VORN_BENCH_ASSETS), added to this process's fonts before any
// text is laid out. Without them the screens draw with the fonts the machine has, and the bench says so.
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace ocr_bench {

struct Assets {
  std::filesystem::path root;
  std::vector<std::string> photos;  // sorted paths, so a seed picks the same one on every machine
  bool fonts_added = false;
};

// Wallpapers left out: words or logos in them (text without a truth), transparent ones (blank white),
// and larger copies of one already taken.
inline bool unsuitable_photo(const std::filesystem::path& path) {
  static const std::vector<std::string> names{"focal-ubuntukylin.png",
                                              "GreenTraditional.jpg",
                                              "MATE-Stripes-Dark.png",
                                              "MATE-Stripes-Light.png",
                                              "Float-into-MATE.png",
                                              "Arc-Colors-Transparent-Wallpaper.png",
                                              "Flow.png",
                                              "Gulp.png",
                                              "Silk.png",
                                              "Spring.png",
                                              "Waves.png",
                                              "Elephants_3840x2160.jpg",
                                              "Elephants_5640x3172.jpg"};
  return std::find(names.begin(), names.end(), path.filename().string()) != names.end();
}

inline const Assets& assets() {
  static const Assets found = [] {
    Assets a;
    const char* env = std::getenv("VORN_BENCH_ASSETS");
#ifdef VORN_REPO_ROOT
    a.root = env ? std::filesystem::path(env) / "root"
                 : std::filesystem::path(VORN_REPO_ROOT) / "third_party/bench-assets/root";
#else
    a.root = env ? std::filesystem::path(env) / "root" : std::filesystem::path("third_party/bench-assets/root");
#endif
    std::error_code error;
    if (auto fonts = a.root / "usr/share/fonts"; std::filesystem::is_directory(fonts, error))
      a.fonts_added = FcConfigAppFontAddDir(FcConfigGetCurrent(), reinterpret_cast<const FcChar8*>(fonts.c_str()));
    for (const char* folder : {"usr/share/backgrounds", "usr/share/wallpapers"}) {
      if (!std::filesystem::is_directory(a.root / folder, error)) continue;
      for (const auto& entry : std::filesystem::recursive_directory_iterator(a.root / folder, error)) {
        auto extension = entry.path().extension().string();
        if (entry.is_regular_file() && (extension == ".jpg" || extension == ".png") && !unsuitable_photo(entry.path()))
          a.photos.push_back(entry.path().string());
      }
    }
    std::sort(a.photos.begin(), a.photos.end());
    return a;
  }();
  return found;
}

// Whether fontconfig knows a family of this name (pango would quietly draw another in its place).
inline bool font_installed(const std::string& family) {
  assets();
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcObjectSet* fields = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* fonts = FcFontList(nullptr, pattern, fields);
  bool found = fonts && fonts->nfont > 0;
  if (fonts) FcFontSetDestroy(fonts);
  FcObjectSetDestroy(fields);
  FcPatternDestroy(pattern);
  return found;
}

}  // namespace ocr_bench
