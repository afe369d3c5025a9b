// The yardstick for memory: a minimal Qt Widgets window, shown for a moment, printing its peak
// resident set size in KiB.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdio>

#include "bench/app/peak_rss.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QWidget window;
    window.resize(911, 718);
    window.show();
    QTimer::singleShot(1500, [&] {
        std::printf("peak_rss_kib %ld\n", trelvano::bench::PeakRssKib());
        application.quit();
    });
    return QApplication::exec();
}
