/*
 * Holds the two background jobs that `open_lens` starts for a capture: one saves the JPEG, the
 * other reads the text. Each works on the shared picture without a lock, then takes `session_lock`
 * briefly to store its outcome in the session and tells the overlay page after releasing it. Both
 * compare ids before storing, since a newer capture may have replaced the session meanwhile.
 */
#include "lens/tasks.hpp"

#include <chrono>

#include "capture/image.hpp"
#include "core/log.hpp"
#include "lens/lens_state.hpp"
#include "ocr/engine.hpp"
#include "ocr/warmup.hpp"

namespace vorn::lens {

namespace fs = std::filesystem;

Result<fs::path> app_data_subdir(App& app, std::string_view name) {
  if (!app.folders.data) return fail("unknown path");
  fs::path folder = *app.folders.data / name;
  std::error_code ec;
  // A folder that already exists is no error here.
  fs::create_directories(folder, ec);
  if (ec) return fail(ec.message());
  return folder;
}

void lens_jpeg_task(App& app, std::shared_ptr<const capture::Capture> picture, const std::string& id) {
  auto folder = app_data_subdir(app, "captures");
  if (!folder) return;
  fs::path path = *folder / (id + ".jpg");
  auto started = std::chrono::steady_clock::now();
  if (auto saved = capture::save_jpeg(*picture, path, kCaptureQuality); !saved) {
    log::error("vorn_lib::lens", "saving capture failed: {}", saved.error().message);
    return;
  }
  log::info("vorn_lib::lens", "capture jpeg {}x{} in {}", picture->width, picture->height,
            ocr::format_duration(std::chrono::steady_clock::now() - started));
  std::string text = path.string();
  auto& state = app.states.lens;
  {
    std::lock_guard guard(state.session_lock);
    if (state.session && state.session->capture.id == id) state.session->capture.image_path = text;
  }
  // Sent even if the session was replaced; the id tells the page which capture the file belongs
  // to.
  app.shell.emit_to("overlay", shell::Event::LensImage, json{{"id", id}, {"path", text}});
}

void lens_ocr_task(App& app, const ocr::OcrOptions& options, const std::string& id,
                   std::shared_ptr<const capture::Capture> picture, std::shared_future<bool> shown) {
  // Recognition runs before the wait below, so it overlaps with placing and showing the overlay.
  auto result = ocr::recognize(*picture, options);
  // `ShownGate` answers on every way out of `open_lens`, true from `shown()` or false from its
  // destructor, so this wait ends.
  if (!shown.get()) return;  // the Lens never showed: nothing of this read is kept
  auto& state = app.states.lens;
  // Closed or replaced meanwhile: nobody waits for this text, and the page must not get it.
  if (options.stop.stop_requested()) {
    log::info("vorn_lib::lens", "lens OCR of a closed session dropped: {}",
              result ? std::to_string(result->lines.size()) + " lines read" : result.error().message);
    return;
  }
  if (result) {
    log::info("vorn_lib::lens", "lens OCR: {} lines in {}ms", result->lines.size(), result->elapsed_ms);
    {
      std::lock_guard guard(state.session_lock);
      // Stored before the event goes out, so a page that asks for the session on hearing it finds
      // the text there.
      if (state.session && state.session->capture.id == id) state.session->ocr = *result;
    }
    // Members by name, as a JSON value writes them.
    std::string payload = "{\"id\":" + jsonx::dump(json(id)) + ",\"ocr\":";
    ocr::serialize_ocr_result_sorted(*result, payload);
    payload += "}";
    app.shell.emit_to("overlay", shell::Event::LensOcr, shell::JsonText{std::move(payload)});
    return;
  }
  const std::string& text = result.error().message;
  {
    std::lock_guard guard(state.session_lock);
    if (state.session && state.session->capture.id == id) state.session->ocr_error = text;
  }
  // A failure uses the same event as a result, with `error` in place of `ocr`.
  app.shell.emit_to("overlay", shell::Event::LensOcr, json{{"error", text}, {"id", id}});
}

}  // namespace vorn::lens
