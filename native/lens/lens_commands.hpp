#pragma once
// Bodies of the Lens commands, routed by the command table.
#include <array>
#include <filesystem>
#include <optional>
#include <span>

#include "capture/capture_store.hpp"
#include "shell/app.hpp"
#include "shell/call.hpp"

namespace vorn::lens {

using commands::Call;

Result<shell::Reply> monitors(App& app, Call& call);
Result<shell::Reply> ocr_languages(App& app, Call& call);
Result<shell::Reply> ocr_support(App& app, Call& call);
Result<shell::Reply> lens_open(App& app, Call& call);
Result<shell::Reply> lens_close(App& app, Call& call);
Result<shell::Reply> lens_session(App& app, Call& call);
// The overlay page shows the Lens of capture `id` itself now: the shell's picture beneath it goes.
Result<shell::Reply> lens_picture_shown(App& app, Call& call);
Result<shell::Reply> lens_image_path(App& app, Call& call);
Result<shell::Reply> lens_image_bytes(App& app, Call& call);
Result<shell::Reply> lens_rerun_ocr(App& app, Call& call);
Result<shell::Reply> capture_crop(App& app, Call& call);

// The pixel rectangle of a crop: the normalised rect widened by `pad` of its own size on each side,
// clamped into the picture, never empty.
struct PixelRect {
  std::uint32_t left, top, width, height;
};
PixelRect crop_rect(std::uint32_t width, std::uint32_t height, std::array<float, 4> rect, float pad);

// Crops, caps the width at 900 pixels and writes the JPEG; the size written.
Result<std::pair<std::uint32_t, std::uint32_t>> crop_image(const capture::Capture& picture, std::array<float, 4> rect,
                                                           float pad, const std::filesystem::path& path);

// A path the page gave, accepted only inside the program's data and cache folders (after resolving
// links and ".."), so pages cannot read arbitrary files through these commands.
bool inside_app_folders(const App& app, const std::filesystem::path& path);

}  // namespace vorn::lens
