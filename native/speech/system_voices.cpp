#include "speech/system_voices.hpp"

#include <libspeechd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace vorn::speech {

namespace {

// speech-dispatcher's notifications carry the connection's client number and no pointer of ours, so
// each connection is found again through this table.
std::mutex g_routes_lock;
std::map<std::size_t, SystemVoices*> g_routes;

void route(std::size_t message, std::size_t client, bool ended) {
  std::lock_guard guard(g_routes_lock);  // held while delivering, so a closing connection waits for it
  auto it = g_routes.find(client);
  if (it != g_routes.end()) it->second->notified(message, ended);
}

void on_end(std::size_t message, std::size_t client, SPDNotificationType) { route(message, client, true); }
void on_cancel(std::size_t message, std::size_t client, SPDNotificationType) { route(message, client, false); }

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

struct VoiceListFree {
  void operator()(SPDVoice** voices) const { free_spd_voices(voices); }
};

}  // namespace

struct SystemVoices::Connection {
  SPDConnection* handle = nullptr;
  std::size_t client = 0;
  // Every voice, read once: espeak-ng alone lists some 13,000 (each voice in each variant), which takes
  // seconds on a busy machine, and each window asks when it loads.
  std::optional<std::vector<Voice>> voices;

  ~Connection() {
    {
      std::lock_guard guard(g_routes_lock);
      g_routes.erase(client);
    }
    // Ends the notification thread too; nothing of ours is called after this.
    spd_close(handle);
  }
};

std::string page_tag(std::string_view speechd_language) {
  struct Rename {
    std::string_view from, to;
  };
  constexpr Rename kRenames[] = {{"cmn", "zh-CN"}, {"yue", "zh-HK"}};
  for (const auto& rename : kRenames)
    if (lower(speechd_language) == rename.from) return std::string(rename.to);
  return std::string(speechd_language);
}

int speechd_rate(double web_rate) {
  constexpr double kSlowest = 80.0 / 170.0, kFastest = 449.0 / 170.0;
  if (!std::isfinite(web_rate)) return 0;
  double scaled = web_rate < 1 ? (web_rate - 1) / (1 - kSlowest) * 100 : (web_rate - 1) / (kFastest - 1) * 100;
  return static_cast<int>(std::lround(std::clamp(scaled, -100.0, 100.0)));
}

bool speaks_language(std::string_view voice_tag, std::string_view language_tag) {
  std::string tag = lower(voice_tag);
  if (auto underscore = tag.find('_'); underscore != std::string::npos) tag[underscore] = '-';
  std::string base = lower(language_tag.substr(0, language_tag.find('-')));
  return tag.starts_with(base);
}

SystemVoices::SystemVoices() = default;

SystemVoices::~SystemVoices() {
  std::lock_guard guard(lock_);
  connection_.reset();
  finish_all();
}

Result<SystemVoices::Connection*> SystemVoices::connection() {
  if (connection_) return connection_.get();
  char* error = nullptr;
  SPDConnection* handle = spd_open2("talvenix", "read-aloud", nullptr, SPD_MODE_THREADED, nullptr, 1, &error);
  if (!handle) {
    std::string reason = error ? error : "no reason given";
    std::free(error);
    return fail("speech-dispatcher is not available: " + reason);
  }
  auto opened = std::make_unique<Connection>();
  opened->handle = handle;
  opened->client = static_cast<std::size_t>(spd_get_client_id(handle));
  handle->callback_end = on_end;
  handle->callback_cancel = on_cancel;
  {
    std::lock_guard guard(g_routes_lock);
    g_routes[opened->client] = this;
  }
  if (spd_set_notification_on(handle, SPD_END) != 0 || spd_set_notification_on(handle, SPD_CANCEL) != 0)
    return fail("speech-dispatcher refused to report the end of speech");
  connection_ = std::move(opened);
  return connection_.get();
}

void SystemVoices::drop_connection() {
  connection_.reset();
  // Texts of the lost connection will never report their end.
  finish_all();
}

void SystemVoices::finish_all() {
  std::map<std::size_t, Finished> gone;
  {
    std::lock_guard guard(pending_lock_);
    gone.swap(pending_);
    early_.clear();
  }
  for (auto& [message, finished] : gone) finished(false);
}

Result<std::vector<Voice>> SystemVoices::voices(std::string_view language_tag) {
  std::lock_guard guard(lock_);
  auto* open = VORN_TRY(connection());
  if (!open->voices) {
    std::unique_ptr<SPDVoice*, VoiceListFree> listed(spd_list_synthesis_voices(open->handle));
    if (!listed) {
      drop_connection();
      return fail("speech-dispatcher did not list its voices");
    }
    auto& all = open->voices.emplace();
    for (SPDVoice** voice = listed.get(); *voice; ++voice)
      if ((*voice)->name && (*voice)->language) all.push_back({(*voice)->name, page_tag((*voice)->language)});
  }
  std::vector<Voice> out;
  for (const auto& voice : *open->voices)
    if (speaks_language(voice.lang, language_tag)) out.push_back(voice);
  return out;
}

Status SystemVoices::speak(const Utterance& utterance, Finished finished) {
  int message = -1;
  {
    std::lock_guard guard(lock_);
    auto* open = VORN_TRY(connection());
    SPDConnection* handle = open->handle;
    // The language first: a voice named after it is the one that speaks. espeak-ng's module applies a
    // voice only when its name changes, and a change of language replaces it: a text without a voice names
    // its tag, which no voice has, so that the voice named by the next text is applied again.
    const std::string& voice = utterance.voice ? *utterance.voice : utterance.lang;
    bool set = spd_set_language(handle, utterance.lang.c_str()) == 0 &&
               spd_set_synthesis_voice(handle, voice.c_str()) == 0 &&
               spd_set_voice_rate(handle, speechd_rate(utterance.rate)) == 0;
    // Message priority: queued behind what is being spoken, never dropped for a newer text.
    if (set) message = spd_say(handle, SPD_MESSAGE, utterance.text.c_str());
    if (message < 0) {
      drop_connection();
      return fail("speech-dispatcher did not take the text");
    }
  }
  std::optional<bool> outcome;
  {
    std::lock_guard guard(pending_lock_);
    auto key = static_cast<std::size_t>(message);
    if (auto early = early_.find(key); early != early_.end()) {
      outcome = early->second;
      early_.erase(early);
    } else {
      pending_[key] = std::move(finished);
      return ok();
    }
  }
  if (outcome) finished(*outcome);
  return ok();
}

Status SystemVoices::stop() {
  std::lock_guard guard(lock_);
  // Nothing to stop before the first text.
  if (!connection_) return ok();
  if (spd_cancel(connection_->handle) != 0) {
    drop_connection();
    return fail("speech-dispatcher did not stop");
  }
  return ok();
}

void SystemVoices::notified(std::size_t message, bool ended) {
  Finished finished;
  {
    std::lock_guard guard(pending_lock_);
    auto it = pending_.find(message);
    if (it == pending_.end()) {
      early_[message] = ended;
      return;
    }
    finished = std::move(it->second);
    pending_.erase(it);
  }
  finished(ended);
}

}  // namespace vorn::speech
