// The process's resident memory as the kernel counts it: now and at its peak.
#pragma once

#include <fstream>
#include <string>

namespace trelvano::bench {

// The value in KiB of a line of /proc/self/status ("VmRSS:", "VmHWM:"); 0 when unreadable.
inline long ProcStatusKib(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == field) {
            long kib = 0;
            status >> kib;
            return kib;
        }
        status.ignore(4096, '\n');
    }
    return 0;
}

inline long PeakRssKib() {
    return ProcStatusKib("VmHWM:");
}

inline long CurrentRssKib() {
    return ProcStatusKib("VmRSS:");
}

}  // namespace trelvano::bench
