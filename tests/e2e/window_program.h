// What the suites of the real window share: the program as main() wires it against the service
// double, a run of its window driven by a step function, and one double for a whole suite.
#pragma once

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>
#include <chrono>
#include <functional>
#include <string>

#include "app/host/qt_ui_host.h"
#include "app/input/gesture_handlers.h"
#include "app/window/main_window.h"
#include "features/main_controller.h"
#include "http/transport_settings.h"
#include "tests/support/service_double.h"

namespace trelvano::testing {

// The window's host and the controller, pointed at `hosts`, requests trusting `caFile`, the
// gestures connected. A suite adds what its part of main() adds.
class WindowProgram {
  public:
    WindowProgram(const ServiceHosts& hosts, const std::string& caFile)
        : controller_(host_, hosts) {
        InstallTransportSettings({.extraCaFile = caFile,
                                  .processPendingEvents = [this] { host_.ProcessPendingEvents(); },
                                  .cancelRequested = [this] { return host_.IsClosing(); }});
        ConnectGestures(host_.Window(), HandlersFor(controller_));
    }
    virtual ~WindowProgram() { InstallTransportSettings({}); }
    WindowProgram(const WindowProgram&) = delete;
    WindowProgram& operator=(const WindowProgram&) = delete;

    // Whether a step may be called again from inside a loop it started itself, as a message box
    // runs one.
    enum class Nesting { Allowed, Refused };

    // Runs the window, calling `step` every 20 ms until it answers true or `limit` has passed;
    // then closes the window. Answers the exit code.
    int Run(const std::function<bool()>& step, std::chrono::milliseconds limit,
            Nesting nesting = Nesting::Allowed) {
        QElapsedTimer clock;
        clock.start();
        QTimer timer;
        timer.setInterval(20);
        bool stepping = false;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (stepping && nesting == Nesting::Refused) {
                return;
            }
            stepping = true;
            const bool done = step();
            stepping = false;
            if (done || clock.elapsed() > limit.count()) {
                timer.stop();
                host_.Window().close();
            }
        });
        timer.start();
        return host_.RunMainWindow();
    }

    QtUiHost& host() { return host_; }
    MainController& controller() { return controller_; }

  protected:
    QtUiHost host_;
    MainController controller_;
};

// One double for the whole suite: the transport builds its trust store once per process.
class ServiceSuiteTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        service = new ServiceDouble();
        ASSERT_TRUE(service->Start());
    }
    static void TearDownTestSuite() {
        delete service;
        service = nullptr;
    }

    static inline ServiceDouble* service = nullptr;
};

}  // namespace trelvano::testing
