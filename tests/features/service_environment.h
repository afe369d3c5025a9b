// One service double for the whole feature test run, trusted by the transport.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "tests/support/in_memory_ui_host.h"
#include "tests/support/service_double.h"

namespace trelvano::testing {

ServiceDouble& Double();

// What the transport's pending-events hook does during the current test ("" after each test).
void SetPendingEventsHook(std::function<void()> hook);

// The GBK form of a UTF-8 literal, for comparing with what the features wrote.
Text G(const char* utf8);

// A fresh in-memory host and a cleared request log for every test.
class FeatureTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    InMemoryUiHost ui;
    ServiceHosts hosts;
};

}  // namespace trelvano::testing
