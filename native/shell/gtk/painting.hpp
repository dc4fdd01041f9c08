#pragma once
// Where WebKit paints the pages. It paints on the GPU when it can make an OpenGL context; without a GPU
// that context is a software rasteriser, which runs the GPU painter's shaders on the CPU, compiling each
// one first: seconds for a page's first full-screen picture, and every frame slower than WebKit's own
// CPU painter. Such machines get the CPU painter.
#include <optional>
#include <string_view>

namespace vorn::shell::gtk {

struct PaintingFacts {
  bool gpu_device = false;                    // a render node the web processes can draw with
  std::optional<std::string_view> software_gl;  // LIBGL_ALWAYS_SOFTWARE
  std::optional<std::string_view> chosen;       // WebKit's own variable, when the user set it
};

// Whether to ask WebKit for its CPU painter; a choice the user made in WebKit's variable stands.
bool paint_on_cpu(const PaintingFacts& facts);

// Reads the facts from this machine and, when the pages should be painted on the CPU, sets WebKit's
// variable as one of the program's own. Call it before the toolkit starts and before any web process:
// they read it once.
void choose_painting();

}  // namespace vorn::shell::gtk
