/*
 * Answers which events exist, which windows may send or call what, and whether a service call's
 * arguments fit their declaration. The window rules rest on window_labels, whose first entry is
 * the main window; the event rules rest on kEvents, which is indexed by enumerator and searched by
 * wire name. page_may_send joins the two. decode_service_args turns a request's payload into the
 * arguments a handler sees, and ServiceCall::answer turns the handler's value or failure into the
 * reply.
 */
#include "shell/ipc_table.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "shell/app_context.hpp"

namespace vorn::shell {

namespace {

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
    {HotkeyError, Native, "hotkeyError", "app://hotkey-error", "HotkeyFailure"},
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
      // The loop checks the order and this line the count: DragLeave is 19, so the table needs 20
      // entries. It relies on DragLeave being the last enumerator; an event added after it must
      // take its place here.
      return std::size(kEvents) == static_cast<std::size_t>(DragLeave) + 1;
    }(),
    "the event table lists every Event once, in the enum's order");

}  // namespace

std::span<const std::string_view> window_labels() {
  // Built on the first call and then kept, so the window definitions must be in place by then. The
  // views point at the definitions' label text, which must outlive them.
  static const auto labels = [] {
    std::vector<std::string_view> out;
    for (const auto& window : app_context().windows) out.push_back(window.label);
    return out;
  }();
  return labels;
}

bool window_may_call(Windows windows, std::string_view window) {
  auto labels = window_labels();
  // A label without a window definition is refused even for Windows::All. A match also proves that
  // the list is not empty, which front() below needs.
  if (std::find(labels.begin(), labels.end(), window) == labels.end()) return false;
  return windows == Windows::All || window == labels.front();
}

std::span<const std::string_view> sending_windows(Sender sender) {
  std::span<const std::string_view> all = window_labels();
  switch (sender) {
    case Sender::AnyPage:
      return all;
    case Sender::PageBesideMain:
      // Main comes first, so dropping one entry leaves the windows beside it. The list must hold
      // at least one label for this.
      return all.subspan(1);
    case Sender::Native:
      break;
  }
  return {};
}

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

std::string_view service_name(std::string_view key) {
  // Without a colon find gives npos, and npos + 1 wraps to 0, so the whole key is kept. In
  // plugin:sql|load the colon is at 6, rest becomes sql|load, and the cut at 3 gives sql.
  auto rest = key.substr(key.find(':') + 1);
  return rest.substr(0, rest.find('|'));
}

bool is_refused_service(std::string_view service) {
  return std::find(kRefusedServices.begin(), kRefusedServices.end(), service) != kRefusedServices.end();
}

bool is_text(const json& value) { return value.is_string(); }
bool is_unsigned(const json& value) { return value.is_number_unsigned(); }
bool is_array(const json& value) { return value.is_array(); }

Result<json> decode_service_args(const ServiceOperation& op, const IpcRequest& request) {
  static const json empty = json::object();
  const json* payload = std::get_if<json>(&request.payload);
  // A binary body, or JSON that is not an object, counts as no arguments: an operation whose
  // members are all optional still goes through, and a required member is reported as missing.
  const json& given = payload && payload->is_object() ? *payload : empty;
  json args = json::object();
  for (const Member& member : op.args) {
    auto refuse = [&] {
      return fail(member.refusal.empty() ? "missing or invalid `" + std::string(member.name) + "`"
                                         : std::string(member.refusal));
    };
    auto it = given.find(member.name);
    if (it == given.end() || it->is_null()) {
      if (!member.optional) return refuse();
      continue;
    }
    if (member.fits && !member.fits(*it)) return refuse();
    // Members the page sent beyond the declared ones are dropped, so a handler sees declared names
    // only.
    args[std::string(member.name)] = *it;
  }
  return args;
}

void ServiceCall::answer(Result<json> result) const {
  if (!result) return resolve(std::unexpected(std::move(result).error()));
  resolve(jsonx::dump(*result));
}

}  // namespace vorn::shell
