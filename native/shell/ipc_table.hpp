#pragma once
// The shell's half of the IPC contract: every service operation a page may call, with the windows
// that may call it and its arguments and reply as the pages write them, and every event with its
// payload. The grants, the shell's service routing and the pages' service and event maps
// (web/src/bridge/commands.generated.ts) all follow from these tables; the program's own commands
// sit in the command table beside their bodies.
#include <span>
#include <string_view>

#include "core/result.hpp"

namespace vorn::shell {

enum class Windows { All, MainOnly };

// Whether a window of that label may call an entry declared for `windows`.
bool window_may_call(Windows windows, std::string_view window);

// One member of a request's JSON arguments.
struct Member {
  std::string_view name;
  std::string_view page_type;  // as the pages write it ("string", "Channel<DownloadEvent>")
  bool optional = false;
};

struct ServiceOperation {
  std::string_view key;  // "plugin:SERVICE|OPERATION", as the pages send it
  Windows windows;
  std::span<const Member> args;
  std::string_view reply;
};

// Every event, in the order of the event table; native code names events only through these, so it
// cannot send one the pages do not know. Each is the pages' key with its first letter raised.
enum class Event {
  SettingsChanged,
  LensOpen,
  LensOpened,
  LensImage,
  LensOcr,
  LensRequestClose,
  EncounterShow,
  EncounterHit,
  PopupToast,
  WatchStatus,
  Navigate,
  Error,
  HotkeyError,
  DbChanged,
  AccountChanged,
  Attention,
  DragEnter,
  DragOver,
  DragDrop,
  DragLeave,
};

// Who sends an event: the program, or the pages to one another through the event service (from any
// window, or from the windows beside the main one, which they address).
enum class Sender { Native, AnyPage, PageBesideMain };

// The windows whose pages may send an event of that sender: none for the program's own.
std::span<const std::string_view> sending_windows(Sender sender);

struct EventSpec {
  Event id;
  Sender sender;
  std::string_view key;      // the pages' name for it ("settingsChanged")
  std::string_view name;     // on the wire ("settings://changed")
  std::string_view payload;  // as the pages write it
};

// Whether a page of `window` may send the event named `name` (on the wire): only one the table lets
// that window send. The error says why not.
Status page_may_send(std::string_view window, std::string_view name);

// The event named `name` on the wire; nullptr when none is declared.
const EventSpec* find_event(std::string_view name);

std::span<const ServiceOperation> service_table();
std::span<const EventSpec> event_table();
std::string_view event_name(Event event);  // on the wire

// nullptr when the key is not declared.
const ServiceOperation* find_service_operation(std::string_view key);

// Services the shell has: those with a declared operation, and those it knows and grants nothing of.
bool is_known_service(std::string_view service);

}  // namespace vorn::shell
