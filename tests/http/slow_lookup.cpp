// Stands in for the C library's getaddrinfo in this test executable (libcurl's resolver thread
// finds the executable's definition first): names under the slow domain sleep, then resolve to
// 127.0.0.1; every other name goes to the real lookup.
#include "tests/http/slow_lookup.h"

#include <dlfcn.h>
#include <netdb.h>

#include <cstring>
#include <string_view>
#include <thread>

namespace {

using Lookup = int (*)(const char*, const char*, const addrinfo*, addrinfo**);

bool IsSlowName(const char* node) {
    if (node == nullptr) {
        return false;
    }
    const std::string_view name(node);
    const std::string_view domain(trelvano::testing::kSlowDomain);
    return name.size() > domain.size() && name.substr(name.size() - domain.size()) == domain;
}

}  // namespace

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** result) {
    static const auto real = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "getaddrinfo"));
    if (real == nullptr) {
        return EAI_SYSTEM;
    }
    if (IsSlowName(node)) {
        std::this_thread::sleep_for(trelvano::testing::kSlowLookup);
        node = "127.0.0.1";
    }
    return real(node, service, hints, result);
}
