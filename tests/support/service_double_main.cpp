// The service double as a program of its own, for the end-to-end test and the benchmarks.
//
//   trelvano_service_double --port 443 --dns creator.douyin.com,... --ca-out ca.pem
//       --log requests.log [--delay-ms 500] [--media-dir DIR] [--host-name NAME]
//
// It prints "ready <port>" once serving, appends one line per request to the log
// (METHOD TARGET, then the header lines indented), and stops on SIGTERM or SIGINT.
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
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

}  // namespace

int main(int argc, char** argv) {
    using namespace trelvano::testing;
    ServiceDoubleOptions options;
    std::string caOut;
    std::string logPath;
    std::string mediaDir;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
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
        service.SetMedia(std::move(media.mp4), std::move(media.mp3));
    }
    if (!caOut.empty()) {
        std::filesystem::copy_file(service.CaFile(), caOut,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    std::signal(SIGTERM, RequestStop);
    std::signal(SIGINT, RequestStop);
    std::cout << "ready " << service.server().port() << std::endl;

    std::size_t logged = 0;
    std::ofstream log;
    if (!logPath.empty()) {
        log.open(logPath, std::ios::app);
    }
    while (!stopRequested) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const auto requests = service.Requests();
        for (; logged < requests.size(); ++logged) {
            if (log.is_open()) {
                log << requests[logged].method << " " << requests[logged].target << "\n";
                for (const auto& line : requests[logged].headerLines) {
                    log << "  " << line << "\n";
                }
                log.flush();
            }
        }
    }
    service.Stop();
    return 0;
}
