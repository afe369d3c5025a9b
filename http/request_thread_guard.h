// A check that no request is made on the thread that must never wait for the network (the GUI
// thread): a request there would freeze the window for as long as the server takes.
#pragma once

#include <thread>

namespace trelvano {

enum class GuardViolation {
    Abort,    // the process ends with a message naming the thread: test builds
    LogOnce,  // one line on standard error, and the request goes ahead: the shipped program
};

// From now on, a request made on `thread` is a violation handled as `action`.
void ForbidRequestsOn(std::thread::id thread, GuardViolation action);
// No thread is forbidden any more.
void AllowRequestsEverywhere();

// Every exchange asks this first; false when the calling thread is forbidden, in which case the
// exchange fails at once without touching the network.
bool RequestAllowedHere();

}  // namespace trelvano
