#include "shell/ipc_table.hpp"

#include <algorithm>
#include <array>

namespace vorn::shell {

namespace {

constexpr Windows All = Windows::All;
constexpr Windows Main = Windows::MainOnly;

constexpr std::array<Member, 0> kNone{};
constexpr std::array kDb{Member{"db", "string"}};
constexpr std::array kQuery{Member{"db", "string"}, Member{"query", "string"}, Member{"values", "readonly SqlValue[]"}};
constexpr std::array kCloseDb{Member{"db", "string", true}};
constexpr std::array kMessage{Member{"message", "string"}};
constexpr std::array kOpenDialog{Member{"options", "OpenDialogOptions"}};
constexpr std::array kSaveDialog{Member{"options", "SaveDialogOptions"}};
constexpr std::array kUrl{Member{"url", "string"}};
constexpr std::array kPath{Member{"path", "string"}};
constexpr std::array kText{Member{"text", "string"}};
constexpr std::array kListen{Member{"event", "string"}, Member{"target", "unknown", true}, Member{"handler", "number"}};
constexpr std::array kUnlisten{Member{"event", "string"}, Member{"eventId", "number"}};
constexpr std::array kEmit{Member{"event", "string"}, Member{"payload", "unknown", true}};
constexpr std::array kEmitTo{Member{"target", "string | { label: string }"}, Member{"event", "string"},
                             Member{"payload", "unknown", true}};
// Window operations act on the calling window unless they name another.
constexpr std::array kWindow{Member{"label", "string", true}};
constexpr std::array kPosition{Member{"label", "string", true}, Member{"position", "{ x: number; y: number }"}};
constexpr std::array kSize{Member{"label", "string", true}, Member{"size", "{ width: number; height: number }"}};
constexpr std::array kDownload{Member{"onEvent", "Channel<DownloadEvent>"}, Member{"rid", "number"}};
constexpr std::array kInstall{Member{"updateRid", "number"}, Member{"bytesRid", "number"}};

// The operations granted to the pages, by service. Operations the pages never call are left out.
constexpr ServiceOperation kOperations[] = {
    {"plugin:app|bundle_type", All, kNone, "null"},
    {"plugin:app|identifier", All, kNone, "string"},
    {"plugin:app|name", All, kNone, "string"},
    {"plugin:app|register_listener", All, kNone, "null"},
    {"plugin:app|remove_listener", All, kNone, "null"},
    {"plugin:app|shell_version", All, kNone, "string"},
    {"plugin:app|supports_multiple_windows", All, kNone, "boolean"},
    {"plugin:app|version", All, kNone, "string"},
    {"plugin:clipboard-manager|read_image", All, kNone, "never"},
    {"plugin:clipboard-manager|read_text", All, kNone, "string"},
    {"plugin:clipboard-manager|write_text", All, kText, "null"},
    {"plugin:dialog|message", All, kMessage, "null"},
    {"plugin:dialog|open", All, kOpenDialog, "string | string[] | null"},
    {"plugin:dialog|save", All, kSaveDialog, "string | null"},
    {"plugin:event|emit", All, kEmit, "null"},
    {"plugin:event|emit_to", All, kEmitTo, "null"},
    {"plugin:event|listen", All, kListen, "number"},
    {"plugin:event|unlisten", All, kUnlisten, "null"},
    {"plugin:opener|open_path", All, kPath, "null"},
    {"plugin:opener|open_url", All, kUrl, "null"},
    {"plugin:opener|reveal_item_in_dir", All, kPath, "null"},
    {"plugin:process|restart", Main, kNone, "null"},
    {"plugin:sql|close", All, kCloseDb, "boolean"},
    {"plugin:sql|execute", All, kQuery, "[number, number]"},
    {"plugin:sql|load", All, kDb, "string"},
    {"plugin:sql|select", All, kQuery, "SqlRow[]"},
    {"plugin:sql|set_aside", Main, kDb, "string"},
    {"plugin:updater|check", Main, kNone, "UpdateHandle | null"},
    {"plugin:updater|download", Main, kDownload, "number"},
    {"plugin:updater|install", Main, kInstall, "null"},
    {"plugin:window|close", All, kWindow, "null"},
    {"plugin:window|hide", All, kWindow, "null"},
    {"plugin:window|is_visible", All, kWindow, "boolean"},
    {"plugin:window|minimize", All, kWindow, "null"},
    {"plugin:window|outer_position", All, kWindow, "{ x: number; y: number }"},
    {"plugin:window|outer_size", All, kWindow, "{ width: number; height: number }"},
    {"plugin:window|set_focus", All, kWindow, "null"},
    {"plugin:window|set_position", All, kPosition, "null"},
    {"plugin:window|set_size", All, kSize, "null"},
    {"plugin:window|show", All, kWindow, "null"},
    {"plugin:window|start_dragging", All, kWindow, "null"},
    {"plugin:window|title", All, kWindow, "string"},
    {"plugin:window|unminimize", All, kWindow, "null"},
};

// Global hotkeys are registered natively: the shell knows the service and grants none of it.
constexpr std::array<std::string_view, 1> kRefusedServices = {"global-shortcut"};

constexpr std::string_view kDragPayload = "{ paths: string[]; position: { x: number; y: number } }";

using enum Event;
constexpr Sender Native = Sender::Native;

constexpr EventSpec kEvents[] = {
    {SettingsChanged, Native, "settingsChanged", "settings://changed", "SettingsDocument"},
    {LensOpen, Native, "lensOpen", "lens://open", "LensSession"},
    {LensOpened, Native, "lensOpened", "lens://opened", "{ id: string }"},
    {LensImage, Native, "lensImage", "lens://image", "{ id: string; path: string }"},
    {LensOcr, Native, "lensOcr", "lens://ocr",
     "{ id?: string; ocr?: OcrResult | null; error?: string | null; [member: string]: unknown }"},
    {LensRequestClose, Native, "lensRequestClose", "lens://request-close", "null"},
    {EncounterShow, Native, "encounterShow", "encounter://show", "EncounterPayload"},
    {EncounterHit, Native, "encounterHit", "encounter://hit", "{ itemId: string }"},
    {PopupToast, Native, "popupToast", "popup://toast", "PopupToastPayload"},
    {WatchStatus, Native, "watchStatus", "watch://status", "WatchStatus"},
    {Navigate, Native, "navigate", "app://navigate", "string"},
    {Error, Native, "error", "app://error", "string"},
    {HotkeyError, Native, "hotkeyError", "app://hotkey-error", "{ action: string; combo: string; error: string }"},
    {DbChanged, Sender::AnyPage, "dbChanged", "db://changed", "DbChangedPayload"},
    {AccountChanged, Native, "accountChanged", "account://changed", "AccountStatus"},
    {Attention, Sender::PageBesideMain, "attention", "account://attention", "CodedError & { asked?: boolean }"},
    {DragEnter, Native, "dragEnter", "vorn://drag-enter", kDragPayload},
    {DragOver, Native, "dragOver", "vorn://drag-over", kDragPayload},
    {DragDrop, Native, "dragDrop", "vorn://drag-drop", kDragPayload},
    {DragLeave, Native, "dragLeave", "vorn://drag-leave", "null"},
};

// event_name indexes the table by the enumerator.
static_assert(
    [] {
      for (std::size_t i = 0; i < std::size(kEvents); ++i)
        if (kEvents[i].id != static_cast<Event>(i)) return false;
      return std::size(kEvents) == static_cast<std::size_t>(DragLeave) + 1;
    }(),
    "the event table lists every Event once, in the enum's order");

// Main first: the windows beside it follow.
constexpr std::array<std::string_view, 3> kWindowLabels = {"main", "overlay", "popup"};

std::string_view service_name(std::string_view key) {
  auto rest = key.substr(key.find(':') + 1);
  return rest.substr(0, rest.find('|'));
}

}  // namespace

bool window_may_call(Windows windows, std::string_view window) {
  if (std::find(kWindowLabels.begin(), kWindowLabels.end(), window) == kWindowLabels.end()) return false;
  return windows == Windows::All || window == "main";
}

std::span<const std::string_view> sending_windows(Sender sender) {
  std::span<const std::string_view> all = kWindowLabels;
  switch (sender) {
    case Sender::AnyPage:
      return all;
    case Sender::PageBesideMain:
      return all.subspan(1);
    case Sender::Native:
      break;
  }
  return {};
}

std::span<const ServiceOperation> service_table() { return kOperations; }
std::span<const EventSpec> event_table() { return kEvents; }
std::string_view event_name(Event event) { return kEvents[static_cast<std::size_t>(event)].name; }

const EventSpec* find_event(std::string_view name) {
  for (const auto& event : kEvents)
    if (event.name == name) return &event;
  return nullptr;
}

Status page_may_send(std::string_view window, std::string_view name) {
  const EventSpec* event = find_event(name);
  if (!event) return fail("Event " + std::string(name) + " is not one the pages may send");
  auto windows = sending_windows(event->sender);
  if (std::find(windows.begin(), windows.end(), window) == windows.end())
    return fail("Event " + std::string(name) + " not allowed from the " + std::string(window) + " window");
  return ok();
}

const ServiceOperation* find_service_operation(std::string_view key) {
  for (const auto& op : kOperations)
    if (op.key == key) return &op;
  return nullptr;
}

bool is_known_service(std::string_view service) {
  if (std::find(kRefusedServices.begin(), kRefusedServices.end(), service) != kRefusedServices.end()) return true;
  return std::any_of(std::begin(kOperations), std::end(kOperations),
                     [&](const ServiceOperation& op) { return service_name(op.key) == service; });
}

}  // namespace vorn::shell
