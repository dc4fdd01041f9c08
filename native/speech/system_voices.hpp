#pragma once
// The system's own voices through speech-dispatcher: the voices it has for a language, a text spoken
// with a voice and a rate, stopping, and word of each text's end. The web view's own speech synthesis
// offers English only; speech-dispatcher brings the espeak-ng voices of about a hundred languages.
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace vorn::speech {

struct Voice {
  std::string name;  // speech-dispatcher's name for it, which also selects it
  std::string lang;  // a language tag in the pages' form ("ja", "en-US", "zh-CN")
};

struct Utterance {
  std::string text;
  std::string lang;                  // the language's tag ("ja-JP"); picks the voice when none is named
  std::optional<std::string> voice;  // a name from `voices`
  double rate = 1;                   // as the web's speech rate: 1 is normal, 0.5 half as fast
};

// Called once for every text accepted by `speak`: true when it was spoken to its end, false when it was
// stopped, or the connection was lost before its end.
using Finished = std::function<void(bool ended)>;

// The tag the pages use for a language speech-dispatcher reports: its voices name Mandarin and
// Cantonese by their own codes, which the pages know as regions of Chinese.
std::string page_tag(std::string_view speechd_language);

// speech-dispatcher's rate (-100 slowest, 0 normal, 100 fastest) for the web's rate multiplier. Its scale
// is linear in words a minute on each side of normal, from 80 through 170 to 449 for espeak-ng.
int speechd_rate(double web_rate);

// Whether a voice's tag belongs to a language: the web's rule, the tag lower-cased with "_" read as "-"
// starting with the language's base ("ja" for "ja-JP").
bool speaks_language(std::string_view voice_tag, std::string_view language_tag);

class SystemVoices {
 public:
  // Nothing connects until the first call; the address is speech-dispatcher's own choice (SPEECHD_ADDRESS,
  // else the user's socket, starting the service when it is not running).
  SystemVoices();
  ~SystemVoices();
  SystemVoices(const SystemVoices&) = delete;
  SystemVoices& operator=(const SystemVoices&) = delete;

  // The voices for a language tag, in speech-dispatcher's order.
  Result<std::vector<Voice>> voices(std::string_view language_tag);
  // Queues a text after whatever is being spoken; `finished` tells how it went.
  Status speak(const Utterance& utterance, Finished finished);
  // Stops the text being spoken and every queued one.
  Status stop();

  // speech-dispatcher's word on one text (its notification thread).
  void notified(std::size_t message, bool ended);

 private:
  struct Connection;
  Result<Connection*> connection();  // under lock_
  void drop_connection();            // under lock_: the next call connects afresh
  void finish_all();

  std::mutex lock_;  // one conversation with speech-dispatcher at a time
  std::unique_ptr<Connection> connection_;

  std::mutex pending_lock_;  // guards the two maps below, never held across a call to speech-dispatcher
  std::map<std::size_t, Finished> pending_;
  std::map<std::size_t, bool> early_;  // ends that arrived before `speak` learnt the message's number
};

}  // namespace vorn::speech
