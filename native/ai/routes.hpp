#pragma once
// What a chat request is and where it can go: the service on the user's behalf, or tensorx and
// cortecs with the user's own keys.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/ai_state.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "net/http.hpp"
#include "settings/secrets.hpp"
#include "shell/app.hpp"

namespace vorn::ai {

// The `req` argument of `ai_chat`; null members count as absent (but `messages` must be an array).
struct ChatRequest {
  std::optional<std::string> id;
  std::optional<std::string> model;
  json messages = json::array();
  std::optional<float> temperature;
  std::optional<std::uint32_t> max_tokens;
  std::optional<bool> json_reply;
  std::optional<bool> thinking;
  std::optional<json> schema;
  std::optional<json> tools;
  std::optional<std::string> task;
};

// The JSON reader's text for a `req` that does not fit ("missing field `messages`", "invalid type: …").
Result<ChatRequest> decode_chat_request(const json& value);
// The same check in the shape the command table's argument checks have.
std::optional<std::string> check_chat_request(const json& value);

// Which kind of place a route is; transcription and embeddings decide by it, not by comparing bases.
enum class RouteKind { Service, Tensorx, Cortecs };

struct AiRoute {
  RouteKind kind = RouteKind::Tensorx;
  std::string provider;  // "vorn", "tensorx" or "cortecs"
  std::string base;      // ".../v1", no trailing "/"
  std::string key;       // the user's key, or the service access token
  std::string model;
};

inline constexpr std::string_view kServiceProvider = "vorn";

// Signed in (a refresh token stored) and `/ai/source` not exactly "keys".
bool use_service(App& app);

struct ServiceCredentials {
  std::string base;   // api_base + "/v1"
  std::string token;  // a fresh access token (or a provider key, see tensorx_or_service)
  bool via_service = false;
};
Result<ServiceCredentials> service_credentials(App& app, const net::Cancel& cancel = {});

// Where a TensorX request goes: the service for a signed-in user, else TensorX with the user's key
// (`missing_key` is the error when there is none).
Result<ServiceCredentials> tensorx_or_service(App& app, std::string_view missing_key);

// Key routes of route strings ("tensorx:model", "cortecs:model"): duplicates, non-route strings and
// providers without a key skipped, order kept.
std::vector<AiRoute> parse_routes(const std::vector<std::string>& strings, const secrets::Secrets& secrets,
                                  const Bases& bases);

// True when the text's first ":" is its eighth byte and the seven before are tensorx or cortecs.
bool is_route_string(std::string_view text);

struct ChatRoutes {
  std::vector<AiRoute> routes;
  bool through_service = false;
};
Result<ChatRoutes> chat_routes(App& app, std::string_view model);

}  // namespace vorn::ai
