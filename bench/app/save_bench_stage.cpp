// The saving benchmarks' stage.
#include "bench/app/save_bench_stage.h"

#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "app/window/main_window.h"
#include "http/transport_settings.h"

namespace trelvano::bench {
namespace {

constexpr qint64 kLimitMs = 600000;

// The platform is set before the application reads it.
int& Offscreen(int& argc) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return argc;
}

}  // namespace

std::optional<SaveBenchArguments> ReadSaveBenchArguments(int argc, char* argv[],
                                                         const SaveBenchArguments& defaults,
                                                         int leastCount, const char* usage) {
    SaveBenchArguments arguments = defaults;
    if (argc > 1) {
        arguments.count = std::atoi(argv[1]);
    }
    if (argc > 2) {
        arguments.megabytes = std::strtoul(argv[2], nullptr, 10);
    }
    if (arguments.count < leastCount || arguments.megabytes < 1) {
        std::fprintf(stderr, "usage: %s\n", usage);
        return std::nullopt;
    }
    return arguments;
}

// Offscreen runs while the constructor's argument is evaluated, so the variable is set before
// QApplication starts. It hands back the same int by reference, since QApplication keeps that
// reference and may change the count.
SaveBenchStage::SaveBenchStage(int& argc, char* argv[]) : application_(Offscreen(argc), argv) {}

bool SaveBenchStage::Serve(std::size_t megabytes) {
    if (!service_.Start() || home_.path().empty()) {
        std::fprintf(stderr, "the service double or the folder did not start\n");
        return false;
    }
    // The shift turns megabytes into bytes: 64 becomes 67,108,864 bytes of 'v', built whole in
    // memory.
    service_.SetMedia(std::string(megabytes << 20, 'v'), "");
    InstallTransportSettings({.extraCaFile = service_.CaFile(),
                              .processPendingEvents = nullptr,
                              .cancelRequested = nullptr});
    return true;
}

void SaveBenchStage::OpenWindow() {
    // The host comes first because the saving is built on a reference to it; members are destroyed
    // in reverse order, so the saving also goes first.
    host_.emplace();
    saving_.emplace(*host_, service_.Hosts(),
                    SaveFolders{home_.path() + "/Videos", home_.path() + "/Music"},
                    MakeTransportMediaFetcher(), home_.path() + "/state");
}

int SaveBenchStage::Run(const std::function<void()>& start, const std::function<bool()>& done,
                        const std::function<void()>& report) {
    QElapsedTimer clock;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        // Reaching the limit takes the same path as finishing, so the report is printed either
        // way. Stopping the ticker first keeps a later tick from reporting twice.
        if (done() || clock.elapsed() > kLimitMs) {
            ticker.stop();
            report();
            host_->Window().close();
        }
    });
    // Queued until the event loop runs. The limit includes the time `start` takes, but `done` is
    // not asked until `start` has returned.
    QTimer::singleShot(0, [&] {
        clock.start();
        start();
        ticker.start();
    });
    return host_->RunMainWindow();
}

}  // namespace trelvano::bench
