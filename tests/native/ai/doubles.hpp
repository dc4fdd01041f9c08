#pragma once
// The loopback doubles of the service and the AI providers, and the pieces of a scripted stream.
#include <string>
#include <vector>

#include <sodium.h>

#include "../support/double_server.hpp"

namespace vorn::testing {

// The double with its listeners by name (service, tensorx, cortecs, elevenlabs).
class Doubles {
 public:
  std::string base(const std::string& name) const { return server_.base(name); }
  json control(const std::string& name, const std::string& route, const json& body = nullptr) const {
    return server_.control(name, route, body);
  }
  void reset() const {
    for (auto& [name, port] : server_.ports()) control(name, "reset", json::object());
  }
  void script(const std::string& name, const json& entry) const { control(name, "script", entry); }
  json requests(const std::string& name, const std::string& path = "") const {
    json out = json::array();
    for (const auto& r : control(name, "requests"))
      if (path.empty() || r["path"] == path) out.push_back(r);
    return out;
  }

 private:
  DoubleServer server_;
};

// One "data:" line of a stream, with its blank line.
inline std::string frame(const json& payload) { return "data: " + payload.dump() + "\n\n"; }
inline std::string content(const std::string& text) { return frame({{"choices", {{{"delta", {{"content", text}}}}}}}); }
// Pieces sent as their exact bytes (split characters, invalid UTF-8).
inline json raw_chunks(const std::vector<std::string>& pieces) {
  json out = json::array();
  for (const auto& p : pieces) {
    std::string encoded(sodium_base64_ENCODED_LEN(p.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(encoded.data(), encoded.size(), reinterpret_cast<const unsigned char*>(p.data()), p.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    encoded.pop_back();  // the terminating NUL
    out.push_back({{"raw", encoded}});
  }
  return out;
}
inline json chunks(const std::vector<std::string>& pieces, int delay = 0) {
  json out = json::array();
  for (const auto& p : pieces) out.push_back({{"text", p}, {"delay", delay}});
  return out;
}

}  // namespace vorn::testing
