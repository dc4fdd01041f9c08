// The shell's own services (app, clipboard, dialog, event, opener, window): one declaration per
// operation, its handler beside it.
#include <algorithm>
#include <array>

#include "core/files.hpp"
#include "shell/acl.hpp"
#include "shell/app_context.hpp"
#include "shell/shell.hpp"

namespace vorn::shell {

namespace {

// Takes a non-empty name of letters, digits and the four marks listed. The cast is needed because
// isalnum is undefined for a negative char, which a byte of UTF-8 text can be.
bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '/' || c == ':' || c == '_')) return false;
  return true;
}

bool is_object(const json& value) { return value.is_object(); }

// A target window: its label, or an object naming it.
bool is_target(const json& value) {
  return value.is_string() || (value.is_object() && value.contains("label") && value["label"].is_string());
}

// A position or size argument, in physical or logical pixels alike.
json extent_arg(const json& args, const char* name) {
  // The unit wrapper is peeled off without any scaling: an object holding Physical with width 800,
  // one holding Logical with width 800 and a bare width 800 all give the same result. A missing
  // argument gives an empty object.
  auto value = args.value(name, json::object());
  if (value.contains("Physical")) value = value["Physical"];
  if (value.contains("Logical")) value = value["Logical"];
  return value;
}

constexpr Windows All = Windows::All;

constexpr std::array<Member, 0> kNone{};
constexpr std::array kMessage{text_member("message")};
constexpr std::array kOpenDialog{Member{"options", "OpenDialogOptions", true}};
constexpr std::array kSaveDialog{Member{"options", "SaveDialogOptions", true}};
constexpr std::array kUrl{text_member("url")};
constexpr std::array kPath{text_member("path")};
constexpr std::array kText{text_member("text")};
// The shell does not interpret handler: listen stores it as sent, and deliver writes it back into
// each event message for that listener.
constexpr std::array kListen{text_member("event"), Member{"target", "unknown", true}, Member{"handler", "number"}};
// The check lets unlisten read eventId as an unsigned 64-bit number; -1 or 1.5 is refused while
// the arguments are decoded.
constexpr std::array kUnlisten{text_member("event"), Member{"eventId", "number", false, is_unsigned}};
constexpr std::array kEmit{text_member("event"), Member{"payload", "unknown", true}};
constexpr std::array kEmitTo{Member{"target", "string | { label: string }", false, is_target}, text_member("event"),
                             Member{"payload", "unknown", true}};
// Window operations act on the calling window unless they name another.
constexpr std::array kWindow{Member{"label", "string", true, is_text}};
constexpr std::array kPosition{Member{"label", "string", true, is_text},
                               Member{"position", "{ x: number; y: number }", false, is_object}};
constexpr std::array kSize{Member{"label", "string", true, is_text},
                           Member{"size", "{ width: number; height: number }", false, is_object}};

}  // namespace

// The handlers of the shell's own operations; as a nested struct it may use Shell's private
// members. A handler gets arguments that decode_service_args has already checked. Most return a
// value or a failure, which at_once turns into the reply, while dialog answers for itself.
struct Shell::Own {
  // The cast is unchecked. It holds because the Shell constructor registers this table with the
  // Shell itself as the server.
  static Shell& shell(const ServiceCall& call) { return call.server_as<Shell>(); }

  // An operation that answers at once with F's value.
  template <auto F>
  static void at_once(ServiceCall& call) {
    // F is a template argument, so each operation gets a plain function of its own, which fits the
    // function pointer ServiceHandler with no captured state.
    call.answer(F(call));
  }

