// The test CA every HTTP test trusts, installed in the transport settings once, and the
// switches the tests hold for the wait hook and the cancel flag.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "tests/support/test_certificates.h"
#include "tests/support/test_server.h"

namespace trelvano::testing {

// Calls of the settings' pending-event hook so far.
extern std::atomic<int> gPendingEventCalls;
// What the settings' cancel flag answers.
extern std::atomic<bool> gCancelRequested;

// The test CA and server certificate for localhost / 127.0.0.1 / ::1.
const TestCertificates& TrustedCertificates();

// Starts a plain or TLS server with the trusted certificate; fails the test when it cannot.
std::unique_ptr<TestServer> StartServer(bool tls, const TestCertificates* certificates = nullptr);

// A handler that answers 200 with `body` and the given header lines.
RequestHandler Answer(std::string body, std::vector<std::string> headerLines = {});

// An engine's tests: a TLS server on loopback answering "body" to every request.
class EngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        server = StartServer(true);
        server->SetFallback(Answer("body", FallbackHeaderLines()));
    }

    // Header lines of the fallback answer besides the framing ones.
    virtual std::vector<std::string> FallbackHeaderLines() const { return {}; }

    // The one request the server received (a failure when there is not exactly one).
    RecordedRequest OnlyRequest() const {
        const auto requests = server->Requests();
        EXPECT_EQ(requests.size(), 1u);
        return requests.empty() ? RecordedRequest{} : requests.front();
    }

    std::string HostLine() const { return "Host: 127.0.0.1:" + std::to_string(server->port()); }

    std::unique_ptr<TestServer> server;
};

}  // namespace trelvano::testing
