// Generates the test CA once per test run and installs it, with the test hooks, as the
// transport settings before any request is made.
#include "tests/http/loopback_environment.h"

#include <gtest/gtest.h>

#include "http/transport_settings.h"
#include "tests/support/proxy_variables.h"

namespace trelvano::testing {

// A googletest environment registered during static initialization runs its SetUp ahead of the
// first test and fills the certificate slot that TrustedCertificates and StartServer read. The two
// atomics link tests to the installed hooks: one counts hook calls, the other holds the answer to
// the cancel question.
std::atomic<int> gPendingEventCalls{0};
std::atomic<bool> gCancelRequested{false};

namespace {

// Empty until SetUp assigns it and again after TearDown; the function-local static is built on
// first use, whatever the order of static initialization.
std::optional<TestCertificates>& Certificates() {
    static std::optional<TestCertificates> certificates;
    return certificates;
}

class LoopbackEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        Certificates() = TestCertificates::Generate();
        ASSERT_TRUE(Certificates().has_value()) << "openssl could not make the test CA";
        // Tests that want proxies of the environment set them; none come from outside.
        ClearProxyVariables();
        TransportSettings settings;
        settings.extraCaFile = Certificates()->caFile();
        settings.processPendingEvents = [] { ++gPendingEventCalls; };
        settings.cancelRequested = [] { return gCancelRequested.load(); };
        InstallTransportSettings(std::move(settings));
    }
    void TearDown() override { Certificates().reset(); }
};

// googletest takes ownership of the environment and deletes it.
[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new LoopbackEnvironment);

}  // namespace

// Call only between SetUp and TearDown, while the slot holds a value.
const TestCertificates& TrustedCertificates() {
    return *Certificates();
}

std::unique_ptr<TestServer> StartServer(bool tls, const TestCertificates* certificates) {
    auto server = std::make_unique<TestServer>();
    TestServerOptions options;
    if (tls) {
        const TestCertificates& chosen =
            certificates != nullptr ? *certificates : TrustedCertificates();
        options.certFile = chosen.certFile();
        options.keyFile = chosen.keyFile();
    }
    // EXPECT records a failed start but goes on, so the caller still gets a non-null server.
    EXPECT_TRUE(server->Start(options));
    return server;
}

RequestHandler Answer(std::string body, std::vector<std::string> headerLines) {
    return [body = std::move(body), headerLines = std::move(headerLines)](const RecordedRequest&) {
        TestResponse response;
        response.body = body;
        response.headerLines = headerLines;
        return response;
    };
}

}  // namespace trelvano::testing
