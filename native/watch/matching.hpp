#pragma once
// Finding the watched forms in recognised lines, and the cooldowns that keep one word from being
// offered again and again.
#include <chrono>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ocr/ocr_result.hpp"
#include "watch/watch_state.hpp"

namespace vorn::watch {

struct EncounterCandidate {
  std::string item_id;
  std::string form;  // the line's characters as recognised, first to last matched character
  std::string line;
  ocr::Box rect;
};

// Per line in order, per form in list order: the first occurrence of the form, whole words only
// unless the form holds a CJK character. The caller holds the read lock of the list.
std::vector<EncounterCandidate> match_forms(const std::vector<ocr::OcrLine>& lines,
                                            const std::vector<PreparedForm>& forms);

// The item's id, and "form:" with the normalised form.
std::pair<std::string, std::string> cooldown_keys(const EncounterCandidate& candidate);

// The first candidate neither of whose keys was marked within `cooldown` of `now` (equality still
// cools); marks both of its keys with `now`. The caller holds the map's mutex.
std::optional<EncounterCandidate> choose_fresh_candidate(std::vector<EncounterCandidate> candidates,
                                                         std::unordered_map<std::string, Clock::time_point>& cooldowns,
                                                         Clock::time_point now, Clock::duration cooldown);

}  // namespace vorn::watch
