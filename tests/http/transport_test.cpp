// The transport's choice of proxy from the engines' proxy texts, and its trust store.
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>

#include "http/curl_transport.h"
#include "http/request_engines.h"
#include "http/trust_store.h"
#include "tests/http/loopback_environment.h"

namespace trelvano {
namespace {

struct ProxyCase {
    std::string text;
    bool https;
    ProxyKind kind;
    std::string proxy;
};

TEST(ChooseProxy, NamedFormsServeTheirSchemesOnly) {
    const ProxyCase cases[] = {
        {"", false, ProxyKind::Direct, ""},
        {"h:1", false, ProxyKind::Http, "h:1"},
        {"h:1", true, ProxyKind::Http, "h:1"},
        {"http=h:1", false, ProxyKind::Http, "h:1"},
        {"http=h:1", true, ProxyKind::Direct, ""},
        {"https=h:2", true, ProxyKind::Http, "h:2"},
        {"http=h:1;https=h:2", true, ProxyKind::Http, "h:2"},
        {"SOCKS=s:9", false, ProxyKind::Socks, "s:9"},
        {"SOCKS=s:9", true, ProxyKind::Socks, "s:9"},
    };
    for (const auto& c : cases) {
        TransportRequest request;
        ChooseProxy(c.text, c.https, request);
        EXPECT_EQ(request.proxyKind, c.kind) << c.text << " " << c.https;
        EXPECT_EQ(request.proxy, c.proxy) << c.text << " " << c.https;
    }
}

}  // namespace
}  // namespace trelvano

namespace trelvano::testing {
namespace {

// Both the system's certificates and the test CA must be in the one store every TLS context
// uses; a CA blob or file option would quietly have replaced the system's.
TEST(SharedTrustStore, HoldsTheSystemStoreAndTheExtraCa) {
    auto server = StartServer(true);
    server->SetFallback(Answer("ok"));
    ASSERT_EQ(WinInetRequest(server->Url("/")), ToBytes("ok"));

    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()),
                                                              &SSL_CTX_free);
    ASSERT_TRUE(UseSharedTrustStore(context.get(), "/etc/ssl/certs/ca-certificates.crt"));
    X509_STORE* store = SSL_CTX_get_cert_store(context.get());
    STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
    bool hasTestCa = false;
    int certificates = 0;
    for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
        X509* certificate = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i));
        if (certificate == nullptr) {
            continue;
        }
        ++certificates;
        char name[256];
        X509_NAME_oneline(X509_get_subject_name(certificate), name, sizeof name);
        hasTestCa = hasTestCa || std::string(name) == "/CN=Trelvano Test CA";
    }
    EXPECT_TRUE(hasTestCa);
    // Debian's bundle holds well over a hundred authorities.
    EXPECT_GT(certificates, 100);
}

}  // namespace
}  // namespace trelvano::testing
