/*
 * Sends one request with a credential in a header and takes that credential out of the failure
 * texts that come back. A ProviderCall holds the secret, and each ProviderReply keeps its own copy
 * of the call, so it can redact after the original is gone.
 */
#include "ai/provider_call.hpp"

#include "account/service.hpp"

namespace vorn::ai {

namespace {

// Only the failure text is rewritten; a successful result passes through as it came.
template <class T>
Result<T> redacted(Result<T> result, const ProviderCall& call) {
  if (!result) return fail(call.redact(std::move(result.error().message)));
  return result;
}

}  // namespace

ProviderCall::ProviderCall(std::string header, std::string prefix, std::string secret)
    : header_(std::move(header)), prefix_(std::move(prefix)), secret_(std::move(secret)) {}

ProviderCall ProviderCall::bearer(std::string key) { return ProviderCall("Authorization", "Bearer ", std::move(key)); }

ProviderCall ProviderCall::with_header(std::string name, std::string key) {
  return ProviderCall(std::move(name), "", std::move(key));
}

Result<ProviderReply> ProviderCall::send(net::Request request, const net::Cancel& cancel) const {
  request.headers.emplace(request.headers.begin(), header_, prefix_ + secret_);
  auto client = VORN_TRY(redacted(net::http_client(), *this));
  auto response = VORN_TRY(redacted(client->send(std::move(request), cancel), *this));
  return ProviderReply(std::move(response), *this);
}

std::string ProviderCall::redact(std::string text) const {
  // An empty search text matches at every position, so the loop below would never end.
  if (secret_.empty()) return text;
  constexpr std::string_view kMask = "[redacted]";
  // The search resumes behind the mask. Otherwise a secret such as "red" would be found again
  // inside "[redacted]" without end.
  for (std::size_t at = text.find(secret_); at != std::string::npos; at = text.find(secret_, at + kMask.size()))
    text.replace(at, secret_.size(), kMask);
  return text;
}

Result<std::string> ProviderReply::bytes() { return redacted(response_.bytes(), call_); }

Result<json> ProviderReply::json_value() { return redacted(response_.json_value(), call_); }

Result<net::Response::Chunk> ProviderReply::next_chunk(std::chrono::steady_clock::time_point until) {
  return redacted(response_.next_chunk(until), call_);
}

Error ProviderReply::service_error() {
  Error error = account::service_error(response_);
  error.message = call_.redact(std::move(error.message));
  return error;
}

}  // namespace vorn::ai
