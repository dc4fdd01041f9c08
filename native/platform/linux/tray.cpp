/*
 * Builds a GTK menu from a TrayDefinition, attaches it to an app indicator, and probes the desktop
 * for something that can show the icon. create() fills an Impl whose address the menu handlers
 * keep, so it stays in place on the heap when ownership moves into the Tray. A click travels from
 * the widget's "activate" signal through a Clicked record to on_click, with the entry's id. Later
 * calls look widgets up by that id, and the widgets, not the definition, hold the current check
 * marks.
 */
#include "platform/linux/tray.hpp"

#include "core/log.hpp"
#include "platform/linux/x11.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

namespace vorn::platform {

struct Tray::Impl {
  TrayDefinition definition;
  std::function<void(const std::string&)> on_click;
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  // A menu entry that can be activated; separators get none. The handler id lets set_checked()
  // silence that one connection.
  struct Item {
    std::string id;
    GtkWidget* widget;
    gulong handler;
  };
  std::vector<Item> items;

  // Returns the first match, so of two entries with the same id only the earlier one can be
  // reached. The pointer stays valid because items grows only in create().
  Item* find(const std::string& id) {
    for (auto& item : items)
      if (item.id == id) return &item;
    return nullptr;
  }
};

namespace {

// Translates the hotkey modifier bits to GDK's; Alt is Mod1 there. For example, kControl | kShift
// becomes GDK_CONTROL_MASK | GDK_SHIFT_MASK, which is 4 | 1 = 5.
GdkModifierType gdk_modifiers(unsigned modifiers) {
  unsigned mask = 0;
  if (modifiers & kShift) mask |= GDK_SHIFT_MASK;
  if (modifiers & kControl) mask |= GDK_CONTROL_MASK;
  if (modifiers & kAlt) mask |= GDK_MOD1_MASK;
  if (modifiers & kSuper) mask |= GDK_SUPER_MASK;
  return static_cast<GdkModifierType>(mask);
}

// What one "activate" handler needs. It is allocated per item and freed by GLib when the signal
// connection goes away.
struct Clicked {
  Tray::Impl* impl;
  std::string id;
};

bool status_notifier_host() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    return false;
  }
  // Reads a property of the watcher. NO_AUTO_START keeps the question from launching a watcher,
  // and the timeout is 500 milliseconds.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, 500, nullptr, &error);
  // Gives up only our reference; the session bus connection is shared within the process.
  g_object_unref(bus);
  if (!reply) {
    g_clear_error(&error);  // no watcher: nobody shows status-notifier items
    return false;
  }
  GVariant* value = nullptr;
  // The reply is a tuple around a variant. Unpacking it with "v" gives a new reference to the
  // inner value, so value and reply are each released below.
  g_variant_get(reply, "(v)", &value);
  bool registered = value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
  if (value) g_variant_unref(value);
  g_variant_unref(reply);
  return registered;
}

// Uses a connection of its own rather than GTK's. The trap is declared after the display, so it is
// destroyed first and its final XSync still has an open connection.
bool xembed_tray() {
  auto display = x11::open_display();
  if (!display) return false;
  Display* d = display->get();
  x11::ErrorTrap trap(d);
  // The selection is named per screen: _NET_SYSTEM_TRAY_S0 for screen 0. A tray that is running
  // owns it.
  std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(d));
  Window owner = XGetSelectionOwner(d, XInternAtom(d, name.c_str(), False));
  return !trap.failed() && owner != None;
}

}  // namespace

TrayHost tray_host() {
  // The status-notifier host is asked first, and the X server only when there is none.
  if (status_notifier_host()) return TrayHost::StatusNotifier;
  return xembed_tray() ? TrayHost::XEmbed : TrayHost::Absent;
}

std::string_view tray_host_name(TrayHost host) {
  switch (host) {
    case TrayHost::StatusNotifier:
      return "the status-notifier host";
    case TrayHost::XEmbed:
      return "the XEmbed system tray";
    case TrayHost::Absent:
      break;
  }
  return "no tray";
}

