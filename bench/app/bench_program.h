// The program as main() wires it, pointed at a running service double: the benchmarks measure it
// from inside.
#pragma once

#include <string>

#include "app/host/qt_ui_host.h"
#include "features/main_controller.h"

namespace trelvano::bench {

// Made after the QApplication, on the GUI thread.
class BenchProgram {
  public:
    BenchProgram(const std::string& serviceHost, const std::string& caFile);

    QtUiHost& Host() { return host_; }
    MainController& Controller() { return controller_; }
    MainWindow& Window() { return host_.Window(); }

    // True once each of the four billboard lists holds at least `rows` rows and no load runs.
    bool BillboardsFilled(int rows = 50);

  private:
    QtUiHost host_;
    MainController controller_;
};

// Sets the process up as main() does (allocator, media backend); call first in main().
// BENCH_PLAIN_ALLOCATOR=1 in the environment skips the allocator settings.
void PrepareProcess();

}  // namespace trelvano::bench
