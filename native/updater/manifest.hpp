#pragma once
// The release manifest at the update endpoint and the version order that decides whether it is newer.
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"

namespace vorn::updater {

struct Release {
  std::string version;
  std::string notes;     // "" when absent
  std::string pub_date;  // "" when absent
  std::string url;
  std::string signature;  // Base64 of a minisign signature file
  json raw;               // the manifest as read
};

// Reads a manifest for `target` ("linux-x86_64"): `version` must be a semantic version and the
// target's entry in `platforms` must give `url` and `signature`.
Result<Release> parse_manifest(std::string_view text, std::string_view target);

// -1, 0 or 1 by semantic-version precedence (build metadata ignored); nullopt when either is not a
// semantic version.
std::optional<int> compare_versions(std::string_view a, std::string_view b);

}  // namespace vorn::updater
