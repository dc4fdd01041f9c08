/*
 * Turns recorded speech into text, and text into spoken audio, for two commands. ai_transcribe
 * takes the raw audio body, describes it from the x-mime and x-lang headers, posts it as a form to
 * the place tensorx_or_service picks, and reshapes the reply into JSON with four fixed members.
 * ai_tts hashes voice, language and text into a file name in the cache folder and calls ElevenLabs
 * only when no such entry exists; its answer is the file's path, not the audio. The helpers above
 * them check, cut or escape caller-supplied text before it enters a form part, a URL or a file
 * name.
 */
#include <sodium.h>

#include <filesystem>
#include <optional>
#include <string>

#include "ai/ai_commands.hpp"
#include "ai/keys.hpp"
#include "ai/provider_call.hpp"
#include "ai/routes.hpp"
#include "ai/text.hpp"
#include "core/files.hpp"
#include "unicode/unicode.hpp"

namespace vorn::ai {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTranscriptionModel = "Systran/faster-whisper-large-v3";
constexpr std::string_view kDefaultVoice = "21m00Tcm4TlvDq8ikWAM";
constexpr std::string_view kSpeechModel = "eleven_flash_v2_5";

// A header counts only when every byte is visible ASCII or a tab.
std::optional<std::string> plain_header(const shell::IpcRequest& request, const std::string& name) {
  auto value = request.header(name);
  if (!value) return std::nullopt;
  for (unsigned char c : *value)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return std::nullopt;
  return value;
}

// The first rule whose part occurs anywhere in the MIME text wins, so "audio/mpeg" gives mp3; with
// no match, as for "audio/webm;codecs=opus", the answer is webm.
std::string_view extension_of(std::string_view mime) {
  struct Rule {
    std::string_view part, extension;
  };
  constexpr Rule kRules[] = {{"wav", "wav"}, {"mp4", "m4a"},  {"m4a", "m4a"}, {"aac", "m4a"},
                             {"ogg", "ogg"}, {"mpeg", "mp3"}, {"mp3", "mp3"}};
  for (const auto& rule : kRules)
    if (mime.find(rule.part) != std::string_view::npos) return rule.extension;
  return "webm";
}

bool token_char(char c) {
  auto u = static_cast<unsigned char>(c);
  // Both bounds are exclusive: space, control characters, DEL and bytes above 127 are refused
  // along with the listed separators.
  return u > 32 && u < 127 && std::string_view("()<>@,;:\\\"/[]?=").find(c) == std::string_view::npos;
}
bool is_token(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!token_char(c)) return false;
  return true;
}
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

// The MIME text as a media type: type, subtype and parameter names lower-cased, values as given.
std::optional<std::string> media_type(std::string_view text) {
  auto semicolon = text.find(';');
  std::string_view essence = text.substr(0, semicolon);
  auto slash = essence.find('/');
  // Blanks are not token characters, so "audio/webm ;a=b" is refused, as is a text with no slash
  // or with nothing on one side of it.
  if (slash == std::string_view::npos || !is_token(essence.substr(0, slash)) || !is_token(essence.substr(slash + 1)))
    return std::nullopt;
  std::string out = ascii_lower(essence);
  if (semicolon == std::string_view::npos) return out;
  std::string_view rest = text.substr(semicolon + 1);
  // Each round consumes one parameter and goes on only past a further ";". A trailing ";"
  // therefore leaves an empty rest without "=", and the whole text is refused.
  while (true) {
    std::size_t blanks = 0;
    while (blanks < rest.size() && (rest[blanks] == ' ' || rest[blanks] == '\t')) ++blanks;
    std::string_view param = rest.substr(blanks);
    auto equals = param.find('=');
    if (equals == std::string_view::npos || !is_token(param.substr(0, equals))) return std::nullopt;
    std::string_view value = param.substr(equals + 1);
    std::size_t length = 0;
    if (!value.empty() && value[0] == '"') {
      // Starts past the opening quote and steps over a backslash together with the character it
      // escapes, so \" does not end the value. An unclosed quote, or a backslash as the last byte,
      // runs length up to or past the end and is refused below.
      length = 1;
      while (length < value.size() && value[length] != '"') length += value[length] == '\\' ? 2 : 1;
      if (length >= value.size()) return std::nullopt;
      ++length;
    } else {
      while (length < value.size() && token_char(value[length])) ++length;
      if (length == 0) return std::nullopt;
    }
    // " Codecs=Opus" after "audio/webm;" is appended as "; codecs=Opus": the blanks before the
    // name stay, the name is lowered and the value keeps its case.
    out += ";" + std::string(rest.substr(0, blanks)) + ascii_lower(param.substr(0, equals)) + "=" +
           std::string(value.substr(0, length));
    std::string_view after = value.substr(length);
    std::size_t spaces = 0;
    while (spaces < after.size() && (after[spaces] == ' ' || after[spaces] == '\t')) ++spaces;
    if (spaces == after.size()) return out;
    if (after[spaces] != ';') return std::nullopt;
    rest = after.substr(spaces + 1);
  }
}

