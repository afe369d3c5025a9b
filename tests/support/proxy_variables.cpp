// Setting and restoring the proxy variables around tests.
#include "tests/support/proxy_variables.h"

#include <cstdlib>

namespace trelvano::testing {

const char* const kProxyVariableNames[8] = {"http_proxy",  "HTTP_PROXY", "https_proxy",
                                            "HTTPS_PROXY", "all_proxy",  "ALL_PROXY",
                                            "no_proxy",    "NO_PROXY"};

void ClearProxyVariables() {
    for (const char* name : kProxyVariableNames) {
        unsetenv(name);
    }
}

ProxyVariables::ProxyVariables(const std::map<std::string, std::string>& values) {
    for (const char* name : kProxyVariableNames) {
        const char* old = std::getenv(name);
        saved_[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
        const auto given = values.find(name);
        if (given != values.end()) {
            setenv(name, given->second.c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
}

ProxyVariables::~ProxyVariables() {
    for (const auto& [name, value] : saved_) {
        if (value) {
            setenv(name.c_str(), value->c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }
}

}  // namespace trelvano::testing
