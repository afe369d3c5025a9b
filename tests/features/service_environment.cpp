// Starts the service double once and points the transport at its test CA.
#include "tests/features/service_environment.h"

#include <gtest/gtest.h>

#include "http/transport_settings.h"
#include "text/charset.h"

namespace trelvano::testing {

namespace {

// One service double serves the whole test program: the environment starts it and installs
// transport settings that trust its CA file, and each FeatureTest then clears its requests and
// overrides before taking its hosts.
ServiceDouble* theDouble = nullptr;
std::function<void()> pendingEventsHook;

class ServiceEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        theDouble = new ServiceDouble();
        ASSERT_TRUE(theDouble->Start()) << "the service double did not start";
        // Installed once, so the lambda looks up the hook at every call and sees whichever one a
        // test sets later.
        InstallTransportSettings({.extraCaFile = theDouble->CaFile(),
                                  .processPendingEvents =
                                      [] {
                                          if (pendingEventsHook) {
                                              pendingEventsHook();
                                          }
                                      },
                                  .cancelRequested = nullptr});
    }
    void TearDown() override {
        delete theDouble;
        theDouble = nullptr;
    }
};

// Registers during static initialisation, before the tests run; GoogleTest owns and deletes the
// environment.
const auto* const registered = ::testing::AddGlobalTestEnvironment(new ServiceEnvironment);

}  // namespace

// Valid only between the environment's SetUp and TearDown.
ServiceDouble& Double() {
    return *theDouble;
}

void SetPendingEventsHook(std::function<void()> hook) {
    pendingEventsHook = std::move(hook);
}

Text G(const char* utf8) {
    return Utf8ToGbk(utf8);
}

void FeatureTest::SetUp() {
    Double().ClearRequests();
    Double().ClearOverrides();
    hosts = Double().Hosts();
}

void FeatureTest::TearDown() {
    // A hook may capture a test's locals, so it must not outlive that test.
    SetPendingEventsHook(nullptr);
}

}  // namespace trelvano::testing