// With none of the stops present, find_first_of gives npos and the whole text is kept; "pt_BR" cut
// at "-_" gives "pt".
std::string before_any(std::string_view text, std::string_view stops) {
  return std::string(text.substr(0, text.find_first_of(stops)));
}

// One path segment: everything but the unreserved characters escaped, "." included, so a voice id
// can never climb out of its route.
std::string path_segment(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      // Works byte by byte, so "/" becomes %2F and a two-byte character such as é becomes %C3%A9.
      out += '%';
      out += "0123456789ABCDEF"[c >> 4];
      out += "0123456789ABCDEF"[c & 15];
    }
  }
  return out;
}

std::string cache_name(std::string_view key_text) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(key_text.data()), key_text.size());
  std::string name;
  // Half of the 32-byte digest is used, giving 32 hex digits before ".mp3". The name has a fixed
  // length whatever the text's size and holds none of its characters.
  for (int i = 0; i < 16; ++i) {
    name += "0123456789abcdef"[digest[i] >> 4];
    name += "0123456789abcdef"[digest[i] & 15];
  }
  return name + ".mp3";
}

}  // namespace

Result<shell::Reply> ai_transcribe(App& app, commands::Call& call) {
  const auto* audio = std::get_if<shell::Bytes>(&call.request.payload);
  if (!audio) return fail("expected raw audio body");
  // A missing header and one with bytes plain_header refuses both fall back to audio/webm; a
  // header that is present but empty does not, and fails at the media type check.
  std::string mime = plain_header(call.request, "x-mime").value_or("audio/webm");
  auto lang = plain_header(call.request, "x-lang");

  auto& state = app.states.ai;
  auto target = VORN_TRY(tensorx_or_service(app, "Speech recognition needs a TensorX key"));

  auto extension = extension_of(mime);
  auto content_type = media_type(mime);
  if (!content_type) return fail("builder error: invalid media type");
  std::vector<net::Part> form{
      {"file", "speech." + std::string(extension), *content_type, std::string(audio->begin(), audio->end())},
      {"model", std::nullopt, std::nullopt, std::string(kTranscriptionModel)},
      {"response_format", std::nullopt, std::nullopt, "verbose_json"},
  };
  // Only the primary language is sent, "en" for "en-US"; without a usable x-lang the field is left
  // out altogether.
  if (lang && !lang->empty()) form.push_back({"language", std::nullopt, std::nullopt, before_any(*lang, "-_")});

  net::Request request{"POST", target.base + "/audio/transcriptions", {}, std::move(form), state.limits.transcribe};
  auto reply = VORN_TRY(ProviderCall(target).send(std::move(request)));
  // Must come before the body is read as JSON, so that a failure from the service is reported
  // through service_error and not as a provider's reply.
  if (!reply.success() && target.via_service) return std::unexpected(reply.service_error());
  auto body = VORN_TRY(reply.json_value());
  if (!reply.success())
    return fail(reply.redact("Transcription failed (" + status_text(reply.status()) + "): " + jsonx::dump(body)));

  const json& value = body;
  // The pointers returned point into body, which must outlive them; a body that is not an object
  // has no members, so the defaults below apply.
  auto member = [&](const char* name) -> const json* {
    if (!value.is_object()) return nullptr;
    auto it = value.find(name);
    return it == value.end() ? nullptr : &*it;
  };
  const json* text = member("text");
  const json* language = member("language");
  const json* duration = member("duration");
  const json* segments = member("segments");
  // All four members are written whatever the reply holds: a missing or wrongly typed text becomes
  // "", language and duration become null, and segments becomes [].
  std::string out =
      "{\"text\":" +
      jsonx::dump(json(text && text->is_string() ? std::string(unicode::trim(text->get<std::string>())) : "")) +
      ",\"language\":" + (language && language->is_string() ? jsonx::dump(*language) : "null") +
      ",\"duration\":" + (duration && duration->is_number() ? jsonx::dump(json(duration->get<double>())) : "null") +
      ",\"segments\":" + (segments && segments->is_array() ? jsonx::dump(*segments) : "[]") + "}";
  return shell::JsonText{std::move(out)};
}

