#pragma once
// The loopback double of the maker's service, for the tests of the HTTP layer and the account.
#include <string>

#include "../support/double_server.hpp"

namespace vorn::testing {

class ServiceDouble {
 public:
  int port() const { return server_.port("service"); }
  std::string base() const { return server_.base("service"); }

  json control(const std::string& route, const json& body = nullptr) const {
    return server_.control("service", route, body);
  }

  void reset() const { control("reset", json::object()); }
  void reset_requests() const { control("clear", json::object()); }
  void script(const json& entry) const { control("script", entry); }
  void knobs(const json& values) const { control("knobs", values); }
  json requests() const { return control("requests"); }
  // The recorded requests to one path (control routes are never recorded).
  json requests_to(const std::string& path) const {
    json out = json::array();
    for (const auto& r : requests())
      if (r["path"] == path) out.push_back(r);
    return out;
  }
  // Signs a user in at the service directly: its token pair.
  json session(const std::string& email) const { return control("session", json{{"email", email}}); }

 private:
  DoubleServer server_;
};

}  // namespace vorn::testing
