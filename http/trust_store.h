// The certificates every TLS exchange trusts: the system's store plus the settings' extra CA,
// loaded once per process instead of once per connection.
#pragma once

#include <string>

namespace trelvano {

// Makes the TLS context (an OpenSSL SSL_CTX) verify against the shared store, which is built
// on first use from `systemBundle` and the extra CA file of the transport settings. False
// when no certificate could be loaded.
bool UseSharedTrustStore(void* sslContext, const std::string& systemBundle);

}  // namespace trelvano
