// The windows: made, shown and hidden, placed and sized; a window drawn while hidden is parked rather
// than unmapped.
#include "shell/gtk/backend_impl.hpp"

namespace vorn::shell::gtk {

namespace {

// The window manager forgets these when a window is withdrawn: state them again before each map.
void restate(const View& view) {
  GtkWindow* window = GTK_WINDOW(view.window);
  if (view.definition->visible_on_all_workspaces) gtk_window_stick(window);
  gtk_window_set_keep_above(window, view.definition->always_on_top);
}

// The window manager's frame around the window, if it has one yet.
GPtr<GdkWindow> frame_of(GtkWidget* window) {
  GdkWindow* gdk = gtk_widget_get_window(window);
  if (!gdk) return nullptr;
  Display* x = GDK_WINDOW_XDISPLAY(gdk);
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  gdk_x11_display_error_trap_push(gdk_window_get_display(gdk));
  bool found = XQueryTree(x, GDK_WINDOW_XID(gdk), &root, &parent, &children, &count) != 0;
  gdk_x11_display_error_trap_pop_ignored(gdk_window_get_display(gdk));
  if (children) XFree(children);
  if (!found || parent == 0 || parent == root) return nullptr;
  return GPtr<GdkWindow>(gdk_x11_window_foreign_new_for_display(gdk_window_get_display(gdk), parent));
}

// An empty input shape lets clicks through to the window below; the frame gets one too, or it would
// catch them itself.
void pass_input(GtkWidget* window, bool passing) {
  cairo_region_t* none = passing ? cairo_region_create() : nullptr;
  gtk_widget_input_shape_combine_region(window, none);
  if (auto frame = frame_of(window)) {
    gdk_x11_display_error_trap_push(gdk_window_get_display(frame.get()));
    gdk_window_input_shape_combine_region(frame.get(), none, 0, 0);
    gdk_x11_display_error_trap_pop_ignored(gdk_window_get_display(frame.get()));
  }
  if (none) cairo_region_destroy(none);
}

// Not resizable by the user, yet the program may still place and size it (the popup over a word).
void fix_size(GtkWindow* window, int width, int height) {
  GdkGeometry hints{};
  hints.min_width = hints.max_width = width;
  hints.min_height = hints.max_height = height;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

void set_size(View& view, int width, int height) {
  if (!view.definition->resizable) fix_size(GTK_WINDOW(view.window), width, height);
  gtk_window_resize(GTK_WINDOW(view.window), width, height);
}

// The size a parked window keeps: where the program placed it last, else the primary monitor's (the
// Lens covers a screen), else its definition's.
std::pair<int, int> parked_size(const View& view) {
  const WindowDefinition& d = *view.definition;
  if (view.placed && view.placed->width > 0 && view.placed->height > 0)
    return {view.placed->width, view.placed->height};
  GdkMonitor* monitor = gdk_display_get_primary_monitor(gtk_widget_get_display(view.window));
  if (!monitor) monitor = gdk_display_get_monitor(gtk_widget_get_display(view.window), 0);
  if (monitor) {
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    if (area.width > 0 && area.height > 0) return {area.width, area.height};
  }
  return {d.width, d.height};
}

// With a visual of its own that has alpha, GTK draws a window's opacity itself and tells the window manager
// nothing. The window manager is told too: a compositing manager may then leave a parked window out, and
// whoever asks whether it is hidden (as a capture does before it reads the screen) finds it so.
void set_opacity(GtkWidget* window, double opacity) {
  gtk_widget_set_opacity(window, opacity);
  gtk_widget_realize(window);
  if (GdkWindow* w = gtk_widget_get_window(window)) gdk_window_set_opacity(w, opacity);
}

// Maps the window (or moves it) off the screen's top-left corner, fully transparent, unfocusable and with
// an empty input shape: nothing to see or click, yet a view the toolkit still draws (wholly off-screen or
// covered, the view would get no frames). All but one pixel goes off the screen where the window manager
// allows it; some keep a part of every window on it (a tenth of each side). It keeps its size: a window
// that grows at every show costs the X server a new backing pixmap, filled with a copy of what lies
// beneath (about 100 ms for a screen on a software X server, before the page can paint at that size).
void park(View& view) {
  GtkWindow* window = GTK_WINDOW(view.window);
  view.parked = true;
  gtk_window_set_accept_focus(window, FALSE);
  gtk_window_set_focus_on_map(window, FALSE);
  pass_input(view.window, true);
  set_opacity(view.window, 0);  // with a compositing manager, nothing of it shows
  auto [width, height] = parked_size(view);
  set_size(view, width, height);
  gtk_window_move(window, 1 - width, 1 - height);
  if (gtk_widget_get_visible(view.window)) return;
  restate(view);
  gtk_widget_show(view.window);
}

// Only a compositing manager makes the parked window invisible (and keeps it out of a capture of the
// screen); without one the window is hidden as any other.
bool can_park(const View& view) {
  return view.definition->drawn_while_hidden && gdk_screen_is_composited(gtk_widget_get_screen(view.window));
}

// Back where the program placed it, taking input and focus as its definition says.
void unpark(View& view) {
  GtkWindow* window = GTK_WINDOW(view.window);
  view.parked = false;
  pass_input(view.window, false);
  gtk_window_set_accept_focus(window, view.definition->focusable);
  gtk_window_set_focus_on_map(window, view.definition->focus);
  Bounds b = view.placed.value_or(Bounds{0, 0, view.definition->width, view.definition->height});
  gtk_window_move(window, b.x, b.y);
  set_size(view, b.width > 0 ? b.width : view.definition->width, b.height > 0 ? b.height : view.definition->height);
  set_opacity(view.window, 1);
  restate(view);
}

}  // namespace

Status GtkBackend::create_window(const WindowDefinition& d) {
  if (impl_->find(d.label)) return ok();
  auto view = std::make_unique<View>();
  view->label = std::string(d.label);
  view->definition = &d;

  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  view->window = GTK_WIDGET(window);
  gtk_window_set_title(window, std::string(d.title).c_str());
  gtk_window_set_role(window, view->label.c_str());
  gtk_window_set_default_size(window, d.width, d.height);
  if (d.min_width || d.min_height) {
    GdkGeometry hints{};
    hints.min_width = d.min_width.value_or(0);
    hints.min_height = d.min_height.value_or(0);
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (!d.resizable) fix_size(window, d.width, d.height);
  if (d.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_window_set_decorated(window, d.decorations);
  gtk_window_set_keep_above(window, d.always_on_top);
  if (d.visible_on_all_workspaces) gtk_window_stick(window);
  gtk_window_set_skip_taskbar_hint(window, d.skip_taskbar);
  gtk_window_set_skip_pager_hint(window, d.skip_taskbar);
  gtk_window_set_focus_on_map(window, d.focus);
  gtk_window_set_accept_focus(window, d.focusable);
  if (impl_->icon) gtk_window_set_icon(window, impl_->icon);

  if (d.transparent) {
    // An RGBA visual: with a compositing manager the game shows through what the page does not paint.
    GdkScreen* screen = gtk_widget_get_screen(view->window);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(view->window, visual);
    gtk_widget_set_app_paintable(view->window, TRUE);
  }

  WebKitUserContentManager* manager = content_manager_for(d.label, impl_->options.key);
  auto* web_view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl_->context, "user-content-manager", manager, nullptr));
  g_object_unref(manager);  // the view holds it
  view->web_view = web_view;
  g_object_set_data_full(G_OBJECT(web_view), "vorn-label", g_strdup(view->label.c_str()), g_free);

  WebKitSettings* settings = webkit_web_view_get_settings(web_view);
  webkit_settings_set_enable_media_stream(settings, TRUE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  if (const char* devtools = std::getenv("VORN_DEVTOOLS"); devtools && *devtools == '1')
    webkit_settings_set_enable_developer_extras(settings, TRUE);

  GdkRGBA background{0, 0, 0, 0};
  if (d.background_color)
    background = {d.background_color->r / 255.0, d.background_color->g / 255.0, d.background_color->b / 255.0,
                  d.background_color->a / 255.0};
  else if (!d.transparent)
    background = {1, 1, 1, 1};
  webkit_web_view_set_background_color(web_view, &background);
  if (d.background_color) {
    // The frame shows the same colour until the page paints.
    GPtr<GtkCssProvider> css(gtk_css_provider_new());
    char rule[96];
    std::snprintf(rule, sizeof rule, "window { background-color: rgba(%d,%d,%d,%.3f); }", d.background_color->r,
                  d.background_color->g, d.background_color->b, d.background_color->a / 255.0);
    gtk_css_provider_load_from_data(css.get(), rule, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(view->window), GTK_STYLE_PROVIDER(css.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }

  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(web_view));
  gtk_widget_show(GTK_WIDGET(web_view));

  // Close requests follow the window-event rule; a window that goes takes its page with it.
  g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer data) -> gboolean {
                     auto* self = static_cast<Impl*>(data);
                     for (auto& [label, v] : self->views) {
                       if (v->window != w) continue;
                       auto rule = self->options.on_close(label);
                       if (rule == GtkOptions::OnClose::Destroy) return FALSE;
                       if (rule == GtkOptions::OnClose::Hide) gtk_widget_hide(w);
                       return TRUE;
                     }
                     return FALSE;
                   }),
                   impl_.get());
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget* w, gpointer data) {
                     auto* self = static_cast<Impl*>(data);
                     for (auto it = self->views.begin(); it != self->views.end(); ++it) {
                       if (it->second->window != w) continue;
                       self->close_page(*it->second);
                       self->views.erase(it);
                       return;
                     }
                   }),
                   impl_.get());

  View& ref = *view;
  impl_->views.emplace(view->label, std::move(view));
  impl_->connect_view_signals(ref);
  impl_->connect_drop_signals(ref);
  gtk_widget_realize(ref.window);
  impl_->connect_backdrop(ref);
  if (d.drawn_while_hidden) {
    // The frame comes with the map: it must let clicks through as the window does.
    g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer data) -> gboolean {
                       if (static_cast<View*>(data)->parked) pass_input(w, true);
                       return FALSE;
                     }),
                     &ref);
    if (can_park(ref)) park(ref);
    // Its picture shows from the first frame of its first show (see Backdrop).
    auto [width, height] = parked_size(ref);
    impl_->prepare_backdrop(width, height);
  }

  ref.waiting_url = std::string(kOrigin) + "/" + std::string(d.url);
  impl_->load_when_filtered(ref);
  log::debug(kTarget, "{} window created {} ms after start", ref.label, log::process_age_ms());
  return ok();
}

