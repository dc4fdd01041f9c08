/*
 * Decides where an AI request goes and with which credential. With a session, and unless the
 * settings choose the user's own keys, everything goes to the service; otherwise the model name
 * becomes a list of provider routes to try in order, limited to providers with a stored key. The
 * request decoder is here too and turns the page's JSON into a checked ChatRequest.
 */
#include "ai/routes.hpp"

#include <array>
#include <limits>
#include <set>
#include <shared_mutex>

#include "account/account_state.hpp"
#include "account/service.hpp"
#include "ai/keys.hpp"
#include "settings/settings_store.hpp"

namespace vorn::ai {

namespace {

constexpr std::string_view kSignInFirst = "Sign in to use Talvenix's AI features.";

constexpr std::array<std::string_view, 3> kSmartRoutes{"tensorx:deepseek/deepseek-v4.1-flash",
                                                       "cortecs:deepseek-v4.1-flash", "cortecs:mistral-medium-3.5"};
constexpr std::array<std::string_view, 3> kFastRoutes{"tensorx:qwen/qwen3.8-flash-next", "cortecs:qwen3.8-flash-next",
                                                      "cortecs:mistral-small-2603"};

}  // namespace

// Optional members that are missing or null stay unset. The first member of a wrong type ends
// decoding with its message, so the order of the checks decides which error is reported.
Result<ChatRequest> decode_chat_request(const json& value) {
  if (!value.is_object()) return fail(jsonx::mismatch(value, "struct ChatRequest"));
  ChatRequest request;
  auto text = [&](const char* name, std::optional<std::string>& out) -> Status {
    auto it = value.find(name);
    if (it == value.end() || it->is_null()) return ok();
    if (!it->is_string()) return fail(jsonx::mismatch(*it, "a string"));
    out = it->get<std::string>();
    return ok();
  };
  auto flag = [&](const char* name, std::optional<bool>& out) -> Status {
    auto it = value.find(name);
    if (it == value.end() || it->is_null()) return ok();
    if (!it->is_boolean()) return fail(jsonx::mismatch(*it, "a boolean"));
    out = it->get<bool>();
    return ok();
  };
  // Takes a value of whatever type; chat_request_body itself checks that `tools` is an array.
  auto any = [&](const char* name, std::optional<json>& out) {
    auto it = value.find(name);
    if (it != value.end() && !it->is_null()) out = *it;
  };

  VORN_CHECK(text("id", request.id));
  VORN_CHECK(text("model", request.model));
  auto messages = value.find("messages");
  if (messages == value.end()) return fail("missing field `messages`");
  if (!messages->is_array()) return fail(jsonx::mismatch(*messages, "a sequence"));
  // Only the outer array is checked; the messages are passed on as they are.
  request.messages = *messages;
  if (auto it = value.find("temperature"); it != value.end() && !it->is_null()) {
    if (!it->is_number()) return fail(jsonx::mismatch(*it, "f32"));
    request.temperature = static_cast<float>(it->get<double>());  // beyond the float range: infinite
  }
  if (auto it = value.find("maxTokens"); it != value.end() && !it->is_null()) {
    constexpr auto top = std::numeric_limits<std::uint32_t>::max();
    // 4096 is taken. -1 and 4294967296 are integers outside the range and get the "invalid value"
    // text, while 1.5 or a string is a type mismatch.
    bool whole = it->is_number_unsigned() || (it->is_number_integer() && it->get<std::int64_t>() >= 0);
    if (whole && it->get<std::uint64_t>() <= top) {
      request.max_tokens = static_cast<std::uint32_t>(it->get<std::uint64_t>());
    } else if (it->is_number_integer()) {
      return fail("invalid value: integer `" + it->dump() + "`, expected u32");
    } else {
      return fail(jsonx::mismatch(*it, "u32"));
    }
  }
  VORN_CHECK(flag("json", request.json_reply));
  VORN_CHECK(flag("thinking", request.thinking));
  any("schema", request.schema);
  any("tools", request.tools);
  VORN_CHECK(text("task", request.task));
  return request;
}

std::optional<std::string> check_chat_request(const json& value) {
  auto decoded = decode_chat_request(value);
  if (decoded) return std::nullopt;
  return decoded.error().message;
}

// Without a refresh token the answer is no, whatever the settings say. With one, only the source
// "keys" turns the service off; an unset source means the service.
bool use_service(App& app) {
  auto& account = app.states.account;
  {
    std::shared_lock guard(account.session_lock);
    if (!account.session.refresh_token) return false;
  }
  auto source = app.states.settings.string("/ai/source");
  return !(source && *source == "keys");
}

Result<ServiceCredentials> service_credentials(App& app, const net::Cancel& cancel) {
  auto token = VORN_TRY(account::fresh_access_token(app.states.account, app, false, cancel));
  // Tokens go only to https or to this machine.
  auto base = VORN_TRY(account::service_url(app, "/v1"));
  return ServiceCredentials{std::move(base), std::move(token)};
}

Result<ServiceCredentials> tensorx_or_service(App& app, std::string_view missing_key) {
  if (use_service(app)) {
    auto credentials = VORN_TRY(service_credentials(app));
    // Tells the caller whose reply it will get, so that a refusal is read as the service's coded
    // error.
    credentials.via_service = true;
    return credentials;
  }
  auto key = provider_key(app.states.secrets, "tensorx");
  if (!key) return fail(std::string(missing_key));
  return ServiceCredentials{app.states.ai.bases.tensorx, std::move(*key), false};
}

bool is_route_string(std::string_view text) {
  // Both provider names have seven letters, so the first colon must be at index 7. Later colons
  // belong to the model name.
  if (text.size() < 8 || text.find(':') != 7) return false;
  auto provider = text.substr(0, 7);
  return provider == "tensorx" || provider == "cortecs";
}

std::vector<AiRoute> parse_routes(const std::vector<std::string>& strings, const secrets::Secrets& secrets,
                                  const Bases& bases) {
  std::vector<AiRoute> routes;
  std::set<std::string_view> seen;
  for (const std::string& text : strings) {
    // The set holds views into `strings`, which stays unchanged during the loop. A repeated route
    // keeps its first place, so an override equal to a default is tried once.
    if (!seen.insert(text).second) continue;
    if (!is_route_string(text)) continue;
    std::string provider = text.substr(0, 7);
    auto key = provider_key(secrets, provider);
    // A provider without a key is skipped, so the list can come back empty.
    if (!key) continue;
    bool tensorx = provider == "tensorx";
    routes.push_back(AiRoute{tensorx ? RouteKind::Tensorx : RouteKind::Cortecs, provider,
                             tensorx ? bases.tensorx : bases.cortecs, std::move(*key), text.substr(8)});
  }
  return routes;
}

Result<ChatRoutes> chat_routes(App& app, std::string_view model) {
  ChatRoutes result;
  result.through_service = use_service(app);
  if (result.through_service) {
    auto credentials = VORN_TRY(service_credentials(app));
    // The service is asked for one of two models. "tensorx:deepseek/deepseek-v4.1-flash" becomes
    // "vorn-smart" because of the "deepseek" in it; a name without a match becomes "vorn-fast".
    bool smart = model == "smart" || model.find("deepseek") != std::string_view::npos;
    result.routes.push_back(AiRoute{RouteKind::Service, std::string(kServiceProvider), std::move(credentials.base),
                                    std::move(credentials.token), smart ? "vorn-smart" : "vorn-fast"});
    return result;
  }

  std::vector<std::string> strings;
  // A full route string is used alone, with no defaults behind it.
  if (is_route_string(model)) {
    strings.emplace_back(model);
  } else {
    // The pointer takes the model unescaped, as the pages store it.
    auto override_route = app.states.settings.string("/ai/models/" + std::string(model));
    if (override_route && is_route_string(*override_route)) strings.push_back(*override_route);
    // The defaults follow the user's override, so they serve as its fallback. Any name but "smart"
    // gets the fast list.
    for (std::string_view fallback : model == "smart" ? kSmartRoutes : kFastRoutes) strings.emplace_back(fallback);
  }
  auto& state = app.states.ai;
  result.routes = parse_routes(strings, app.states.secrets, state.bases);
  // Reached when no listed provider has a key, so the user is asked to sign in.
  if (result.routes.empty()) return std::unexpected(Error::coded("signed_out", kSignInFirst));
  return result;
}

}  // namespace vorn::ai
