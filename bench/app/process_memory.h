// The process's peak resident set size, as the kernel counts it.
#pragma once

#include <fstream>
#include <string>

namespace trelvano::bench {

// VmHWM of /proc/self/status in KiB; 0 when it cannot be read.
inline long PeakRssKib() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmHWM:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
        status.ignore(4096, '\n');
    }
    return 0;
}

}  // namespace trelvano::bench
