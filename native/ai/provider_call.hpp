#pragma once
// One request to an AI provider, or to the service on the user's behalf. The call holds the route's key
// or token: it alone puts it into the request, and every text it hands back has it taken out, so no
// key or token ever reaches an error text, a page or the log.
#include <chrono>
#include <string>
#include <string_view>

#include "ai/routes.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "net/http.hpp"

namespace vorn::ai {

class ProviderReply;

class ProviderCall {
 public:
  // "Authorization: Bearer {key}", the way the service and the chat providers take it.
  static ProviderCall bearer(std::string key);
  explicit ProviderCall(const AiRoute& route) : ProviderCall(bearer(route.key)) {}
  explicit ProviderCall(const ServiceCredentials& credentials) : ProviderCall(bearer(credentials.token)) {}
  // The key in a header of the provider's own (ElevenLabs' "xi-api-key").
  static ProviderCall with_header(std::string name, std::string key);

  // Adds the credential and sends through the process's client; a failure's text comes back redacted.
  Result<ProviderReply> send(net::Request request, const net::Cancel& cancel = {}) const;

  // `text` with every occurrence of the credential replaced by "[redacted]": for texts made from what
  // the provider sent back.
  std::string redact(std::string text) const;

 private:
  ProviderCall(std::string header, std::string prefix, std::string secret);
  std::string header_, prefix_, secret_;
};

// A provider's reply whose head has arrived. What it reads and every failure text it returns are
// redacted like the call's own.
class ProviderReply {
 public:
  ProviderReply(net::Response response, ProviderCall call) : response_(std::move(response)), call_(std::move(call)) {}

  int status() const { return response_.status(); }
  bool success() const { return response_.success(); }

  Result<std::string> bytes();
  Result<json> json_value();
  Result<net::Response::Chunk> next_chunk(
      std::chrono::steady_clock::time_point until = std::chrono::steady_clock::time_point::max());
  // The service's coded error of a reply outside 200-299 (reads the body).
  Error service_error();
  void abort() { response_.abort(); }

  std::string redact(std::string text) const { return call_.redact(std::move(text)); }

 private:
  net::Response response_;
  ProviderCall call_;
};

}  // namespace vorn::ai
