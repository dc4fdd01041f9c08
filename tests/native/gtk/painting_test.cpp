#include "shell/gtk/painting.hpp"

#include <gtest/gtest.h>

namespace vorn::shell::gtk {
namespace {

TEST(Painting, WithoutAGpuPagesAndWindowFramesAreDrawnOnTheCpuUnlessTheUserChoseWebKitsPainter) {
  struct Case {
    const char* what;
    PaintingFacts facts;
    bool cpu_painter;
    bool drawn_in_memory;
    bool system_allocator;  // whenever the pages are painted on the CPU, whoever chose that
  };
  const Case cases[] = {
      {"a GPU", {true, std::nullopt, std::nullopt}, false, false, false},
      {"no GPU device", {false, std::nullopt, std::nullopt}, true, true, true},
      {"software OpenGL asked for", {true, "1", std::nullopt}, true, false, true},  // the X server keeps its GPU
      {"software OpenGL turned off", {true, "0", std::nullopt}, false, false, false},
      {"software OpenGL set empty", {true, "", std::nullopt}, false, false, false},
      // WebKit reads the user's value as is; the X server still has no GPU.
      {"the user asked for the GPU painter", {false, std::nullopt, "0"}, false, true, false},
      {"the user asked for the CPU painter", {false, std::nullopt, "1"}, false, true, true},
      {"the user asked for the CPU painter with a GPU", {true, std::nullopt, "1"}, false, false, true},
  };
  for (const auto& c : cases) {
    auto choice = choose_painting(c.facts);
    EXPECT_EQ(choice.cpu_painter, c.cpu_painter) << c.what;
    EXPECT_EQ(choice.drawn_in_memory, c.drawn_in_memory) << c.what;
    EXPECT_EQ(choice.system_allocator, c.system_allocator) << c.what;
  }
}

}  // namespace
}  // namespace vorn::shell::gtk
