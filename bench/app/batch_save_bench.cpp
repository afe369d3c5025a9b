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
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/saving/save_progress_dialog.h"
#include "bench/app/gui_stall_meter.h"
#include "bench/app/save_bench_stage.h"
#include "features/ui/window_roles.h"
#include "tests/support/service_fixtures.h"
#include "text/charset.h"

namespace {

using namespace trelvano;

constexpr int kPlainClients = 2;  // as many as the program's downloads at once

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

// The yardstick's wall times, in seconds: plain libcurl, and plain libcurl flushing each file.
struct PlainTimes {
    double plain = 0;
    double flushed = 0;
};

// The yardstick, into a folder of its own.
PlainTimes TimePlainCurl(bench::SaveBenchStage& stage, int works) {
    std::vector<std::string> mediaUrls;
    for (int work = 0; work < works; ++work) {
        mediaUrls.push_back(stage.Service().MediaBase() +
                            "/media/video.mp4?id=" + testing::WorkId(work));
    }
    const std::string folder = stage.Home() + "/plain";
    std::filesystem::create_directories(folder);
    const std::string caFile = stage.Service().CaFile();
    PlainTimes times;
    times.plain = PlainCurlFetchAll(mediaUrls, caFile, folder, /*flushToDisk=*/false);
    times.flushed = PlainCurlFetchAll(mediaUrls, caFile, folder, /*flushToDisk=*/true);
    return times;
}

// The works list the batch saves.
void ListWorks(QtUiHost& host, const ServiceHosts& hosts, int works) {
    for (int row = 0; row < works; ++row) {
        host.ListAppendRow(kUserWorksList);
        host.ListSetCell(kUserWorksList, row, WorksColumn::Title,
                         Utf8ToGbk("作品 " + std::to_string(row + 1)));
        host.ListSetCell(kUserWorksList, row, WorksColumn::Link,
                         "https://" + hosts.webHost + "/video/" + testing::WorkId(row));
    }
}

struct BatchMeasure {
    double seconds = 0;
    bench::GuiThreadFigures gui;
    std::string result = "none";
};

void Report(const bench::SaveBenchArguments& arguments, const PlainTimes& plain,
            const BatchMeasure& batch) {
    const double seconds = batch.seconds;
    std::printf(
        "batch of %d works of %zu MB: %.2f s; plain libcurl, %d at a time: %.2f s\n"
        "longest_gap_ms %lld\nlongest_gui_busy_ms %.1f\nbatch_seconds "
        "%.3f\nplain_curl_seconds %.3f\n"
        "ratio_to_plain_curl %.3f\nplain_curl_fsync_seconds %.3f\n"
        "ratio_to_plain_curl_fsync %.3f\nbatch_result %s\n",
        arguments.count, arguments.megabytes, seconds, kPlainClients, plain.plain,
        static_cast<long long>(batch.gui.longestGapMs), batch.gui.longestBusyMs, seconds,
        plain.plain, plain.plain > 0 ? seconds / plain.plain : 0.0, plain.flushed,
        plain.flushed > 0 ? seconds / plain.flushed : 0.0, batch.result.c_str());
}

}  // namespace

int main(int argc, char* argv[]) {
    const auto arguments = bench::ReadSaveBenchArguments(argc, argv, {.count = 47, .megabytes = 4},
                                                         1, "batch_save_bench [WORKS [MEGABYTES]]");
    if (!arguments) {
        return 2;
    }
    bench::SaveBenchStage stage(argc, argv);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    if (!stage.Serve(arguments->megabytes)) {
        return 1;
    }
    const PlainTimes plain = TimePlainCurl(stage, arguments->count);
    stage.OpenWindow();
    ListWorks(stage.Host(), stage.Service().Hosts(), arguments->count);

    MediaSaving& saving = stage.Saving();
    bench::GuiThreadMeter meter;
    QElapsedTimer clock;
    BatchMeasure batch;
    const int code = stage.Run(
        [&] {
            clock.start();
            meter.Start();
            saving.Actions().saveAllWorks->trigger();
        },
        [&] {
            // The batch's end is told in a box; the figure is taken when the line says so.
            QLabel* line = saving.Progress().BatchLineFigures();
            const bool done = line != nullptr && line->text().startsWith(QStringLiteral("已保存"));
            if (done && batch.seconds == 0) {
                batch.seconds = static_cast<double>(clock.elapsed()) / 1000.0;
                batch.gui = meter.Stop();
                batch.result = line->text().toStdString();
            }
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                box->accept();
            }
            return done && QApplication::activeModalWidget() == nullptr;
        },
        [&] {
            if (batch.seconds == 0) {
                batch.gui = meter.Stop();  // out of time: what was measured so far
            }
            Report(*arguments, plain, batch);
        });
    curl_global_cleanup();
    return code;
}
