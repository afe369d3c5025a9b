// The program as main() builds it, pointed at a running service double, measured from inside:
//
//   program_bench rss HOST CA_FILE   peak RSS (KiB) once the four lists are filled
//   program_bench gap HOST CA_FILE   the longest gap between ticks of a 5 ms timer on the GUI
//                                    thread while a Refresh runs (the double should delay
//                                    every answer)
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "app/gesture_handlers.h"
#include "app/main_window.h"
#include "app/qt_ui_host.h"
#include "bench/app/peak_rss.h"
#include "features/main_controller.h"
#include "http/transport_settings.h"

namespace {

constexpr trelvano::ListControl kBillboards[] = {
    trelvano::ListControl::超级列表框4, trelvano::ListControl::超级列表框5,
    trelvano::ListControl::超级列表框6, trelvano::ListControl::超级列表框1};

bool BillboardsFilled(trelvano::QtUiHost& host) {
    for (trelvano::ListControl list : kBillboards) {
        if (host.ListRowCount(list) < 50) {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 4 || (std::strcmp(argv[1], "rss") != 0 && std::strcmp(argv[1], "gap") != 0)) {
        std::fprintf(stderr, "usage: program_bench rss|gap HOST CA_FILE\n");
        return 2;
    }
    const bool measureGap = std::strcmp(argv[1], "gap") == 0;
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) {
        qputenv("QT_MEDIA_BACKEND", "gstreamer");
    }
    QApplication application(argc, argv);
    trelvano::QtUiHost host;
    const trelvano::Text serviceHost = argv[2];
    trelvano::MainController controller(
        host,
        trelvano::ServiceHosts{serviceHost, serviceHost, serviceHost, serviceHost, serviceHost});
    trelvano::InstallTransportSettings({
        .extraCaFile = argv[3],
        .processPendingEvents = [&host] { host.ProcessPendingEvents(); },
        .cancelRequested = [&host] { return host.IsClosing(); },
    });
    trelvano::ConnectGestures(host.Window(), trelvano::HandlersFor(controller));

    QElapsedTimer sinceStart;
    sinceStart.start();
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    bool refreshing = false;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (refreshing && sinceTick.isValid()) {
            longestGap = std::max(longestGap, sinceTick.elapsed());
        }
        sinceTick.restart();
    });

    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (sinceStart.elapsed() > 120000) {
            std::fprintf(stderr, "the billboards did not fill in time\n");
            host.Window().close();
            return;
        }
        if (!BillboardsFilled(host) || controller.IsLoadingBillboards()) {
            return;
        }
        poll.stop();
        if (!measureGap) {
            std::printf("peak_rss_kib %ld\n", trelvano::bench::PeakRssKib());
            host.Window().close();
            return;
        }
        // Refresh runs on the GUI thread; the ticker only fires while it lets events through.
        QTimer::singleShot(0, [&] {
            ticker.start();
            refreshing = true;
            QElapsedTimer refreshClock;
            refreshClock.start();
            controller.OnRefresh();
            refreshing = false;
            std::printf("refresh_ms %lld\nlongest_gap_ms %lld\n",
                        static_cast<long long>(refreshClock.elapsed()),
                        static_cast<long long>(longestGap));
            host.Window().close();
        });
    });
    poll.start();
    return host.RunMainWindow();
}
