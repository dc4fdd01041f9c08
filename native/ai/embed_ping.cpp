/*
 * Two commands that each make one plain request: ai_embed fetches embedding vectors and ai_ping
 * times a provider's model list. ai_embed goes through the service or straight to TensorX, as
 * tensorx_or_service decides, while ai_ping needs a stored key for the provider it names. Both
 * send through ProviderCall, which adds the credential and keeps it out of failure texts.
 */
#include <charconv>
#include <chrono>
#include <cmath>

#include "ai/ai_commands.hpp"
#include "ai/keys.hpp"
#include "ai/provider_call.hpp"
#include "ai/routes.hpp"
#include "ai/text.hpp"

namespace vorn::ai {

namespace {

constexpr std::string_view kEmbeddingModel = "qwen/qwen3-embedding-8b";

// The shortest text that reads back as the same float; integral values keep ".0", non-finite is null.
void write_component(float value, std::string& out) { jsonx::append_float(out, value); }

}  // namespace

Result<shell::Reply> ai_embed(App& app, commands::Call& call) {
  auto& state = app.states.ai;
  auto target = VORN_TRY(tensorx_or_service(app, "Embeddings need a TensorX key"));

  const json* texts = call.arg("texts");
  ProviderCall provider(target);
  net::Request request{"POST",
                       target.base + "/embeddings",
                       {},
                       json{{"input", texts ? *texts : json::array()}, {"model", kEmbeddingModel}},
                       state.limits.embed};
  auto reply = VORN_TRY(provider.send(std::move(request)));
  // No refresh on a 401 here: the refusal goes back as the service's coded error.
  if (!reply.success() && target.via_service) return std::unexpected(reply.service_error());
  // Parsed before the status is judged, because the failure text below quotes the body.
  auto body = VORN_TRY(reply.json_value());
  if (!reply.success())
    return fail(reply.redact("Embedding failed (" + status_text(reply.status()) + "): " + jsonx::dump(body)));

  const json* data = body.is_object() ? jsonx::find(body, "/data") : nullptr;
  if (!data || !data->is_array()) return fail("bad embedding response");
  std::string out = "[";
  // Each element gives one array in the same order. One without an embedding becomes [], so the
  // results keep their positions; components that are not numbers are left out.
  for (const json& element : *data) {
    if (out.size() > 1) out += ',';
    out += '[';
    const json* embedding = element.is_object() ? jsonx::find(element, "/embedding") : nullptr;
    bool first = true;
    if (embedding && embedding->is_array()) {
      for (const json& component : *embedding) {
        if (!component.is_number()) continue;
        if (!first) out += ',';
        first = false;
        // Narrowing to float shortens the text: 0.10000000149011612 goes out as 0.1.
        write_component(static_cast<float>(component.get<double>()), out);
      }
    }
    out += ']';
  }
  out += ']';
  return shell::JsonText{std::move(out)};
}

Result<shell::Reply> ai_ping(App& app, commands::Call& call) {
  std::string provider = call.text("provider");
  auto key = provider_key(app.states.secrets, provider);
  // The key is looked up before the name is checked, so an unknown provider without a key gets "no
  // key".
  if (!key) return fail("no key");
  auto& state = app.states.ai;
  std::string base;
  if (provider == "tensorx")
    base = state.bases.tensorx;
  else if (provider == "cortecs")
    base = state.bases.cortecs;
  else
    return fail("unknown provider");

  auto started = std::chrono::steady_clock::now();
  net::Request request{"GET", base + "/models", {}, {}, state.limits.ping};
  auto reply = VORN_TRY(ProviderCall::bearer(std::move(*key)).send(std::move(request)));
  if (!reply.success()) return fail(provider + " returned " + status_text(reply.status()));
  // Time up to the reply head; the body is not waited for.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  reply.abort();  // only the status counts
  return json(static_cast<std::uint64_t>(std::max<std::int64_t>(0, ms)));
}

}  // namespace vorn::ai