  // Every event operation names a valid event.
  static Result<std::string> event_of(const ServiceCall& call) {
    const std::string& event = call.text("event");
    if (!valid_event_name(event))
      return fail("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
    return event;
  }

  // A page sends only what the table lets its window send: the program's own events would otherwise be a
  // page's to forge (a Lens result, a navigation).
  static Result<json> send(ServiceCall& call, std::optional<std::string> target) {
    // The name's form is checked first, then whether the calling window may send it. That window
    // is the one in the request, which receive_ipc takes from the window definitions, not an
    // argument of the call.
    auto event = VORN_TRY(event_of(call));
    VORN_CHECK(page_may_send(call.request.window, event));
    // A null payload was left out by the decoding, so missing and null both go out as null. The
    // count deliver returns is not used: the page gets a success even when nobody listens.
    shell(call).deliver(target, event, jsonx::dump(call.args.value("payload", json(nullptr))));
    return json(nullptr);
  }

  static Result<json> listen(ServiceCall& call) {
    auto event = VORN_TRY(event_of(call));
    Shell& self = shell(call);
    std::lock_guard guard(self.lock_);
    // The check and the push share one lock. page_closed removes a page's listeners under the same
    // lock, so a listener cannot slip in for a page that has just gone and stay behind.
    if (!self.pages_.contains(call.request.page)) return fail("the page has no event connection");
    auto id = self.next_listener_++;
    self.listeners_.push_back({id, call.request.page, event, call.args["handler"]});
    return json(id);
  }

  static Result<json> unlisten(ServiceCall& call) {
    VORN_CHECK(event_of(call));
    auto id = call.args["eventId"].get<std::uint64_t>();
    Shell& self = shell(call);
    std::lock_guard guard(self.lock_);
    // The page must match as well as the id, so one page cannot remove another's listener. An id
    // that matches nothing removes nothing and still succeeds.
    std::erase_if(self.listeners_, [&](const Listener& l) { return l.id == id && l.page == call.request.page; });
    return json(nullptr);
  }

  // Every window operation acts on the calling window, or on the one `label` names.
  static Result<std::string> window_of(ServiceCall& call) {
    std::string label = call.args.value("label", call.request.window);
    // realize creates a window that is still pending, but also returns ok for a label it does not
    // know, so has_window is what catches an unknown name.
    if (!shell(call).realize(label) || !shell(call).backend_.has_window(label)) return fail("window not found");
    return label;
  }

  static Result<json> change(ServiceCall& call, WindowOp op) {
    auto label = VORN_TRY(window_of(call));
    // Showing and hiding are remembered (shown_or_hidden).
    if (op == WindowOp::Show || op == WindowOp::Hide) shell(call).note_shown_or_hidden(label);
    // The backend call is an argument, so it has run by the time settled notes the visibility.
    return shell(call).settled(label, shell(call).backend_.window_op(label, op));
  }

  // The flag picks the argument to read; it is fixed at compile time by place, true for
  // set_position and false for set_size.
  static Result<json> set_bounds(ServiceCall& call, bool position) {
    auto label = VORN_TRY(window_of(call));
    auto def = find_window_definition(label);
    int width = def ? def->width : 0, height = def ? def->height : 0;
    Bounds b{0, 0, width, height};
    if (position) {
      auto value = extent_arg(call.args, "position");
      b.x = value.value("x", 0);
      b.y = value.value("y", 0);
    } else {
      auto value = extent_arg(call.args, "size");
      b.width = value.value("width", width);
      b.height = value.value("height", height);
    }
    return shell(call).settled(label, shell(call).backend_.set_bounds(label, b));
  }

  // What the opener opened is kept, for tests to see.
  static Result<json> open(Shell& self, const std::string& url) {
    // A url the backend refuses returns here and is not recorded. The backend is called before
    // lock_ is taken.
    VORN_CHECK(self.backend_.open_external(url));
    std::lock_guard guard(self.lock_);
    self.opened_.push_back(url);
    return json(nullptr);
  }

  static Result<json> open_path(ServiceCall& call) {
    const std::string& path = call.text("path");
    std::filesystem::path folder;
    {
      // The folder is copied so that the disk lookups below run without the lock.
      std::lock_guard guard(shell(call).lock_);
      folder = shell(call).openable_folder_;
    }
    // Compared where both really are: "..", extra slashes and symbolic links resolved.
    std::error_code ec, folder_ec;
    auto wanted = std::filesystem::canonical(path, ec);
    // An unset folder stays empty and is refused below. canonical fails for a path that does not
    // exist, so a missing item is refused too.
    auto allowed = folder.empty() ? folder : std::filesystem::canonical(folder, folder_ec);
    // Only the folder itself passes, not what it holds: with /data/out set, /data/out/../out opens
    // and /data/out/a.txt does not.
    if (ec || folder_ec || allowed.empty() || wanted != allowed) return fail("Not allowed to open path " + path);
    return open(shell(call), "file://" + wanted.string());
  }

  static void dialog(ServiceCall& call) {
    // The inner lambda gives VORN_TRY something to return from, so a backend failure becomes the
    // answer instead of leaving the call without one.
    call.answer([&]() -> Result<json> {
      // confirm and message declare no options member, so for them the whole argument object, with
      // its message, serves as the options. For open and save without options it is an empty
      // object.
      json options = call.args.value("options", call.args);
      auto answer = VORN_TRY(shell(call).backend_.dialog(call.operation, call.request.window, options));
      // The grant is tied to the calling window and the chosen path, and take_save_grant uses it
      // up. An answer that is not text grants nothing.
      if (call.operation == "save" && answer.is_string())
        shell(call).grant_save_path(call.request.window, answer.get<std::string>());
      return answer;
    }());
  }

  static Result<json> read_text(ServiceCall& call) { return json(VORN_TRY(shell(call).backend_.clipboard_read())); }

  static Result<json> write_text(ServiceCall& call) {
    VORN_CHECK(shell(call).backend_.clipboard_write(call.text("text")));
    return json(nullptr);
  }

  static Result<json> emit(ServiceCall& call) { return send(call, std::nullopt); }

  static Result<json> emit_to(ServiceCall& call) {
    const json& target = call.args["target"];
    // is_target has already let through only a string or an object with a string label, so both
    // reads find the type they ask for.
    return send(call, target.is_object() ? target["label"].get<std::string>() : target.get<std::string>());
  }

  static Result<json> open_url(ServiceCall& call) {
    const std::string& url = call.text("url");
    if (!opener_allows_url(url)) return fail("Not allowed to open url " + url);
    return open(shell(call), url);
  }

  static Result<json> reveal(ServiceCall& call) {
    // folder_to_reveal returns the folder that holds the item, so that folder is opened and not
    // the item itself.
    auto folder = VORN_TRY(shell(call).folder_to_reveal(call.text("path")));
    return open(shell(call), "file://" + folder.string());
  }

  static Result<json> is_visible(ServiceCall& call) {
    auto label = VORN_TRY(window_of(call));
    return json(VORN_TRY(shell(call).backend_.is_visible(label)));
  }

  static Result<json> outer_position(ServiceCall& call) {
    auto b = VORN_TRY(shell(call).backend_.bounds(VORN_TRY(window_of(call))));
    return json{{"x", b.x}, {"y", b.y}};
  }

  static Result<json> outer_size(ServiceCall& call) {
    auto b = VORN_TRY(shell(call).backend_.bounds(VORN_TRY(window_of(call))));
    return json{{"width", b.width}, {"height", b.height}};
  }

  static Result<json> set_focus(ServiceCall& call) {
    auto label = VORN_TRY(window_of(call));
    // focus also reports success when it leaves the keyboard with a window above, so a null reply
    // does not prove that the window now has the focus.
    return shell(call).settled(label, shell(call).focus(label));
  }

  static Result<json> title(ServiceCall& call) {
    // The title is the one in the window's definition, not one read from the live window; without
    // a definition it is empty.
    auto def = find_window_definition(VORN_TRY(window_of(call)));
    return json(def ? std::string(def->title) : std::string());
  }

  template <WindowOp Op>
  static Result<json> window_op(ServiceCall& call) {
    return change(call, Op);
  }

  template <bool Position>
  static Result<json> place(ServiceCall& call) {
    return set_bounds(call, Position);
  }

  static Result<json> ok_json(json value) { return value; }

  static std::span<const ServiceOperation> operations() {
    // The table is static because services_ keeps pointers to its entries. Keys must be unique, as
    // add_service lets a later entry replace an earlier one with the same key.
    static const ServiceOperation table[] = {
        // bundle_type and the listener registrations have nothing to say here
        {"plugin:app|bundle_type", All, kNone, "null", at_once<[](ServiceCall&) { return ok_json(nullptr); }>},
        {"plugin:app|identifier", All, kNone, "string",
         at_once<[](ServiceCall&) { return ok_json("gg.vorn.desktop"); }>},
        {"plugin:app|name", All, kNone, "string", at_once<[](ServiceCall&) { return ok_json("Talvenix"); }>},
        {"plugin:app|register_listener", All, kNone, "null", at_once<[](ServiceCall&) { return ok_json(nullptr); }>},
        {"plugin:app|remove_listener", All, kNone, "null", at_once<[](ServiceCall&) { return ok_json(nullptr); }>},
        {"plugin:app|shell_version", All, kNone, "string", at_once<[](ServiceCall&) { return ok_json(VORN_VERSION); }>},
        {"plugin:app|supports_multiple_windows", All, kNone, "boolean",
         at_once<[](ServiceCall&) { return ok_json(true); }>},
        {"plugin:app|version", All, kNone, "string", at_once<[](ServiceCall&) { return ok_json(VORN_VERSION); }>},
        {"plugin:clipboard-manager|read_image", All, kNone, "never",
         at_once<[](ServiceCall&) -> Result<json> { return fail("the clipboard holds no image"); }>},
        {"plugin:clipboard-manager|read_text", All, kNone, "string", at_once<read_text>},
        {"plugin:clipboard-manager|write_text", All, kText, "null", at_once<write_text>},
        {"plugin:dialog|confirm", All, kMessage, "boolean", dialog, "confirm"},
        {"plugin:dialog|message", All, kMessage, "null", dialog, "alert"},
        {"plugin:dialog|open", All, kOpenDialog, "string | string[] | null", dialog},
        {"plugin:dialog|save", All, kSaveDialog, "string | null", dialog},
        {"plugin:event|emit", All, kEmit, "null", at_once<emit>, "emit"},
        {"plugin:event|emit_to", All, kEmitTo, "null", at_once<emit_to>, "emit_to"},
        {"plugin:event|listen", All, kListen, "number", at_once<listen>, "listen"},
        {"plugin:event|unlisten", All, kUnlisten, "null", at_once<unlisten>, "unlisten"},
        {"plugin:opener|open_path", All, kPath, "null", at_once<open_path>},
        {"plugin:opener|open_url", All, kUrl, "null", at_once<open_url>, "open_url"},
        {"plugin:opener|reveal_item_in_dir", All, kPath, "null", at_once<reveal>},
        // windows outlive their pages: closing one hides it
        {"plugin:window|close", All, kWindow, "null", at_once<window_op<WindowOp::Hide>>},
        {"plugin:window|hide", All, kWindow, "null", at_once<window_op<WindowOp::Hide>>},
        {"plugin:window|is_visible", All, kWindow, "boolean", at_once<is_visible>},
        {"plugin:window|minimize", All, kWindow, "null", at_once<window_op<WindowOp::Minimize>>},
        {"plugin:window|outer_position", All, kWindow, "{ x: number; y: number }", at_once<outer_position>},
        {"plugin:window|outer_size", All, kWindow, "{ width: number; height: number }", at_once<outer_size>},
        {"plugin:window|set_focus", All, kWindow, "null", at_once<set_focus>},
        {"plugin:window|set_position", All, kPosition, "null", at_once<place<true>>},
        {"plugin:window|set_size", All, kSize, "null", at_once<place<false>>},
        {"plugin:window|show", All, kWindow, "null", at_once<window_op<WindowOp::Show>>},
        {"plugin:window|start_dragging", All, kWindow, "null", at_once<window_op<WindowOp::StartDrag>>},
        {"plugin:window|title", All, kWindow, "string", at_once<title>},
        {"plugin:window|unminimize", All, kWindow, "null", at_once<window_op<WindowOp::Unminimize>>},
    };
    return table;
  }
};

std::span<const ServiceOperation> own_operations() { return Shell::Own::operations(); }

// The visibility is noted before the error is looked at, so visible_hint is brought up to date
// even when the operation failed.
Result<json> Shell::settled(std::string_view label, Status changed) {
  note_visibility(label);
  if (!changed) return std::unexpected(changed.error());
  return json(nullptr);
}

void Shell::set_reveal_folders(std::vector<std::filesystem::path> folders) {
  std::lock_guard guard(lock_);
  reveal_folders_ = std::move(folders);
}

void Shell::set_openable_folder(std::filesystem::path folder) {
  std::lock_guard guard(lock_);
  openable_folder_ = std::move(folder);
}

Result<std::filesystem::path> Shell::folder_to_reveal(const std::string& path) const {
  namespace fs = std::filesystem;
  std::error_code ec;
  // An item that is not there has nothing to reveal.
  const fs::path item = fs::canonical(path, ec);
  if (ec) return fail("Cannot reveal " + path + ": " + files::os_error_text(ec.value()));
  std::vector<fs::path> folders;
  {
    std::lock_guard guard(lock_);
    folders = reveal_folders_;
  }
  // The item is canonical by now, so a symbolic link placed in a listed folder is judged by where
  // it leads.
  for (const auto& folder : folders)
    if (files::inside(item, folder)) return item.parent_path();
  return fail("Not allowed to reveal " + path + ": only items in the program's data, cache and config folders");
}

}  // namespace vorn::shell
