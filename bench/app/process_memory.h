// A process's resident memory and CPU time as the kernel counts them: this process's or
// another's, by its id.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace trelvano::bench {

// "self", or the id of another process.
inline std::string ProcName(long pid) {
    return pid == 0 ? std::string("self") : std::to_string(pid);
}

// The value in KiB of a line of /proc/PID/status ("VmRSS:", "VmHWM:"); 0 when unreadable.
inline long ProcStatusKib(const std::string& field, long pid = 0) {
    std::ifstream status("/proc/" + ProcName(pid) + "/status");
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

inline long PeakRssKib(long pid = 0) {
    return ProcStatusKib("VmHWM:", pid);
}

inline long CurrentRssKib(long pid = 0) {
    return ProcStatusKib("VmRSS:", pid);
}

// User plus system CPU time of the process, all its threads, in seconds; 0 when unreadable.
inline double CpuSeconds(long pid = 0) {
    std::ifstream file("/proc/" + ProcName(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The command name may hold spaces; the fields after it are counted from its ")".
    const auto close = text.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int index = 3; fields >> field && index <= 15; ++index) {
        if (index == 14 || index == 15) {  // utime, stime
            ticks += std::stod(field);
        }
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Where the memory is: a copy of the process's /proc/PID/smaps, written to
// BENCH_SMAPS_OUT with `suffix` appended, when that is set.
inline void KeepSmaps(const std::string& suffix, long pid = 0) {
    const char* out = std::getenv("BENCH_SMAPS_OUT");  // NOLINT(concurrency-mt-unsafe)
    if (out == nullptr) {
        return;
    }
    std::ifstream in("/proc/" + ProcName(pid) + "/smaps", std::ios::binary);
    std::ofstream copy(std::string(out) + suffix, std::ios::binary);
    copy << in.rdbuf();
}

}  // namespace trelvano::bench