bool GtkBackend::has_window(std::string_view label) { return impl_->find(label) != nullptr; }

namespace {

guint32 server_time(GtkWidget* window) {
  GdkWindow* gdk = gtk_widget_get_window(window);
  return gdk ? gdk_x11_get_server_time(gdk) : GDK_CURRENT_TIME;
}

// The time of the player's last click or key in any of our windows: window managers that prevent focus
// stealing give the focus to a request stamped with it. Without one yet (a hotkey grabbed elsewhere), the
// server's time.
guint32 user_time(GtkWidget* window) {
  GdkDisplay* display = gtk_widget_get_display(window);
  guint32 stamp = GDK_IS_X11_DISPLAY(display) ? gdk_x11_display_get_user_time(display) : 0;
  return stamp ? stamp : server_time(window);
}

// The page saw the press; the window manager takes the move over from where the pointer is now.
Status begin_move_drag(GtkWindow* window) {
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window)));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return fail("no pointer to move the window with");
  gint x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(window, GDK_BUTTON_PRIMARY, x, y, server_time(GTK_WIDGET(window)));
  return ok();
}

}  // namespace

Status GtkBackend::window_op(std::string_view label, WindowOp op) {
  View* view = impl_->find(label);
  if (!view) return fail("window not found");
  GtkWindow* window = GTK_WINDOW(view->window);
  switch (op) {
    case WindowOp::Show:
      if (view->parked) {
        view->shown_at = std::chrono::steady_clock::now();
        unpark(*view);
        break;
      }
      if (!gtk_widget_get_visible(view->window)) view->shown_at = std::chrono::steady_clock::now();
      gtk_window_set_focus_on_map(window, view->definition->focus);
      restate(*view);
      gtk_widget_show(view->window);
      break;
    case WindowOp::Hide:
      impl_->keep_spare(std::move(view->backdrop));  // the next show has a picture of its own, or none
      if (can_park(*view)) {
        park(*view);
        break;
      }
      if (view->parked) unpark(*view);  // the compositing manager has gone since it was parked
      gtk_widget_hide(view->window);
      break;
    case WindowOp::Focus:
      if (view->parked) break;  // the focus of a window nobody sees would be lost to the user
      gtk_window_present_with_time(window, user_time(view->window));
      break;
    case WindowOp::Unminimize:
      gtk_window_deiconify(window);
      break;
    case WindowOp::Minimize:
      gtk_window_iconify(window);
      break;
    case WindowOp::StartDrag:
      return begin_move_drag(window);
  }
  return ok();
}