Result<shell::Reply> ai_tts(App& app, commands::Call& call) {
  // Checked before the cache, so without a key even a clip already stored is not returned.
  auto key = provider_key(app.states.secrets, "elevenlabs");
  if (!key) return fail("no-cloud-tts");
  std::string text = call.text("text");
  std::string lang = call.text("lang");
  std::string voice = call.optional_text("voice").value_or("");
  // Filled in before hashing, so an omitted voice, an empty one and the default given by name
  // share one cached file.
  if (voice.empty()) voice = kDefaultVoice;

  static const int sodium_ready = sodium_init();  // idempotent; hashing works either way
  (void)sodium_ready;
  // The full language goes into the hash although only the part before "-" is sent, so "en-US" and
  // "en-GB" get separate files. The model and output format are not hashed: after a change to
  // either, clips already stored would still be returned.
  std::string name = cache_name(voice + "|" + lang + "|" + text);
  if (!app.folders.cache) return fail("unknown path");
  fs::path folder = *app.folders.cache / "tts";
  std::error_code ec;
  // A folder that already exists is not an error here.
  fs::create_directories(folder, ec);
  if (ec) return fail(files::os_error_text(ec.value()));
  fs::path path = folder / name;
  if (fs::exists(fs::symlink_status(path, ec))) return json(path.string());

  auto& state = app.states.ai;
  net::Request request{
      "POST",
      state.bases.elevenlabs + "/v1/text-to-speech/" + path_segment(voice) + "?output_format=mp3_44100_128",
      {},
      json{{"language_code", before_any(lang, "-")}, {"model_id", kSpeechModel}, {"text", text}},
      state.limits.tts};
  auto reply = VORN_TRY(ProviderCall::with_header("xi-api-key", std::move(*key)).send(std::move(request)));
  if (!reply.success()) {
    auto body = reply.bytes();
    // If the body cannot be read, the message still carries the status, with nothing after the
    // colon.
    std::string shown = body ? repair_utf8(*body) : std::string();
    return fail(reply.redact("TTS failed (" + status_text(reply.status()) + "): " + shown));
  }
  auto audio = VORN_TRY(reply.bytes());
  // Kept, an empty file would answer every later call for this text with nothing to play.
  if (audio.empty()) return fail("TTS failed (" + status_text(reply.status()) + "): empty audio");

  // The mere presence of this file answers later calls, so it is written only after the status and
  // size checks, and its path is returned only once the write has succeeded.
  VORN_CHECK(files::write_atomic(path, audio, 0600));
  return json(path.string());
}

}  // namespace vorn::ai
