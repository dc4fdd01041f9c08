#pragma once
// The shell's half of the IPC contract: what a service operation's declaration holds (its name, the
// windows that may call it, its checked arguments, its reply as the pages write it and its handler),
// and every event with its payload. Each service declares its operations in one table beside their
// handlers (the shell's own in services.cpp, the SQL service, the updater); the grants, the routing,
// the bridge script's calls and the pages' service and event maps (web/src/bridge/commands.generated.ts)
// all follow from those tables. The program's own commands sit in the command table beside their bodies.
#include <memory>
#include <span>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"
#include "shell/ipc.hpp"

namespace vorn::shell {

enum class Windows { All, MainOnly };

// Every window's label, from the window definitions; main first, the windows beside it follow.
std::span<const std::string_view> window_labels();

// Whether a window of that label may call an entry declared for `windows`.
bool window_may_call(Windows windows, std::string_view window);

// One member of a request's JSON arguments.
struct Member {
  std::string_view name;
  std::string_view page_type;  // as the pages write it ("string", "Channel<DownloadEvent>")
  bool optional = false;       // missing and null both count as absent
  // Whether a present, non-null value fits; nullptr takes any value.
  bool (*fits)(const json& value) = nullptr;
  // The refusal when it does not fit or, required, is missing; "missing or invalid `NAME`" when empty.
  std::string_view refusal = {};
};

// Checks shared by the service tables.
bool is_text(const json& value);
bool is_unsigned(const json& value);
bool is_array(const json& value);

// A required text member.
constexpr Member text_member(std::string_view name) { return {name, "string", false, is_text}; }

// One call of a service operation, its arguments checked against the declaration.
struct ServiceCall {
  IpcRequest& request;
  std::string_view operation;  // "load" of "plugin:sql|load"
  json args;                   // the declared members present, absent optionals left out
  Resolver resolve;
  // The object the service registered its table with: the Shell for its own, the SqlService, the Updater.
  void* server = nullptr;

  template <class T>
  T& server_as() const {
    return *static_cast<T*>(server);
  }
  const std::string& text(std::string_view name) const { return args.at(name).get_ref<const std::string&>(); }
  // Answers at once: the value's JSON text, or the failure.
  void answer(Result<json> result) const;
};

// Serves a call: answers through `call.resolve`, at once or later from another thread.
using ServiceHandler = void (*)(ServiceCall& call);

struct ServiceOperation {
  std::string_view key;  // "plugin:SERVICE|OPERATION", as the pages send it
  Windows windows;
  std::span<const Member> args;
  std::string_view reply;
  ServiceHandler handler;
  std::string_view bridge = {};  // the name the bridge script calls it by, when the script calls it
};

// Decodes a request's arguments as `op` declares them, or answers the declared refusal.
Result<json> decode_service_args(const ServiceOperation& op, const IpcRequest& request);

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

std::span<const EventSpec> event_table();
std::string_view event_name(Event event);  // on the wire

// The shell's own service operations (app, clipboard, dialog, event, opener, window).
std::span<const ServiceOperation> own_operations();

// The service name of a key ("sql" of "plugin:sql|load").
std::string_view service_name(std::string_view key);

// Services the shell knows and grants nothing of.
bool is_refused_service(std::string_view service);

}  // namespace vorn::shell
