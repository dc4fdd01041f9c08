#include "shell/gtk/painting.hpp"

#include <gtest/gtest.h>

namespace vorn::shell::gtk {
namespace {

TEST(Painting, CpuPainterOnlyWithoutAGpuAndWithoutTheUsersOwnChoice) {
  struct Case {
    const char* what;
    PaintingFacts facts;
    bool cpu;
  };
  const Case cases[] = {
      {"a GPU", {true, std::nullopt, std::nullopt}, false},
      {"no GPU device", {false, std::nullopt, std::nullopt}, true},
      {"software OpenGL asked for", {true, "1", std::nullopt}, true},
      {"software OpenGL turned off", {true, "0", std::nullopt}, false},
      {"the user asked for the GPU painter", {false, std::nullopt, "0"}, false},
      {"the user asked for the CPU painter", {false, std::nullopt, "1"}, false},  // WebKit reads it as is
  };
  for (const auto& c : cases) EXPECT_EQ(paint_on_cpu(c.facts), c.cpu) << c.what;
}

}  // namespace
}  // namespace vorn::shell::gtk
