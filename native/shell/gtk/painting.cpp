/*
 * Collects the facts about the machine, turns them into choices in a function that reads nothing
 * but its argument, and sets one environment variable for each choice that is true. The
 * no-argument choose_painting() drives this and logs what was chosen.
 */
#include "shell/gtk/painting.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "core/log.hpp"
#include "shell/own_environment.hpp"

namespace vorn::shell::gtk {

namespace {

constexpr std::string_view kTarget = "vorn_lib::shell";
constexpr const char* kCpuPainting = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
constexpr const char* kToolkitRendering = "GDK_RENDERING";
constexpr const char* kWebKitAllocator = "Malloc";  // "1": WebKit's allocator hands over to the system's

// An empty value is still a value; nullopt means unset. The view points into the environment, so
// the choices are computed before any variable is set.
std::optional<std::string_view> variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string_view>(value) : std::nullopt;
}

bool has_render_node() {
  std::error_code ec;
  // A missing or unreadable /dev/dri sets ec, which ends the loop and counts as no render node.
  for (std::filesystem::directory_iterator it("/dev/dri", ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().starts_with("renderD")) return true;
  return false;
}

}  // namespace

PaintingChoice choose_painting(const PaintingFacts& facts) {
  bool software_gl = facts.software_gl && !facts.software_gl->empty() && *facts.software_gl != "0";
  // WebKit reads the user's value of its variable itself. Software OpenGL is the web processes' own:
  // the X server may still draw with the machine's GPU.
  bool cpu_painter = (software_gl || !facts.gpu_device) && !facts.chosen;
  // A value in WebKit's variable overrides the machine's facts: with "0" and no GPU device,
  // cpu_painter and painted_on_cpu are both false, yet frames are still drawn in memory.
  bool painted_on_cpu = facts.chosen ? !facts.chosen->empty() && *facts.chosen != "0" : cpu_painter;
  return {cpu_painter, !facts.gpu_device, painted_on_cpu};
}

void choose_painting() {
  PaintingFacts facts{has_render_node(), variable("LIBGL_ALWAYS_SOFTWARE"), variable(kCpuPainting)};
  auto choice = choose_painting(facts);
  if (choice.cpu_painter) set_own_variable(kCpuPainting, "1");
  if (choice.drawn_in_memory) set_own_variable(kToolkitRendering, "image");
  if (choice.system_allocator) set_own_variable(kWebKitAllocator, "1");
  if (choice.cpu_painter)
    log::info(kTarget, "pages painted on the CPU: {}",
              facts.gpu_device ? "software OpenGL asked for" : "no GPU device");
  if (choice.drawn_in_memory) log::info(kTarget, "window frames drawn in memory: no GPU device");
  if (choice.system_allocator)
    log::info(kTarget, "web processes allocate with the system allocator: pages painted on the CPU");
}

}  // namespace vorn::shell::gtk