Status GtkBackend::show_inactive(std::string_view label) {
  View* view = impl_->find(label);
  if (!view) return fail("window not found");
  if (view->parked) {
    view->shown_at = std::chrono::steady_clock::now();
    unpark(*view);
    return ok();
  }
  if (gtk_widget_get_visible(view->window)) return ok();
  view->shown_at = std::chrono::steady_clock::now();
  gtk_window_set_focus_on_map(GTK_WINDOW(view->window), FALSE);
  restate(*view);
  gtk_widget_show(view->window);
  return ok();
}

Result<bool> GtkBackend::is_visible(std::string_view label) {
  View* view = impl_->find(label);
  if (!view) return fail("window not found");
  return gtk_widget_get_visible(view->window) && !view->parked;
}

Status GtkBackend::set_bounds(std::string_view label, Bounds bounds) {
  View* view = impl_->find(label);
  if (!view) return fail("window not found");
  GtkWindow* window = GTK_WINDOW(view->window);
  if (view->parked) {  // it goes there when shown
    Bounds kept = view->placed.value_or(Bounds{0, 0, view->definition->width, view->definition->height});
    view->placed = Bounds{bounds.x, bounds.y, bounds.width > 0 ? bounds.width : kept.width,
                          bounds.height > 0 ? bounds.height : kept.height};
    return ok();
  }
  gtk_window_move(window, bounds.x, bounds.y);
  if (bounds.width > 0 && bounds.height > 0) {
    set_size(*view, bounds.width, bounds.height);
    view->placed = bounds;
  }
  return ok();
}

Result<Bounds> GtkBackend::bounds(std::string_view label) {
  View* view = impl_->find(label);
  if (!view) return fail("window not found");
  Bounds b{};
  gtk_window_get_position(GTK_WINDOW(view->window), &b.x, &b.y);
  gtk_window_get_size(GTK_WINDOW(view->window), &b.width, &b.height);
  if (view->parked && view->placed) b = *view->placed;
  return b;
}

Result<std::optional<std::uint64_t>> GtkBackend::native_id(std::string_view label) {
  View* view = impl_->find(label);
  if (!view) return fail("window not found");
  gtk_widget_realize(view->window);
  GdkWindow* gdk = gtk_widget_get_window(view->window);
  if (!gdk) return fail("the window has no native window");
  return std::optional<std::uint64_t>(GDK_WINDOW_XID(gdk));
}

}  // namespace vorn::shell::gtk
