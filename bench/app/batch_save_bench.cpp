// Saving a whole works list from the window while it stays live: the program's window, its
// saving lanes and progress window, against an in-process service double serving each work's
// media. Prints the longest gap between ticks of a 5 ms timer on the GUI thread while the batch
// runs (and, apart from the machine's load, the longest stretch of processor time the GUI thread
// spent between two ticks), the batch's wall time, and the wall time of plain libcurl fetching the
// same media files into files, two at a time, with their ratio; for comparison also plain libcurl
// flushing each file to the disk before the next, as the program does before a file takes its
// name.
//
//   batch_save_bench [WORKS [MEGABYTES]]   default: 47 works of 4 MB each
#include <curl/curl.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/host/qt_ui_host.h"
#include "app/saving/media_saving.h"
#include "app/saving/save_progress_dialog.h"
#include "app/window/main_window.h"
#include "bench/app/gui_stall_meter.h"
#include "features/ui/window_roles.h"
#include "http/transport_settings.h"
#include "tests/support/service_double.h"
#include "tests/support/service_fixtures.h"
#include "tests/support/temp_folder.h"
#include "text/charset.h"

namespace {

constexpr int kPlainClients = 2;  // as many as the program's downloads at once

// Processor time the calling thread has used, in microseconds.
long long ThreadCpuMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1000000LL + now.tv_nsec / 1000;
}

std::size_t WriteToFile(char* data, std::size_t size, std::size_t count, void* file) {
    return std::fwrite(data, size, count, static_cast<std::FILE*>(file));
}

// What a plain client does: `kPlainClients` threads take the next URL in turn, each with a
// fresh handle trusting the test CA, and write the body to a file of its own. Answers seconds.
double PlainCurlFetchAll(const std::vector<std::string>& urls, const std::string& caFile,
                         const std::string& folder, bool flushToDisk) {
    QElapsedTimer clock;
    clock.start();
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> clients;
    for (int client = 0; client < kPlainClients; ++client) {
        clients.emplace_back([&] {
            for (std::size_t at = next++; at < urls.size(); at = next++) {
                const std::string path = folder + "/" + std::to_string(at) + ".mp4";
                std::FILE* file = std::fopen(path.c_str(), "wb");
                CURL* curl = curl_easy_init();
                curl_easy_setopt(curl, CURLOPT_URL, urls[at].c_str());
                curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
                curl_easy_setopt(curl, CURLOPT_PROXY, "");
                curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteToFile);
                curl_easy_setopt(curl, CURLOPT_WRITEDATA, file);
                curl_easy_perform(curl);
                curl_easy_cleanup(curl);
                if (flushToDisk) {
                    std::fflush(file);
                    fsync(fileno(file));
                }
                std::fclose(file);
            }
        });
    }
    for (std::thread& client : clients) {
        client.join();
    }
    return clock.elapsed() / 1000.0;
}

}  // namespace

int main(int argc, char* argv[]) {
    const int works = argc > 1 ? std::atoi(argv[1]) : 47;
    const std::size_t megabytes = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 4;
    if (works < 1 || megabytes < 1) {
        std::fprintf(stderr, "usage: batch_save_bench [WORKS [MEGABYTES]]\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    curl_global_init(CURL_GLOBAL_DEFAULT);

    trelvano::testing::ServiceDouble service;
    trelvano::testing::TempFolder home;
    if (!service.Start() || home.path().empty()) {
        std::fprintf(stderr, "the service double or the folder did not start\n");
        return 1;
    }
    service.SetMedia(std::string(megabytes << 20, 'v'), "");
    trelvano::InstallTransportSettings({.extraCaFile = service.CaFile(),
                                        .processPendingEvents = nullptr,
                                        .cancelRequested = nullptr});

    // The yardstick first, into a folder of its own.
    std::vector<std::string> mediaUrls;
    for (int work = 0; work < works; ++work) {
        mediaUrls.push_back(service.MediaBase() +
                            "/media/video.mp4?id=" + trelvano::testing::WorkId(work));
    }
    const std::string plainFolder = home.path() + "/plain";
    std::filesystem::create_directories(plainFolder);
    const double plainSeconds =
        PlainCurlFetchAll(mediaUrls, service.CaFile(), plainFolder, /*flushToDisk=*/false);
    const double flushedSeconds =
        PlainCurlFetchAll(mediaUrls, service.CaFile(), plainFolder, /*flushToDisk=*/true);

    trelvano::QtUiHost host;
    trelvano::MediaSaving saving(host, service.Hosts(),
                                 {home.path() + "/Videos", home.path() + "/Music"},
                                 trelvano::MakeTransportMediaFetcher(), home.path() + "/state");
    for (int row = 0; row < works; ++row) {
        host.ListAppendRow(trelvano::kUserWorksList);
        host.ListSetCell(trelvano::kUserWorksList, row, trelvano::WorksColumn::Title,
                         trelvano::Utf8ToGbk("作品 " + std::to_string(row + 1)));
        host.ListSetCell(
            trelvano::kUserWorksList, row, trelvano::WorksColumn::Link,
            "https://" + service.Hosts().webHost + "/video/" + trelvano::testing::WorkId(row));
    }

    trelvano::bench::GuiStallMeter stalls;
    QElapsedTimer clock;
    double batchSeconds = 0;
    long long lastCpu = 0;
    long long longestBusyUs = 0;
    QTimer watch;
    watch.setTimerType(Qt::PreciseTimer);
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (batchSeconds == 0) {
            const long long cpu = ThreadCpuMicroseconds();
            longestBusyUs = std::max(longestBusyUs, cpu - lastCpu);
            lastCpu = cpu;
        }
        // The batch's end is told in a box; the figure is taken when the line says so.
        QLabel* line = saving.Progress().BatchLineFigures();
        const bool done = line != nullptr && line->text().startsWith(QStringLiteral("已保存"));
        if (done && batchSeconds == 0) {
            batchSeconds = clock.elapsed() / 1000.0;
            stalls.Stop();
        }
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            box->accept();
        }
        if ((done && QApplication::activeModalWidget() == nullptr) || clock.elapsed() > 600000) {
            watch.stop();
            std::printf(
                "batch of %d works of %zu MB: %.2f s; plain libcurl, %d at a time: %.2f s\n"
                "longest_gap_ms %lld\nlongest_gui_busy_ms %.1f\nbatch_seconds "
                "%.3f\nplain_curl_seconds %.3f\n"
                "ratio_to_plain_curl %.3f\nplain_curl_fsync_seconds %.3f\n"
                "ratio_to_plain_curl_fsync %.3f\nbatch_result %s\n",
                works, megabytes, batchSeconds, kPlainClients, plainSeconds,
                static_cast<long long>(stalls.LongestGapMs()), longestBusyUs / 1000.0, batchSeconds,
                plainSeconds, plainSeconds > 0 ? batchSeconds / plainSeconds : 0.0, flushedSeconds,
                flushedSeconds > 0 ? batchSeconds / flushedSeconds : 0.0,
                line != nullptr ? line->text().toStdString().c_str() : "none");
            host.Window().close();
        }
    });
    QTimer::singleShot(0, [&] {
        clock.start();
        stalls.Start();
        lastCpu = ThreadCpuMicroseconds();
        saving.Actions().saveAllWorks->trigger();
        watch.start();
    });
    const int code = host.RunMainWindow();
    curl_global_cleanup();
    return code;
}
