// The file dialogs, each run in a loop of its own that a quit can end.
#include "shell/gtk/backend_impl.hpp"

namespace vorn::shell::gtk {

namespace {

// Runs a dialog's own loop with `end_unanswered` listed in `waiting` meanwhile, so a quit can end it.
gint run_until_answered(std::list<std::function<void()>>& waiting, std::function<void()> end_unanswered,
                        const std::function<gint()>& run) {
  // A list keeps the other entries' iterators valid when one is added or erased. So a second
  // dialog opened from inside `run` can come and go without spoiling this entry, and each call
  // erases just its own.
  auto entry = waiting.insert(waiting.end(), std::move(end_unanswered));
  gint answer = run();
  waiting.erase(entry);
  return answer;
}

// Options without a `filters` array leave the chooser unfiltered, and entries of the wrong type
// are skipped rather than failing the dialog. An extension of "png" becomes the pattern "*.png".
void add_filters(GtkFileChooser* chooser, const json& options) {
  auto filters = options.find("filters");
  if (filters == options.end() || !filters->is_array()) return;
  for (const auto& f : *filters) {
    if (!f.is_object()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.value("name", std::string()).c_str());
    if (auto exts = f.find("extensions"); exts != f.end() && exts->is_array())
      for (const auto& e : *exts)
        if (e.is_string()) gtk_file_filter_add_pattern(filter, ("*." + e.get<std::string>()).c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
}

}  // namespace

// Call it on the event-loop thread, as it reads the views and drives GTK. An unknown `window` only
// leaves the dialog without a parent. "message" gives null at once, "ask" and "confirm" wait and
// give a boolean, and "open" and "save" give the chosen path or paths, or null when nothing was
// accepted.
Result<json> GtkBackend::dialog(std::string_view kind, std::string_view window, const json& options) {
  View* parent = impl_->find(window);
  GtkWindow* transient = parent ? GTK_WINDOW(parent->window) : nullptr;
  std::string title = options.is_object() ? options.value("title", std::string()) : std::string();

  if (kind == "message" || kind == "ask" || kind == "confirm") {
    std::string message = options.is_object() ? options.value("message", std::string()) : std::string();
    bool question = kind != "message";
    // The text goes in as an argument of "%s", so a message such as "50% done" is shown as written
    // and not read as a format.
    GtkWidget* box = gtk_message_dialog_new(transient, GTK_DIALOG_DESTROY_WITH_PARENT,
                                            question ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                                            question ? GTK_BUTTONS_YES_NO : GTK_BUTTONS_OK, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(box), title.empty() ? "Talvenix" : title.c_str());
    if (!question) {
      // alert() returns at once; the box closes itself.
      g_signal_connect(box, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
      gtk_widget_show(box);
      return json(nullptr);
    }
    gint answer = run_until_answered(
        impl_->waiting_dialogs, [box] { gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_NONE); },
        [box] { return gtk_dialog_run(GTK_DIALOG(box)); });
    gtk_widget_destroy(box);
    // Only the Yes button counts as consent: closing the box, or a quit answering with
    // GTK_RESPONSE_NONE, gives false.
    return json(answer == GTK_RESPONSE_YES);
  }

  if (kind != "open" && kind != "save") return fail("plugin:dialog|" + std::string(kind) + " is not available");
  bool save = kind == "save";
  bool multiple = options.is_object() && options.value("multiple", false);
  bool directory = options.is_object() && options.value("directory", false);
  // Saving wins over `directory`, which matters for "open" alone.
  GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                            : GTK_FILE_CHOOSER_ACTION_OPEN;
  GPtr<GtkFileChooserNative> chooser(gtk_file_chooser_native_new(
      title.empty() ? (save ? "Save" : "Open") : title.c_str(), transient, action, nullptr, nullptr));
  auto* files = GTK_FILE_CHOOSER(chooser.get());
  gtk_file_chooser_set_select_multiple(files, multiple && !save);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
  if (options.is_object()) add_filters(files, options);
  if (auto path = options.is_object() ? options.value("defaultPath", std::string()) : std::string(); !path.empty()) {
    std::filesystem::path p(path);
    // For a save, "/home/u/shot.png" opens the folder "/home/u" with "shot.png" filled in, while a
    // bare "shot.png" sets only the name. For an open, the whole path is taken as the folder to
    // start in.
    if (save) {
      if (p.has_parent_path()) gtk_file_chooser_set_current_folder(files, p.parent_path().c_str());
      gtk_file_chooser_set_current_name(files, p.filename().c_str());
    } else {
      gtk_file_chooser_set_current_folder(files, p.c_str());
    }
  }
  auto* native = GTK_NATIVE_DIALOG(chooser.get());
  // Hiding the native dialog ends its loop with a response other than accept, so a quit comes out
  // below as null, like a cancel.
  gint response = run_until_answered(
      impl_->waiting_dialogs, [native] { gtk_native_dialog_hide(native); },
      [native] { return gtk_native_dialog_run(native); });
  if (response != GTK_RESPONSE_ACCEPT) return json(nullptr);
  // The caller owns both the list and its strings. Each path is copied into the JSON before its
  // string is freed, and the list's nodes go last.
  GSList* chosen = gtk_file_chooser_get_filenames(files);
  json paths = json::array();
  for (GSList* it = chosen; it; it = it->next) {
    paths.push_back(static_cast<const char*>(it->data));
    g_free(it->data);
  }
  g_slist_free(chosen);
  if (paths.empty()) return json(nullptr);
  // The shape follows the request, not the number chosen: with `multiple`, one file still comes
  // back as an array of one.
  return multiple && !save ? paths : paths[0];
}

}  // namespace vorn::shell::gtk