Tray::Tray(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Tray::~Tray() {
  // The menu needs no unref here: app_indicator_set_menu gave the indicator its own reference to
  // it.
  if (impl_->indicator) g_object_unref(impl_->indicator);
}

Result<std::unique_ptr<Tray>> Tray::create(TrayDefinition definition,
                                           std::function<void(const std::string&)> on_click) {
  auto impl = std::make_unique<Impl>();
  impl->definition = std::move(definition);
  impl->on_click = std::move(on_click);

  impl->menu = gtk_menu_new();
  if (!impl->menu) return fail("cannot create the tray menu");
  for (const auto& entry : impl->definition.entries) {
    GtkWidget* widget = nullptr;
    switch (entry.kind) {
      case TrayEntry::Kind::Separator:
        widget = gtk_separator_menu_item_new();
        break;
      case TrayEntry::Kind::Check:
        widget = gtk_check_menu_item_new_with_label(entry.text.c_str());
        // Set before the handler is connected further down, so an initial mark does not call
        // on_click.
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), entry.checked);
        break;
      case TrayEntry::Kind::Item:
        widget = gtk_menu_item_new_with_label(entry.text.c_str());
        break;
    }
    if (!widget) return fail("cannot create the tray item " + entry.id);
    // Only draws the key combination at the label's side; no shortcut is registered. A separator
    // has no label child and is passed over.
    if (entry.accelerator)
      if (GtkWidget* label = gtk_bin_get_child(GTK_BIN(widget)); label && GTK_IS_ACCEL_LABEL(label))
        gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), entry.accelerator->keysym,
                                  gdk_modifiers(entry.accelerator->modifiers));
    gtk_menu_shell_append(GTK_MENU_SHELL(impl->menu), widget);
    gtk_widget_show(widget);
    if (entry.kind == TrayEntry::Kind::Separator) continue;
    // Holds the raw address of Impl, which does not change when the unique_ptr is moved into the
    // Tray at the end.
    auto* clicked = new Clicked{impl.get(), entry.id};
    gulong handler = g_signal_connect_data(
        widget, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
          auto* c = static_cast<Clicked*>(data);
          c->impl->on_click(c->id);
        }),
        clicked, +[](gpointer data, GClosure*) { delete static_cast<Clicked*>(data); }, GConnectFlags(0));
    // Recorded only now that the handler exists, since set_checked() needs its id.
    impl->items.push_back({entry.id, widget, handler});
  }

  impl->indicator = app_indicator_new(impl->definition.id.c_str(), impl->definition.id.c_str(),
                                      APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (!impl->indicator) return fail("cannot create the tray icon");
  // The indicator looks icons up by name in a theme folder, so the path is split:
  // /run/x/vorn-tray.png gives the folder /run/x and the name vorn-tray.
  app_indicator_set_icon_theme_path(impl->indicator, impl->definition.icon_png.parent_path().c_str());
  app_indicator_set_icon_full(impl->indicator, impl->definition.icon_png.stem().c_str(),
                              impl->definition.tooltip.c_str());
  // Status-notifier hosts show the title as the icon's tooltip.
  app_indicator_set_title(impl->indicator, impl->definition.tooltip.c_str());
  app_indicator_set_menu(impl->indicator, GTK_MENU(impl->menu));
  app_indicator_set_status(impl->indicator, APP_INDICATOR_STATUS_ACTIVE);
  g_signal_connect(impl->indicator, APP_INDICATOR_SIGNAL_CONNECTION_CHANGED,
                   G_CALLBACK(+[](AppIndicator*, gboolean connected, gpointer) {
                     // Without a status-notifier host the library falls back to an XEmbed tray, if any.
                     TrayHost host = connected ? TrayHost::StatusNotifier : tray_host();
                     // Only the log depends on this result. After a lost connection it comes from
                     // a fresh tray_host() query, which may find an XEmbed tray or a host that is
                     // back.
                     if (host == TrayHost::Absent)
                       log::warn("vorn_lib",
                                 "no tray shows the icon (no status-notifier host, no XEmbed system "
                                 "tray): closing the main window quits");
                     else
                       log::info("vorn_lib", "tray icon shown by {}", tray_host_name(host));
                   }),
                   nullptr);
  return std::unique_ptr<Tray>(new Tray(std::move(impl)));
}

void Tray::set_checked(const std::string& id, bool on) {
  Impl::Item* item = impl_->find(id);
  // An unknown id, or one that belongs to a plain item, is ignored.
  if (!item || !GTK_IS_CHECK_MENU_ITEM(item->widget)) return;
  // Setting the mark activates the item in GTK: keep the handler out of it.
  g_signal_handler_block(item->widget, item->handler);
  // When the mark already has this value, GTK changes nothing.
  gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item->widget), on);
  g_signal_handler_unblock(item->widget, item->handler);
}

void Tray::activate(const std::string& id) {
  // Unlike set_checked(), this leaves the handler connected, so on_click runs and a check item
  // flips its mark. An unknown id does nothing.
  if (Impl::Item* item = impl_->find(id)) gtk_menu_item_activate(GTK_MENU_ITEM(item->widget));
}

std::vector<TrayEntry> Tray::entries() const {
  // Starts from a copy of the definition, whose checked values date from create(), and replaces
  // them with the marks the widgets show now. Separators and plain items keep their original
  // values.
  std::vector<TrayEntry> out = impl_->definition.entries;
  for (auto& entry : out)
    if (Impl::Item* item = impl_->find(entry.id); item && GTK_IS_CHECK_MENU_ITEM(item->widget))
      entry.checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item->widget));
  return out;
}

}  // namespace vorn::platform
