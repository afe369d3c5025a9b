// The in-memory host with background threads that wait to be run: a test sees what the caller
// did before handing work over, then runs the work on a thread of its own.
#pragma once

#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/in_memory_ui_host.h"

namespace trelvano::testing {

class DeferringUiHost : public InMemoryUiHost {
  public:
    void StartBackgroundThread(std::function<void()> routine) override {
        deferred_.push_back(std::move(routine));
    }

    std::size_t Deferred() const { return deferred_.size(); }

    // Runs the routines handed over so far, one after the other, on another thread, and waits
    // for them; answers that thread's id.
    std::thread::id RunDeferredOnAnotherThread() {
        std::vector<std::function<void()>> routines;
        routines.swap(deferred_);
        std::thread::id ranOn;
        std::thread worker([&] {
            ranOn = std::this_thread::get_id();
            for (std::function<void()>& routine : routines) {
                routine();
            }
        });
        worker.join();
        return ranOn;
    }

  private:
    std::vector<std::function<void()>> deferred_;
};

}  // namespace trelvano::testing
