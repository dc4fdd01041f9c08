#include <array>

#include "account/account_commands.hpp"
#include "ai/ai_commands.hpp"
#include "ai/routes.hpp"
#include "anki/anki_commands.hpp"
#include "commands/command.hpp"
#include "commands/shell_commands.hpp"
#include "lens/lens_commands.hpp"
#include "watch/watch_commands.hpp"

namespace vorn::commands {

namespace {

constexpr ArgSpec text(std::string_view name) { return {name, check_text}; }
constexpr ArgSpec opt_text(std::string_view name) { return {name, check_text, true}; }
constexpr ArgSpec boolean(std::string_view name) { return {name, check_bool}; }
constexpr ArgSpec opt_boolean(std::string_view name) { return {name, check_bool, true}; }
constexpr ArgSpec number(std::string_view name) { return {name, check_number}; }
constexpr ArgSpec value(std::string_view name) { return {name, nullptr}; }

constexpr std::array<ArgSpec, 0> kNone{};
constexpr std::array kPatch{value("patch")};
constexpr std::array kRoute{opt_text("route")};
constexpr std::array kKind{text("kind")};
constexpr std::array kPaths{ArgSpec{"paths", check_text_list}};
constexpr std::array kSaveText{text("path"), text("contents")};
constexpr std::array kTerms{ArgSpec{"terms", watch::check_watch_terms}};
constexpr std::array kEnabled{boolean("enabled")};
constexpr std::array kItemIdOptional{opt_text("itemId")};
constexpr std::array kReactivate{boolean("reactivate")};
constexpr std::array kPreview{text("itemId"), text("form")};
constexpr std::array kLang{text("lang")};
constexpr std::array kDelay{ArgSpec{"delayMs", check_u64, true}};
constexpr std::array kImagePath{text("path"), opt_text("lang")};
constexpr std::array kRerun{text("id"), opt_text("imagePath"), text("lang")};
constexpr std::array kCrop{text("id"), opt_text("imagePath"), ArgSpec{"rect", check_rect}, ArgSpec{"pad", check_number, true}};
constexpr std::array kEmail{text("email")};
constexpr std::array kVerify{text("email"), text("code"), opt_boolean("marketing")};
constexpr std::array kOn{boolean("on")};
constexpr std::array kFeedback{value("body"), opt_text("email")};
constexpr std::array kBody{value("body")};
constexpr std::array kSetKey{text("provider"), opt_text("key")};
constexpr std::array kChat{ArgSpec{"req", ai::check_chat_request, false, false, true},
                           ArgSpec{"onEvent", nullptr, false, true}};
constexpr std::array kId{text("id")};
constexpr std::array kTexts{ArgSpec{"texts", check_text_list}};
constexpr std::array kTts{text("text"), text("lang"), opt_text("voice")};
constexpr std::array kProvider{text("provider")};
constexpr std::array kAnki{text("action"), ArgSpec{"params", nullptr, true}};
constexpr std::array kPath{text("path")};

constexpr Kind S = Kind::Sync;
constexpr Kind A = Kind::Async;

const std::array<CommandSpec, 45> kCommands{{
    {"settings_get", 1, S, kNone, settings_get},
    {"settings_set", 1, S, kPatch, settings_set},
    {"app_paths", 1, S, kNone, app_paths},
    {"show_main", 1, S, kRoute, show_main},
    {"open_privacy", 1, S, kKind, open_privacy},
    {"delete_files", 1, S, kPaths, delete_files},
    {"save_text_file", 1, S, kSaveText, save_text_file},
    {"permissions_status", 1, S, kNone, permissions_status},
    {"permissions_request", 1, S, kKind, permissions_request},
    {"watch_status", 6, S, kNone, watch::watch_status},
    {"watch_set_terms", 6, S, kTerms, watch::watch_set_terms},
    {"watch_set_enabled", 6, S, kEnabled, watch::watch_set_enabled},
    {"watch_reset_cooldown", 6, S, kItemIdOptional, watch::watch_reset_cooldown},
    {"popup_close", 6, S, kReactivate, watch::popup_close},
    {"encounter_preview", 6, S, kPreview, watch::encounter_preview},
    {"monitors", 3, S, kNone, lens::monitors},
    {"ocr_languages", 3, S, kNone, lens::ocr_languages},
    {"ocr_support", 3, S, kLang, lens::ocr_support},
    {"lens_open", 3, A, kDelay, lens::lens_open},
    {"lens_close", 3, S, kReactivate, lens::lens_close},
    {"lens_session", 3, S, kNone, lens::lens_session},
    {"lens_image_path", 3, A, kImagePath, lens::lens_image_path},
    {"lens_image_bytes", 3, A, kNone, lens::lens_image_bytes, true},
    {"lens_rerun_ocr", 3, A, kRerun, lens::lens_rerun_ocr},
    {"capture_crop", 3, A, kCrop, lens::capture_crop},
    {"account_status", 4, S, kNone, account::account_status},
    {"account_start", 4, A, kEmail, account::account_start},
    {"account_verify", 4, A, kVerify, account::account_verify},
    {"account_set_marketing", 4, A, kOn, account::account_set_marketing},
    {"account_me", 4, A, kNone, account::account_me},
    {"account_feedback", 4, A, kFeedback, account::account_feedback},
    {"account_logout", 4, A, kNone, account::account_logout},
    {"account_delete", 4, A, kNone, account::account_delete},
    {"account_sync", 4, A, kBody, account::account_sync},
    {"account_sync_delete", 4, A, kNone, account::account_sync_delete},
    {"ai_status", 5, S, kNone, ai::ai_status},
    {"ai_set_key", 5, S, kSetKey, ai::ai_set_key},
    {"ai_chat", 5, A, kChat, ai::ai_chat},
    {"ai_cancel", 5, S, kId, ai::ai_cancel},
    {"ai_transcribe", 5, A, kNone, ai::ai_transcribe, true},
    {"ai_embed", 5, A, kTexts, ai::ai_embed},
    {"ai_tts", 5, A, kTts, ai::ai_tts},
    {"ai_ping", 5, A, kProvider, ai::ai_ping},
    {"anki_connect", 7, A, kAnki, anki::anki_connect},
    {"anki_read_apkg", 7, A, kPath, anki::anki_read_apkg},
}};

}  // namespace

std::span<const CommandSpec> command_table() { return kCommands; }

}  // namespace vorn::commands
