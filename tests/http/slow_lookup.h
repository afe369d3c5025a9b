// A name lookup that takes long, for tests of what waits on it: the test executable's own
// getaddrinfo answers names under kSlowDomain with 127.0.0.1, after kSlowLookup.
#pragma once

#include <chrono>

namespace trelvano::testing {

inline constexpr char kSlowDomain[] = ".slow-dns.test";
inline constexpr std::chrono::seconds kSlowLookup{5};

}  // namespace trelvano::testing
