// The yardstick for memory: a minimal Qt Widgets window, shown for a moment, printing its peak
// resident set size in KiB. With the argument "chinese" it also shows one line of Chinese, so
// that a CJK font is loaded as it must be for any window of this program.
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <cstdio>

#include "bench/app/process_memory.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QWidget window;
    window.resize(911, 718);
    QLabel line(&window);
    if (argc > 1 && QString::fromUtf8(argv[1]) == QStringLiteral("chinese")) {
        line.setText(QString::fromUtf8("抖音视频榜 夏天的第一场雨"));
    }
    window.show();
    QTimer::singleShot(1500, [&] {
        std::printf("peak_rss_kib %ld\n", trelvano::bench::PeakRssKib());
        application.quit();
    });
    return QApplication::exec();
}
