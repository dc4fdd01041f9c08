/*
 * Declares the commands as constant data: what each is called, how it runs, which arguments it
 * takes, what it replies and which function carries it out. Small helpers build the argument
 * specs, the specs are gathered into named arrays, and the rows of the table refer to those arrays
 * and to functions of the feature modules. command_table hands out a view of the whole. No command
 * runs here and nothing changes at run time, so the table can be read from several threads without
 * a lock.
 */
#include <array>

#include "account/account_commands.hpp"
#include "ai/ai_commands.hpp"
#include "ai/routes.hpp"
#include "anki/anki_commands.hpp"
#include "commands/command.hpp"
#include "commands/shell_commands.hpp"
#include "lens/lens_commands.hpp"
#include "settings/hotkey_failures.hpp"
#include "settings/settings_commands.hpp"
#include "speech/speech_commands.hpp"
#include "voice/voice_commands.hpp"
#include "watch/watch_commands.hpp"

namespace vorn::commands {

namespace {

// Each argument with its check and its type on the pages' side; optional ones may be missing or null.
constexpr ArgSpec text(std::string_view name) { return {name, check_text, "string"}; }
// Optional only loosens presence: the spec names the same check as the required form.
constexpr ArgSpec opt_text(std::string_view name) { return {name, check_text, "string", true}; }
constexpr ArgSpec boolean(std::string_view name) { return {name, check_bool, "boolean"}; }
constexpr ArgSpec opt_boolean(std::string_view name) { return {name, check_bool, "boolean", true}; }
constexpr ArgSpec opt_number(std::string_view name) { return {name, check_number, "number", true}; }
// With no check function the spec makes no demand on the value's shape, so the command's body has
// to examine it.
constexpr ArgSpec value(std::string_view name) { return {name, nullptr, "unknown"}; }
constexpr ArgSpec opt_value(std::string_view name) { return {name, nullptr, "unknown", true}; }
constexpr ArgSpec text_list(std::string_view name) { return {name, check_text_list, "string[]"}; }
// A header that a raw-body command reads.
constexpr ArgSpec header(std::string_view name) { return {name, nullptr, "string", true}; }

// Spelled out with its type and size, as std::array cannot deduce them from an empty list.
constexpr std::array<ArgSpec, 0> kNone{};
// These arrays live as long as the program, which the table relies on: a CommandSpec holds only a
// span over its arguments, and a span over a temporary would dangle.
constexpr std::array kPatch{value("patch")};
constexpr std::array kRoute{opt_text("route")};
constexpr std::array kKind{text("kind")};
// Takes a list of strings under "paths"; kPath further down takes one string under "path". The two
// are easily confused.
constexpr std::array kPaths{text_list("paths")};
constexpr std::array kSaveText{text("path"), text("contents")};
// The type on the pages' side is plain text to the compiler, so the check function and this text
// have to be changed together.
constexpr std::array kTerms{ArgSpec{"terms", watch::check_watch_terms, "WatchTerm[]"}};
constexpr std::array kEnabled{boolean("enabled")};
constexpr std::array kItemIdOptional{opt_text("itemId")};
constexpr std::array kReactivate{boolean("reactivate")};
constexpr std::array kPreview{text("itemId"), text("form")};
constexpr std::array kLang{text("lang")};
// check_u64 instead of opt_number, which would let -1 and 1.5 through.
constexpr std::array kDelay{ArgSpec{"delayMs", check_u64, "number", true}};
constexpr std::array kImagePath{text("path"), opt_text("lang")};
// The payload of such a command is the picture's bytes, so the language travels as a header.
constexpr std::array kImageBytes{header("x-lang")};
constexpr std::array kRerun{text("id"), opt_text("imagePath"), text("lang")};
// check_rect asks for exactly four numbers and nothing more: [0, 0, -5, 0] passes, so the range is
// left to the command.
constexpr std::array kCrop{text("id"), opt_text("imagePath"), ArgSpec{"rect", check_rect, "Box"}, opt_number("pad")};
constexpr std::array kEmail{text("email")};
constexpr std::array kVerify{text("email"), text("code"), opt_boolean("marketing")};
constexpr std::array kOn{boolean("on")};
// The body is passed on unchecked, whereas the email, if given, must be a string.
constexpr std::array kFeedback{value("body"), opt_text("email")};
constexpr std::array kBody{value("body")};
constexpr std::array kSync{value("body"), text("account")};
constexpr std::array kSetKey{text("provider"), opt_text("key")};
// The flags go by position: the fourth makes an argument optional, the fifth is true for exactly
// the arguments typed as a Channel, and the sixth is set for this request alone. A flag in the
// wrong place would still compile.
constexpr std::array kChat{ArgSpec{"req", ai::check_chat_request, "ChatRequest", false, false, true},
                           ArgSpec{"onEvent", nullptr, "Channel<ChatEvent>", false, true}};
// A text id; kRecordingId uses the same argument name for an unsigned number, so one cannot
// replace the other.
constexpr std::array kId{text("id")};
constexpr std::array kTranscribe{header("x-mime"), header("x-lang")};
constexpr std::array kTexts{text_list("texts")};
constexpr std::array kTts{text("text"), text("lang"), opt_text("voice")};
constexpr std::array kProvider{text("provider")};
constexpr std::array kSpeak{text("text"), text("lang"), opt_text("voice"), opt_number("rate"),
                            ArgSpec{"onEvent", nullptr, "Channel<SpeechEvent>", false, true}};
constexpr std::array kAnki{text("action"), opt_value("params")};
constexpr std::array kPath{text("path")};
constexpr std::array kVoiceStart{ArgSpec{"onLevel", nullptr, "Channel<number>", false, true}};
constexpr std::array kRecordingId{ArgSpec{"id", check_u64, "number"}};

constexpr Kind S = Kind::Sync;
constexpr Kind A = Kind::Async;
// Fills the raw_body member at the end of a row; rows that leave it out keep the default of false.
constexpr bool kRaw = true;

// The members go by position, and no row sets `windows`, so each command keeps the default, All.
// On a row with kRaw the arguments are headers, and kNone there means that none is read. Several
// rows share an array, such as kId for lens_picture_shown and ai_cancel, so a change to it alters
// both. The compiler does not compare the argument names or the reply text with what the body
// reads and returns: keep them in step by hand.
const CommandSpec kCommands[] = {
    {"settings_get", S, kNone, "SettingsDocument", settings::settings_get},
    {"settings_set", S, kPatch, "SettingsDocument", settings::settings_set},
    {"settings_kept_aside", S, kNone, "string | null", settings::settings_kept_aside},
    {"hotkey_failures", S, kNone, "HotkeyFailure[]", settings::hotkey_failures},
    {"app_paths", S, kNone, "AppPaths", app_paths},
    {"show_main", S, kRoute, "null", show_main},
    {"open_privacy", S, kKind, "boolean", open_privacy},
    {"delete_files", S, kPaths, "number", delete_files},
    {"save_text_file", S, kSaveText, "null", save_text_file},
    {"permissions_status", S, kNone, "{ screen: boolean }", permissions_status},
    {"permissions_request", S, kKind, "boolean", permissions_request},
    {"watch_status", S, kNone, "WatchStatus", watch::watch_status},
    {"watch_set_terms", S, kTerms, "WatchStatus", watch::watch_set_terms},
    {"watch_set_enabled", S, kEnabled, "WatchStatus", watch::watch_set_enabled},
    {"watch_reset_cooldown", S, kItemIdOptional, "null", watch::watch_reset_cooldown},
    {"popup_close", S, kReactivate, "null", watch::popup_close},
    {"encounter_preview", S, kPreview, "null", watch::encounter_preview},
    {"monitors", S, kNone, "MonitorInfo[]", lens::monitors},
    {"ocr_languages", S, kNone, "string[]", lens::ocr_languages},
    {"ocr_support", S, kLang, "OcrSupport & { package: string | null }", lens::ocr_support},
    {"lens_open", A, kDelay, "null", lens::lens_open},
    {"lens_close", S, kReactivate, "null", lens::lens_close},
    {"lens_session", S, kNone, "LensSession | null", lens::lens_session},
    {"lens_picture_shown", S, kId, "null", lens::lens_picture_shown},
    {"lens_image_path", A, kImagePath, "LensSession", lens::lens_image_path},
    {"lens_image_bytes", A, kImageBytes, "LensSession", lens::lens_image_bytes, kRaw},
    {"lens_rerun_ocr", A, kRerun, "OcrResult", lens::lens_rerun_ocr},
    {"capture_crop", A, kCrop, "string", lens::capture_crop},
    {"account_status", S, kNone, "AccountStatus", account::account_status},
    {"account_start", A, kEmail, "string | null", account::account_start},
    {"account_verify", A, kVerify, "AccountStatus", account::account_verify},
    {"account_set_marketing", A, kOn, "{ marketing?: boolean; [member: string]: unknown }",
     account::account_set_marketing},
    {"account_me", A, kNone, "Record<string, unknown>", account::account_me},
    {"account_feedback", A, kFeedback, "null", account::account_feedback},
    {"account_logout", A, kNone, "null", account::account_logout},
    {"account_delete", A, kNone, "null", account::account_delete},
    {"account_sync", A, kSync, "SyncExchange", account::account_sync},
    {"account_sync_delete", A, kNone, "null", account::account_sync_delete},
    {"ai_status", S, kNone, "ProviderKeyStatus[]", ai::ai_status},
    {"ai_set_key", S, kSetKey, "ProviderKeyStatus[]", ai::ai_set_key},
    {"ai_chat", A, kChat, "null", ai::ai_chat},
    {"ai_cancel", S, kId, "null", ai::ai_cancel},
    {"ai_transcribe", A, kTranscribe, "Transcription", ai::ai_transcribe, kRaw},
    {"ai_embed", A, kTexts, "number[][]", ai::ai_embed},
    {"ai_tts", A, kTts, "string", ai::ai_tts},
    {"ai_ping", A, kProvider, "number", ai::ai_ping},
    {"speech_voices", A, kLang, "SystemVoice[] | null", speech::speech_voices},
    {"speech_speak", A, kSpeak, "null", speech::speech_speak},
    {"speech_stop", A, kNone, "null", speech::speech_stop},
    {"anki_connect", A, kAnki, "unknown", anki::anki_connect},
    {"anki_read_apkg", A, kPath, "AnkiPackage", anki::anki_read_apkg},
    {"anki_read_apkg_bytes", A, kNone, "AnkiPackage", anki::anki_read_apkg_bytes, kRaw},
    // The desktop program records the voice itself: its web view cannot.
    {"voice_start", A, kVoiceStart, "number", voice::voice_start},
    {"voice_stop", A, kRecordingId, "VoiceRecording | null", voice::voice_stop},
    {"voice_cancel", A, kRecordingId, "null", voice::voice_cancel},
};

}  // namespace

// The span takes its length from the array, so a new row needs no count, and it stays valid for
// the whole run.
std::span<const CommandSpec> command_table() { return kCommands; }

}  // namespace vorn::commands
