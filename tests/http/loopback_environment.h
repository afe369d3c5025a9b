// The test CA every HTTP test trusts, installed in the transport settings once, and the
// switches the tests hold for the wait hook and the cancel flag.
#pragma once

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

}  // namespace trelvano::testing
