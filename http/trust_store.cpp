// One X509 store for the whole process; OpenSSL reference-counts it into each TLS context.
#include "http/trust_store.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "http/transport_settings.h"

namespace trelvano {
namespace {

X509_STORE* BuildStore(const std::string& systemBundle) {
    X509_STORE* store = X509_STORE_new();
    if (store == nullptr) {
        return nullptr;
    }
    bool loaded = !systemBundle.empty() && X509_STORE_load_file(store, systemBundle.c_str()) == 1;
    if (!loaded) {
        loaded = X509_STORE_set_default_paths(store) == 1;
    }
    const std::string& extra = CurrentTransportSettings().extraCaFile;
    if (!extra.empty()) {
        loaded = X509_STORE_load_file(store, extra.c_str()) == 1 || loaded;
    }
    if (!loaded) {
        X509_STORE_free(store);
        return nullptr;
    }
    return store;
}

}  // namespace

bool UseSharedTrustStore(void* sslContext, const std::string& systemBundle) {
    // Built once from the write-once settings and kept for the life of the process.
    static X509_STORE* const store = BuildStore(systemBundle);
    if (store == nullptr) {
        return false;
    }
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(sslContext), store);
    return true;
}

}  // namespace trelvano
