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

std::optional<std::string_view> variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string_view>(value) : std::nullopt;
}

bool has_render_node() {
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/dev/dri", ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().starts_with("renderD")) return true;
  return false;
}

}  // namespace

bool paint_on_cpu(const PaintingFacts& facts) {
  if (facts.chosen) return false;  // WebKit reads the user's value itself
  bool software = facts.software_gl && !facts.software_gl->empty() && *facts.software_gl != "0";
  return software || !facts.gpu_device;
}

void choose_painting() {
  PaintingFacts facts{has_render_node(), variable("LIBGL_ALWAYS_SOFTWARE"), variable(kCpuPainting)};
  if (!paint_on_cpu(facts)) return;
  set_own_variable(kCpuPainting, "1");
  log::info(kTarget, "pages painted on the CPU: {}", facts.gpu_device ? "software OpenGL asked for" : "no GPU device");
}

}  // namespace vorn::shell::gtk
