#pragma once
// Provider keys as every AI command reads them, and the key status list of the settings page.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/secrets.hpp"

namespace vorn::ai {

// The stored key of a provider; an empty one counts as none. The one reader of `Secrets`.
std::optional<std::string> provider_key(const secrets::Secrets& secrets, std::string_view provider);

struct ProviderKeyStatus {
  std::string id;
  bool configured = false;
  std::string source;  // "app", "env" or "none"
};

// Re-reads `secrets.json` at every call: "app" is what the file holds now, `configured` what memory holds.
std::vector<ProviderKeyStatus> ai_key_status(const secrets::Secrets& secrets);

// Compact, members in the order id, configured, source.
std::string write_key_status(const std::vector<ProviderKeyStatus>& list);

}  // namespace vorn::ai
