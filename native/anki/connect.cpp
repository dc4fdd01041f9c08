#include "anki/connect.hpp"

#include <algorithm>
#include <cctype>

#include "net/http.hpp"

namespace vorn::anki {

std::string connect_body(const std::string& action, const json& params) {
  // vorn::json keeps object members sorted, nested ones included, so the order on the wire is fixed.
  json body = json::object();
  body["action"] = action;
  body["params"] = params.is_null() ? json::object() : params;
  body["version"] = 6;
  return jsonx::dump(body);
}

Result<json> anki_connect_request(const std::string& address, const std::string& action, const json& params,
                                  const Limits& limits) {
  auto client = VORN_TRY(net::http_client());
  net::Request request;
  request.method = "POST";
  request.url = address;  // used exactly as stored: no scheme is guessed, only http and https go out
  request.body = net::Bytes{connect_body(action, params), "application/json"};
  request.limit = limits.request_timeout;
  // AnkiConnect listens beside Anki; a proxy from the environment has no business seeing its traffic.
  request.use_proxy = false;
  // Before the reply's head, every failure means the same to the page: Anki is not there.
  auto response = client->send(std::move(request));
  if (!response) return std::unexpected(Error::coded(kUnreachableCode, kUnreachable));

  // The status code is not looked at: AnkiConnect's answer is whatever JSON the body holds.
  std::string body;
  for (;;) {
    auto chunk = VORN_TRY(response->next_chunk());
    if (chunk.kind != net::Response::Chunk::Data) break;
    if (body.size() + chunk.data.size() > limits.max_reply_bytes) {
      response->abort();
      return fail("AnkiConnect's reply is larger than " + std::to_string(limits.max_reply_bytes) + " bytes");
    }
    body += chunk.data;
  }
  auto reply = jsonx::parse(body);
  if (!reply) return fail("error decoding response body");
  if (!reply->is_object()) return json(nullptr);
  if (auto error = reply->find("error"); error != reply->end() && !error->is_null()) {
    std::string text = error->is_string() ? error->get<std::string>() : jsonx::dump(*error);
    // AnkiConnect says so only in words: "cannot create note because it is a duplicate".
    std::string lower = text;
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
    bool duplicate = lower.find("duplicate") != std::string::npos;
    return std::unexpected(Error::coded(duplicate ? kDuplicateCode : kRefusedCode, "AnkiConnect: " + text));
  }
  if (auto result = reply->find("result"); result != reply->end()) return std::move(*result);
  return json(nullptr);
}

}  // namespace vorn::anki
