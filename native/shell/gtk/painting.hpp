#pragma once
// Where the pages and the windows are drawn. WebKit paints on the GPU when it can make an OpenGL
// context; without a GPU that context is a software rasteriser, which runs the GPU painter's shaders on
// the CPU, compiling each one first: seconds for a page's first full-screen picture, and every frame
// slower than WebKit's own CPU painter. Such machines get the CPU painter.
// Without a GPU device the X server draws in software too, on one thread. By default the toolkit draws each
// frame of a window into a new server-side pixmap and has the server lay the page's picture on it: a
// full-screen frame costs the server ~10 ms, and the page waits for each frame to be drawn before its
// next. Drawn in the program's own memory, a frame costs the server one copy.
// WebKit's own allocator hands freed memory back to the system within moments, and the CPU painter paints
// each changed tile into a new zeroed buffer: every Lens that opens (about 45 MB of tiles for its
// full-screen layers) is painted into memory that faults in page by page, which on a virtual machine was
// most of the time to its picture. With the CPU painter the web processes use the system allocator, which
// keeps freed memory for the next buffers. It also drops the WebKit allocator's hardening of script
// memory; our views only ever run the program's own pages.
#include <optional>
#include <string_view>

namespace vorn::shell::gtk {

struct PaintingFacts {
  bool gpu_device = false;                      // a render node the web processes can draw with
  std::optional<std::string_view> software_gl;  // LIBGL_ALWAYS_SOFTWARE
  std::optional<std::string_view> chosen;       // WebKit's own variable, when the user set it
};

struct PaintingChoice {
  bool cpu_painter = false;       // WebKit's CPU painter for the pages
  bool drawn_in_memory = false;   // the toolkit draws window frames in memory, not in the X server
  bool system_allocator = false;  // the web processes allocate with the system's allocator
};

// The choices for a machine; a choice the user made in WebKit's variable stands.
PaintingChoice choose_painting(const PaintingFacts& facts);

// Reads the facts from this machine and sets the variables its choices need as the program's own (a
// value the user set stands). Call it before the toolkit starts and before any web process: they read
// them once.
void choose_painting();

}  // namespace vorn::shell::gtk
