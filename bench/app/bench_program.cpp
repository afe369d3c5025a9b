// Wiring of the program for the benchmarks, step for step as in main().
#include "bench/app/bench_program.h"

#include <cstdlib>
#include <string_view>

#include "app/allocator_tuning.h"
#include "app/input/gesture_handlers.h"
#include "features/ui/window_roles.h"
#include "http/transport_settings.h"

namespace trelvano::bench {

BenchProgram::BenchProgram(const std::string& serviceHost, const std::string& caFile)
    : controller_(host_,
                  ServiceHosts{serviceHost, serviceHost, serviceHost, serviceHost, serviceHost}) {
    host_.RegisterExitHandler([this] { controller_.OnExit(); });
    InstallTransportSettings({
        .extraCaFile = caFile,
        .processPendingEvents = [this] { host_.ProcessPendingEvents(); },
        .cancelRequested = [this] { return host_.IsClosing(); },
    });
    ConnectGestures(host_.Window(), HandlersFor(controller_));
}

bool BenchProgram::BillboardsFilled(int rows) {
    for (ListControl list : {kHotTopicsList, kRisingTopicsList, kVideoList, kHotSongsList}) {
        if (host_.ListRowCount(list) < rows) {
            return false;
        }
    }
    return !controller_.IsLoadingBillboards();
}

void PrepareProcess() {
    // BENCH_PLAIN_ALLOCATOR=1 leaves the C library's allocator as it comes, to measure what the
    // program's settings of it are worth.
    const char* plain = std::getenv("BENCH_PLAIN_ALLOCATOR");  // NOLINT(concurrency-mt-unsafe)
    if (plain == nullptr || std::string_view(plain) != "1") {
        TuneAllocatorForLongRuns();
    }
}

}  // namespace trelvano::bench
