// The service double as a program of its own, for the end-to-end test and the benchmarks.
//
//   trelvano_service_double --port 443 --dns creator.douyin.com,... --ca-out ca.pem
//       --log requests.log [--delay-ms 500] [--media-dir DIR] [--host-name NAME]
//       [--plain-http-media | --keep-alive-media] [--media-mp4 FILE] [--number-play-urls]
//       [--item-durations-ms 700,700,2600] [--timing-log times.log] [--media-base URL]
//
// --media-mp4 serves that file as the video instead of the one made in --media-dir, and
// --media-base URL makes play URLs point at URL (a relay in front of the media server).
//
// It prints "ready <port>" once serving, appends one line per request to the log
// (METHOD TARGET, then the header lines indented), and stops on SIGTERM or SIGINT. The timing
// log has one line per request, "MICROSECONDS METHOD TARGET", the time when it was received on
// the machine's monotonic clock (CLOCK_MONOTONIC), for benchmarks that time what a client does.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/service_double.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;
void RequestStop(int) {
    stopRequested = 1;
}

std::vector<std::string> SplitCommas(const std::string& text) {
    std::vector<std::string> parts;
    std::stringstream stream(text);
    std::string part;
    while (std::getline(stream, part, ',')) {
        if (!part.empty()) {
            parts.push_back(part);
        }
    }
    return parts;
}

void WriteRequest(std::ofstream& log, const trelvano::testing::RecordedRequest& request) {
    log << request.method << " " << request.target << "\n";
    for (const auto& line : request.headerLines) {
        log << "  " << line << "\n";
    }
    log.flush();
}

void WriteTiming(std::ofstream& log, const trelvano::testing::RecordedRequest& request) {
    const auto since = request.receivedAt.time_since_epoch();
    log << std::chrono::duration_cast<std::chrono::microseconds>(since).count() << " "
        << request.method << " " << request.target << "\n";
    log.flush();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace trelvano::testing;
    ServiceDoubleOptions options;
    std::string caOut;
    std::string logPath;
    std::string mediaDir;
    std::string mediaMp4;
    std::string timingLogPath;
    for (int i = 1; i < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--plain-http-media" || key == "--number-play-urls" ||
            key == "--keep-alive-media") {
            (key == "--plain-http-media"   ? options.plainHttpMedia
             : key == "--keep-alive-media" ? options.keepAliveMedia
                                           : options.numberPlayUrls) = true;
            --i;  // a flag without a value
            continue;
        }
        if (i + 1 >= argc) {
            std::cerr << "option " << key << " needs a value\n";
            return 2;
        }
        const std::string value = argv[i + 1];
        if (key == "--port") {
            options.port = static_cast<std::uint16_t>(std::atoi(value.c_str()));
        } else if (key == "--address") {
            options.address = value;
        } else if (key == "--dns") {
            options.extraDnsNames = SplitCommas(value);
        } else if (key == "--host-name") {
            options.hostName = value;
        } else if (key == "--delay-ms") {
            options.delay = std::chrono::milliseconds(std::atoi(value.c_str()));
        } else if (key == "--ca-out") {
            caOut = value;
        } else if (key == "--log") {
            logPath = value;
        } else if (key == "--media-dir") {
            mediaDir = value;
        } else if (key == "--media-base") {
            options.mediaBase = value;
        } else if (key == "--media-mp4") {
            mediaMp4 = value;
        } else if (key == "--timing-log") {
            timingLogPath = value;
        } else if (key == "--item-durations-ms") {
            for (const std::string& duration : SplitCommas(value)) {
                options.itemDurationsMs.push_back(std::atoi(duration.c_str()));
            }
        } else if (key == "--user") {
            // --user SECUID:NICKNAME:WORKS
            const std::size_t a = value.find(':');
            const std::size_t b = value.rfind(':');
            if (a != std::string::npos && b != a) {
                options.extraUsers.push_back({value.substr(0, a), value.substr(a + 1, b - a - 1),
                                              std::atoi(value.substr(b + 1).c_str())});
            }
        } else {
            std::cerr << "unknown option " << key << "\n";
            return 2;
        }
    }

    ServiceDouble service;
    if (!service.Start(options)) {
        std::cerr << "the service double did not start\n";
        return 1;
    }
    if (!mediaDir.empty()) {
        std::filesystem::create_directories(mediaDir);
        GeneratedMedia media = GenerateTestMedia(mediaDir);
        if (!mediaMp4.empty()) {
            std::ifstream file(mediaMp4, std::ios::binary);
            media.mp4.assign(std::istreambuf_iterator<char>(file), {});
        }
        service.SetMedia(std::move(media.mp4), std::move(media.mp3));
    }
    if (!caOut.empty()) {
        std::filesystem::copy_file(service.CaFile(), caOut,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    std::signal(SIGTERM, RequestStop);
    std::signal(SIGINT, RequestStop);
    std::cout << "media_base " << service.MediaBase() << "\n";
    std::cout << "media_port " << service.mediaServer().port() << "\n";
    std::cout << "ready " << service.server().port() << std::endl;

    // Each server's requests are logged in the order it recorded them.
    struct Source {
        TestServer& server;
        std::size_t logged = 0;
    };
    Source sources[] = {{service.server()}, {service.mediaServer()}};
    std::ofstream log;
    if (!logPath.empty()) {
        log.open(logPath, std::ios::app);
    }
    std::ofstream timingLog;
    if (!timingLogPath.empty()) {
        timingLog.open(timingLogPath, std::ios::app);
    }
    while (!stopRequested) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        for (Source& source : sources) {
            const auto requests = source.server.Requests();
            for (; source.logged < requests.size(); ++source.logged) {
                const RecordedRequest& request = requests[source.logged];
                if (log.is_open()) {
                    WriteRequest(log, request);
                }
                if (timingLog.is_open()) {
                    WriteTiming(timingLog, request);
                }
            }
        }
    }
    service.Stop();
    return 0;
}
