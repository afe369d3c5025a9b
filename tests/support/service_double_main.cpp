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
#include <optional>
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

// What the command line asks for.
struct Arguments {
    trelvano::testing::ServiceDoubleOptions options;
    std::string caOut;
    std::string logPath;
    std::string mediaDir;
    std::string mediaMp4;
    std::string timingLogPath;
};

// A flag without a value; false when `key` is none.
bool TakeFlag(const std::string& key, Arguments& arguments) {
    trelvano::testing::ServiceDoubleOptions& options = arguments.options;
    bool* flag = key == "--plain-http-media"   ? &options.plainHttpMedia
                 : key == "--keep-alive-media" ? &options.keepAliveMedia
                 : key == "--number-play-urls" ? &options.numberPlayUrls
                                               : nullptr;
    if (flag != nullptr) {
        *flag = true;
    }
    return flag != nullptr;
}

// --user SECUID:NICKNAME:WORKS
void TakeUser(const std::string& value, trelvano::testing::ServiceDoubleOptions& options) {
    const std::size_t a = value.find(':');
    const std::size_t b = value.rfind(':');
    if (a != std::string::npos && b != a) {
        options.extraUsers.push_back({value.substr(0, a), value.substr(a + 1, b - a - 1),
                                      std::atoi(value.substr(b + 1).c_str())});
    }
}

// An option with its value; false when `key` is none.
bool TakeOption(const std::string& key, const std::string& value, Arguments& arguments) {
    trelvano::testing::ServiceDoubleOptions& options = arguments.options;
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
        arguments.caOut = value;
    } else if (key == "--log") {
        arguments.logPath = value;
    } else if (key == "--media-dir") {
        arguments.mediaDir = value;
    } else if (key == "--media-base") {
        options.mediaBase = value;
    } else if (key == "--media-mp4") {
        arguments.mediaMp4 = value;
    } else if (key == "--timing-log") {
        arguments.timingLogPath = value;
    } else if (key == "--item-durations-ms") {
        for (const std::string& duration : SplitCommas(value)) {
            options.itemDurationsMs.push_back(std::atoi(duration.c_str()));
        }
    } else if (key == "--user") {
        TakeUser(value, options);
    } else {
        return false;
    }
    return true;
}

// The arguments, or nothing (with the reason on stderr).
std::optional<Arguments> ReadArguments(int argc, char** argv) {
    Arguments arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string key = argv[i];
        if (TakeFlag(key, arguments)) {
            continue;
        }
        if (i + 1 >= argc) {
            std::cerr << "option " << key << " needs a value\n";
            return std::nullopt;
        }
        if (!TakeOption(key, argv[++i], arguments)) {
            std::cerr << "unknown option " << key << "\n";
            return std::nullopt;
        }
    }
    return arguments;
}

// The media made in --media-dir, the video from --media-mp4 when given.
void ServeMedia(trelvano::testing::ServiceDouble& service, const Arguments& arguments) {
    if (arguments.mediaDir.empty()) {
        return;
    }
    std::filesystem::create_directories(arguments.mediaDir);
    trelvano::testing::GeneratedMedia media =
        trelvano::testing::GenerateTestMedia(arguments.mediaDir);
    if (!arguments.mediaMp4.empty()) {
        std::ifstream file(arguments.mediaMp4, std::ios::binary);
        media.mp4.assign(std::istreambuf_iterator<char>(file), {});
    }
    service.SetMedia(std::move(media.mp4), std::move(media.mp3));
}

// Logs each server's requests in the order it recorded them, until SIGTERM or SIGINT.
void LogRequestsUntilStopped(trelvano::testing::ServiceDouble& service,
                             const Arguments& arguments) {
    struct Source {
        trelvano::testing::TestServer& server;
        std::size_t logged = 0;
    };
    Source sources[] = {{service.server()}, {service.mediaServer()}};
    std::ofstream log;
    if (!arguments.logPath.empty()) {
        log.open(arguments.logPath, std::ios::app);
    }
    std::ofstream timingLog;
    if (!arguments.timingLogPath.empty()) {
        timingLog.open(arguments.timingLogPath, std::ios::app);
    }
    while (!stopRequested) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        for (Source& source : sources) {
            const auto requests = source.server.Requests();
            for (; source.logged < requests.size(); ++source.logged) {
                const trelvano::testing::RecordedRequest& request = requests[source.logged];
                if (log.is_open()) {
                    WriteRequest(log, request);
                }
                if (timingLog.is_open()) {
                    WriteTiming(timingLog, request);
                }
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Arguments> arguments = ReadArguments(argc, argv);
    if (!arguments) {
        return 2;
    }
    trelvano::testing::ServiceDouble service;
    if (!service.Start(arguments->options)) {
        std::cerr << "the service double did not start\n";
        return 1;
    }
    ServeMedia(service, *arguments);
    if (!arguments->caOut.empty()) {
        std::filesystem::copy_file(service.CaFile(), arguments->caOut,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    std::signal(SIGTERM, RequestStop);
    std::signal(SIGINT, RequestStop);
    std::cout << "media_base " << service.MediaBase() << "\n";
    std::cout << "media_port " << service.mediaServer().port() << "\n";
    std::cout << "ready " << service.server().port() << std::endl;
    LogRequestsUntilStopped(service, *arguments);
    service.Stop();
    return 0;
}
