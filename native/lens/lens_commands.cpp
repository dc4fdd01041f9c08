/*
 * Answers the pages' Lens commands: it opens and closes the Lens, turns a picture file or raw
 * image bytes into a session, reads a picture's text again and cuts crops from it. An ingested
 * picture goes into the capture store under a new id, which the page passes back so that later
 * reads and crops find the pixels. When the store has no such id, a path from the page is the
 * fallback. An ingested session goes only to the caller and does not replace the current one in
 * the Lens state.
 */
#include "lens/lens_commands.hpp"

#include <chrono>
#include <cmath>
#include <thread>

#include "capture/image.hpp"
#include "core/files.hpp"
#include "core/random.hpp"
#include "lens/lens.hpp"
#include "lens/lens_state.hpp"
#include "lens/ocr_settings.hpp"
#include "lens/session.hpp"
#include "lens/tasks.hpp"
#include "ocr/engine.hpp"
#include "platform/linux/displays.hpp"
#include "platform/linux/foreground.hpp"
#include "settings/settings_store.hpp"

namespace vorn::lens {

namespace fs = std::filesystem;

namespace {

shell::Reply text_reply(std::string text) { return shell::JsonText{std::move(text)}; }

std::optional<std::string> opt_text(const Call& call, std::string_view key) { return call.optional_text(key); }

// The picture of a capture: in memory when the store holds it, else decoded from the page's path.
Result<std::shared_ptr<const capture::Capture>> capture_picture(App& app, const std::string& id,
                                                                const std::optional<std::string>& image_path,
                                                                std::string_view missing) {
  // The store wins over the path: while it holds the id, `image_path` is neither checked nor
  // opened.
  if (auto held = app.states.captures.get(id)) return held;
  if (!image_path) return fail(std::string(missing));
  if (!inside_app_folders(app, *image_path)) return fail("cannot open " + *image_path);
  auto loaded = VORN_TRY(capture::load_image_file(*image_path));
  return std::make_shared<const capture::Capture>(std::move(loaded));
}

// Visible ASCII and tabs only; anything else counts as no header.
std::optional<std::string> lang_header(const shell::IpcRequest& request) {
  auto value = request.header("x-lang");
  if (!value) return std::nullopt;
  // One byte outside the range drops the whole value, and `ingest_image` then falls back to the
  // target language.
  for (unsigned char c : *value)
    if (!(c == '\t' || (c >= 0x20 && c <= 0x7E))) return std::nullopt;
  return value;
}

Result<LensSession> ingest_image(App& app, const std::optional<std::string>& path,
                                 const std::vector<std::uint8_t>* bytes, const std::optional<std::string>& lang_given) {
  auto& settings = app.states.settings;
  // Only an absent language falls back to the settings; an empty one that was given is used as it
  // is.
  std::string lang = lang_given ? *lang_given : target_lang(settings);
  auto options = ocr_options(settings, lang);

  capture::Capture decoded;
  if (path) {
    // The user's own picture, from wherever they keep it: opening it is the point. Only its decoded copy
    // in `captures` is ever shown to the pages.
    decoded = VORN_TRY(capture::load_image_file(*path));
  } else if (bytes) {
    decoded = VORN_TRY(capture::decode_image_bytes(*bytes));
  } else {
    return fail("no image given");
  }
  std::string id = random::uuid_v4();
  auto folder = VORN_TRY(app_data_subdir(app, "captures"));
  fs::path file = folder / (id + ".jpg");
  VORN_CHECK(capture::save_jpeg(decoded, file, kIngestQuality));
  auto result = VORN_TRY(ocr::recognize(decoded, options));
  // `decoded` is moved from here, so everything below reads the picture through `shared`. The
  // store gets it only once recognition has succeeded.
  auto shared = std::make_shared<const capture::Capture>(std::move(decoded));
  app.states.captures.insert(id, shared);

  LensSession session;
  session.capture =
      CaptureInfo{id, shared->width, shared->height, std::nullopt, std::nullopt, unix_millis(), file.string(), "image"};
  session.ocr = std::move(result);
  session.lang = lang;
  return session;
}

}  // namespace

bool inside_app_folders(const App& app, const fs::path& path) {
  // Either folder may be unset and is then skipped; with neither set, every path is refused.
  for (const auto& root : {app.folders.data, app.folders.cache})
    if (root && files::inside(path, *root)) return true;
  return false;
}

Result<shell::Reply> monitors(App&, Call&) {
  std::string out = "[";
  // A failed listing is answered with an empty array, not with an error.
  if (auto list = platform::list_monitors()) {
    for (size_t i = 0; i < list->size(); ++i) {
      if (i) out += ',';
      platform::serialize_monitor(platform::monitor_info((*list)[i]), out);
    }
  }
  return text_reply(out + "]");
}

Result<shell::Reply> ocr_languages(App&, Call&) {
  json tags = json::array();
  for (auto& tag : ocr::installed_ocr_languages()) tags.push_back(tag);
  return tags;
}

Result<shell::Reply> ocr_support(App&, Call& call) {
  return text_reply(ocr::serialize_support(ocr::ocr_support_for(call.text("lang"))));
}

Result<shell::Reply> lens_open(App& app, Call& call) {
  if (const json* delay = call.arg("delayMs")) {
    // Hidden before the wait, so the main window has the whole delay to leave the screen before
    // `open_lens` captures it. The sleep blocks the calling thread.
    if (app.shell.has_window("main")) (void)app.shell.window_op("main", shell::WindowOp::Hide);
    std::this_thread::sleep_for(std::chrono::milliseconds(delay->get<std::uint64_t>()));
  }
  // Success does not mean a new Lens: `open_lens` also returns ok when the overlay is already up
  // or another open is running.
  VORN_CHECK(open_lens(app));
  return json(nullptr);
}

Result<shell::Reply> lens_close(App& app, Call& call) {
  close_lens(app, call.boolean("reactivate"));
  return json(nullptr);
}

Result<shell::Reply> lens_picture_shown(App& app, Call& call) {
  app.shell.drop_backdrop("overlay", call.text("id"));
  return json(nullptr);
}

// Copies the session under the lock and serialises the copy after releasing it, so the JPEG and
// OCR tasks, which fill in the session under the same lock, do not wait for the JSON. `close_lens`
// leaves the session in place, so this can still return one whose Lens is closed.
Result<shell::Reply> lens_session(App& app, Call&) {
  auto& state = app.states.lens;
  std::optional<LensSession> copy;
  {
    std::lock_guard guard(state.session_lock);
    copy = state.session;
  }
  return text_reply(copy ? serialize_session(*copy) : "null");
}

Result<shell::Reply> lens_image_path(App& app, Call& call) {
  auto session = VORN_TRY(ingest_image(app, call.text("path"), nullptr, opt_text(call, "lang")));
  return text_reply(serialize_session(session));
}

Result<shell::Reply> lens_image_bytes(App& app, Call& call) {
  const auto* body = std::get_if<shell::Bytes>(&call.request.payload);
  if (!body) return fail("expected raw image body");
  auto session = VORN_TRY(ingest_image(app, std::nullopt, body, lang_header(call.request)));
  return text_reply(serialize_session(session));
}

// The new result goes only to the caller: the text kept in the current session stays as it was.
Result<shell::Reply> lens_rerun_ocr(App& app, Call& call) {
  auto options = ocr_options(app.states.settings, call.text("lang"));
  auto picture = VORN_TRY(
      capture_picture(app, call.text("id"), opt_text(call, "imagePath"), "capture not in memory and no path given"));
  auto result = VORN_TRY(ocr::recognize(*picture, options));
  std::string out;
  ocr::serialize_ocr_result(result, out);
  return text_reply(out);
}

// Works in fractions of the picture and turns them into pixels last. For an 800x400 picture, rect
// {0.5, 0.5, 0.25, 0.125} and pad 0.5, the padding is 0.125 and 0.0625, the edges are 300, 175,
// 700 and 275, and the result is left 300, top 175, 400 wide and 100 high. Width and height must
// be at least 1.
PixelRect crop_rect(std::uint32_t width, std::uint32_t height, std::array<float, 4> r, float pad) {
  float W = float(width), H = float(height);
  // NaN fails both comparisons and passes through; `index` then makes it 0, since converting NaN
  // to an integer is undefined.
  auto clamp = [](float v, float lo, float hi) {
    if (v < lo) v = lo;
    if (v > hi) v = hi;
    return v;
  };
  float px = std::max(0.0f, pad * r[2]), py = std::max(0.0f, pad * r[3]);
  if (std::isnan(px)) px = 0;
  if (std::isnan(py)) py = 0;
  auto index = [](float v) { return std::isnan(v) ? 0u : static_cast<std::uint32_t>(v); };
  // Left and top stop one pixel short of the far edge, so the minimum size of 1 below still fits:
  // a rect starting at 2.0 in an 800 pixel wide picture gives left 799, right 800 and width 1.
  std::uint32_t left = index(clamp((r[0] - px) * W, 0, W - 1));
  std::uint32_t top = index(clamp((r[1] - py) * H, 0, H - 1));
  std::uint32_t right = index(clamp(((r[0] + r[2]) + px) * W, 1, W));
  std::uint32_t bottom = index(clamp(((r[1] + r[3]) + py) * H, 1, H));
  std::uint32_t w = right > left ? right - left : 0, h = bottom > top ? bottom - top : 0;
  return {left, top, std::max(w, 1u), std::max(h, 1u)};
}

Result<std::pair<std::uint32_t, std::uint32_t>> crop_image(const capture::Capture& picture, std::array<float, 4> rect,
                                                           float pad, const fs::path& path) {
  // With a zero side the upper bound `W - 1` or `H - 1` in `crop_rect` would be -1, which has no
  // unsigned value.
  if (picture.width == 0 || picture.height == 0) return fail("cannot crop an empty picture");
  PixelRect c = crop_rect(picture.width, picture.height, rect, pad);
  capture::Capture out;
  out.colour_space = picture.colour_space;
  out.width = c.width;
  out.height = c.height;
  // Widened to size_t before multiplying, so the byte count is not cut to 32 bits.
  out.rgba.resize(size_t(c.width) * c.height * 4);
  // Copied row by row because a source row is `picture.width` pixels long and a crop row only
  // `c.width`.
  for (std::uint32_t y = 0; y < c.height; ++y)
    std::memcpy(&out.rgba[size_t(y) * c.width * 4], &picture.rgba[(size_t(c.top + y) * picture.width + c.left) * 4],
                size_t(c.width) * 4);
  constexpr std::uint32_t kMaxWidth = 900;
  if (out.width > kMaxWidth) {
    // Keeps the proportions: 1800x500 becomes 900x250. A 2000x1 strip would round to height 0 and
    // is held at 1. Narrower crops are not enlarged.
    float scaled = std::round(float(out.height) * float(kMaxWidth) / float(out.width));
    auto new_height = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(scaled));
    out.rgba = capture::resize(out.rgba, out.width, out.height, 4, kMaxWidth, new_height);
    out.width = kMaxWidth;
    out.height = new_height;
  }
  VORN_CHECK(capture::save_jpeg(out, path, kCropQuality));
  return std::pair{out.width, out.height};
}

Result<shell::Reply> capture_crop(App& app, Call& call) {
  std::array<float, 4> rect{};
  const json& r = call.args.at("rect");
  for (size_t i = 0; i < 4; ++i) rect[i] = r[i].get<float>();
  const json* pad_arg = call.arg("pad");
  // The default adds 60% of the rect's size on each side, so a crop is up to 2.2 times as wide and
  // high as the rect.
  float pad = pad_arg ? pad_arg->get<float>() : 0.6f;
  auto picture = VORN_TRY(capture_picture(app, call.text("id"), opt_text(call, "imagePath"), "capture not available"));
  auto folder = VORN_TRY(app_data_subdir(app, "crops"));
  // A fresh name for each crop, so a new one does not overwrite a file a page may still show.
  fs::path path = folder / (random::uuid_v4() + ".jpg");
  VORN_TRY(crop_image(*picture, rect, pad, path));
  return json(path.string());
}

}  // namespace vorn::lens
