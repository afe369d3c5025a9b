// The forbidden thread is the one process-wide setting of this check: it is written once when
// the window is made and read by every request, so it lives in atomics.
#include "http/request_thread_guard.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace trelvano {

namespace {

struct Guard {
    std::atomic<std::thread::id> forbidden{};
    std::atomic<GuardViolation> action{GuardViolation::LogOnce};
    std::atomic<bool> logged{false};
};

Guard& TheGuard() {
    static Guard guard;
    return guard;
}

}  // namespace

void ForbidRequestsOn(std::thread::id thread, GuardViolation action) {
    TheGuard().action = action;
    TheGuard().forbidden = thread;
}

void AllowRequestsEverywhere() {
    TheGuard().forbidden = std::thread::id();
}

bool RequestAllowedHere() {
    Guard& guard = TheGuard();
    if (guard.forbidden.load() == std::thread::id() ||
        guard.forbidden.load() != std::this_thread::get_id()) {
        return true;
    }
    if (guard.action.load() == GuardViolation::Abort) {
        std::fprintf(stderr,
                     "trelvano: a request was made on the GUI thread; it must run on a "
                     "background thread\n");
        std::abort();
    }
    if (!guard.logged.exchange(true)) {
        std::fprintf(stderr, "trelvano: a request was made on the GUI thread\n");
    }
    return true;
}

}  // namespace trelvano
