// The standard proxy variables for tests: cleared for loopback suites, or set for one test and
// put back afterwards.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace trelvano::testing {

// http_proxy, https_proxy, all_proxy and no_proxy in both cases.
extern const char* const kProxyVariableNames[8];

// Clears every proxy variable, so a developer's own proxy never carries a loopback test's
// requests. Call before any thread starts.
void ClearProxyVariables();

// Sets the named proxy variables, clears the others, and puts everything back when it goes.
class ProxyVariables {
  public:
    explicit ProxyVariables(const std::map<std::string, std::string>& values);
    ProxyVariables(const ProxyVariables&) = delete;
    ProxyVariables& operator=(const ProxyVariables&) = delete;
    ~ProxyVariables();

  private:
    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace trelvano::testing
