// A window's backdrop: the Lens's capture drawn natively beneath the overlay's page, so the picture is on
// the screen from the overlay's first frame even while its page is still loading (the first Lens after
// start-up). It stays while the Lens stays frozen, so the page need not draw a full-screen picture of its
// own; the page lets it go when the Lens shows the live screen instead, and a new capture replaces it.
#include <chrono>
#include <cstring>
#include <thread>

#include "shell/gtk/backend_impl.hpp"

namespace vorn::shell::gtk {

namespace {

// Cairo's pixels: premultiplied ARGB in native-endian words; the capture is opaque.
void copy_pixels(const Backdrop& backdrop, cairo_surface_t* surface) {
  cairo_surface_flush(surface);
  unsigned char* rows = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const std::uint8_t* in = backdrop.rgba.get();
  for (std::uint32_t y = 0; y < backdrop.height; ++y) {
    auto* out = reinterpret_cast<std::uint32_t*>(rows + size_t(y) * stride);
    for (std::uint32_t x = 0; x < backdrop.width; ++x, in += 4)
      out[x] = 0xff000000u | std::uint32_t(in[0]) << 16 | std::uint32_t(in[1]) << 8 | in[2];
  }
  cairo_surface_mark_dirty(surface);
}

bool sized(cairo_surface_t* surface, std::uint32_t width, std::uint32_t height) {
  return surface && cairo_image_surface_get_width(surface) == int(width) &&
         cairo_image_surface_get_height(surface) == int(height);
}

SurfacePtr new_surface(int width, int height) {
  SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  return surface;
}

double epoch_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

// Drawn before the window's own drawing, which draws the page over it. One to one from the window's
// top-left corner, where the screen the picture was taken of begins: a window not yet at that size
// shows part of it, never a scaled one.
void GtkBackend::Impl::connect_backdrop(View& view) {
  g_signal_connect(view.window, "draw", G_CALLBACK(+[](GtkWidget* window, cairo_t* cr, gpointer data) -> gboolean {
                     auto* v = static_cast<View*>(data);
                     if (!v->backdrop) return FALSE;
                     const int scale = gtk_widget_get_scale_factor(window);
                     cairo_surface_set_device_scale(v->backdrop.get(), scale, scale);
                     cairo_save(cr);
                     cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
                     cairo_set_source_surface(cr, v->backdrop.get(), 0, 0);
                     cairo_paint(cr);
                     cairo_restore(cr);
                     v->backdrop_in_frame = !v->backdrop_on_screen;
                     return FALSE;
                   }),
                   &view);
  GdkFrameClock* clock = gtk_widget_get_frame_clock(view.window);
  if (!clock) return;
  g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer data) {
                     auto* v = static_cast<View*>(data);
                     if (!std::exchange(v->backdrop_in_frame, false) || !v->backdrop) return;
                     v->backdrop_on_screen = epoch_ms();
                     log::debug(kTarget, "{} backdrop drawn {} ms after start", v->label, log::process_age_ms());
                   }),
                   &view);
}

void GtkBackend::Impl::prepare_backdrop(int width, int height) {
  spare_maker = std::jthread([this, width, height] {
    SurfacePtr surface = new_surface(width, height);
    if (!surface) return;
    cairo_surface_flush(surface.get());
    std::memset(cairo_image_surface_get_data(surface.get()), 0,
                size_t(cairo_image_surface_get_stride(surface.get())) * height);
    std::lock_guard guard(spare_lock);
    if (!spare_backdrop) spare_backdrop = std::move(surface);
  });
}

void GtkBackend::Impl::keep_spare(SurfacePtr surface) {
  if (!surface) return;
  std::lock_guard guard(spare_lock);
  spare_backdrop = std::move(surface);
}

void GtkBackend::set_backdrop(std::string_view label, Backdrop backdrop) {
  if (!backdrop.rgba || backdrop.width == 0 || backdrop.height == 0) return;
  SurfacePtr surface;
  {
    std::lock_guard guard(impl_->spare_lock);
    if (sized(impl_->spare_backdrop.get(), backdrop.width, backdrop.height)) surface = std::move(impl_->spare_backdrop);
  }
  if (!surface) surface = new_surface(int(backdrop.width), int(backdrop.height));
  if (!surface) return;
  // Copied here, off the event loop: a screen's worth of pixels takes milliseconds.
  copy_pixels(backdrop, surface.get());
  auto held = std::make_shared<SurfacePtr>(std::move(surface));
  post([this, label = std::string(label), id = std::move(backdrop.id), held] {
    View* view = impl_->find(label);
    if (!view) return impl_->keep_spare(std::move(*held));
    impl_->keep_spare(std::exchange(view->backdrop, std::move(*held)));
    view->backdrop_id = id;
    view->backdrop_in_frame = false;
    view->backdrop_on_screen.reset();
    gtk_widget_queue_draw(view->window);
  });
}

void GtkBackend::drop_backdrop(std::string_view label, std::string_view id) {
  post([this, label = std::string(label), id = std::string(id)] {
    View* view = impl_->find(label);
    if (!view || !view->backdrop || view->backdrop_id != id) return;
    impl_->keep_spare(std::move(view->backdrop));
    gtk_widget_queue_draw(view->window);
  });
}

std::optional<std::pair<std::string, std::optional<double>>> GtkBackend::backdrop(std::string_view label) {
  View* view = impl_->find(label);
  if (!view || !view->backdrop) return std::nullopt;
  return std::pair{view->backdrop_id, view->backdrop_on_screen};
}

}  // namespace vorn::shell::gtk
