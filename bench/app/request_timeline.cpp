// Reading the service double's timing log into the start of each item.
#include "bench/app/request_timeline.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace trelvano::bench {

namespace {

constexpr double kSilenceMarginMs = 250;

struct Request {
    double atMs = 0;
    bool itemInfo = false;
    // The number of the item-info answer a numbered media URL came from ("&n="), or -1.
    long answer = -1;
};

long AnswerNumber(const std::string& target) {
    const std::size_t at = target.find("&n=");
    return at == std::string::npos ? -1 : std::atol(target.c_str() + at + 3);
}

std::vector<Request> ReadRequests(const std::string& path) {
    std::vector<Request> requests;
    std::ifstream log(path);
    std::string line;
    while (std::getline(log, line)) {
        std::istringstream fields(line);
        long long microseconds = 0;
        std::string method;
        std::string target;
        if (!(fields >> microseconds >> method >> target)) {
            continue;
        }
        const bool itemInfo = target.rfind("/web/api/v2/aweme/iteminfo/", 0) == 0;
        if (itemInfo || target.rfind("/media/", 0) == 0) {
            requests.push_back(
                {static_cast<double>(microseconds) / 1000.0, itemInfo, AnswerNumber(target)});
        }
    }
    std::stable_sort(requests.begin(), requests.end(),
                     [](const Request& a, const Request& b) { return a.atMs < b.atMs; });
    return requests;
}

}  // namespace

// Item k (0-based) is answered with media URLs numbered k; a media request for an earlier
// item's URL (the player letting go of it) is not the start of the new one.
std::vector<ItemStart> ReadItemStarts(const std::string& timingLogPath, int clipMs) {
    std::vector<ItemStart> starts;
    std::vector<double> askedAt;
    std::vector<double> mediaAt;
    for (const Request& request : ReadRequests(timingLogPath)) {
        if (request.itemInfo) {
            askedAt.push_back(request.atMs);
            mediaAt.push_back(-1);
            continue;
        }
        if (askedAt.empty()) {
            continue;
        }
        const long item =
            request.answer >= 0 ? request.answer : static_cast<long>(askedAt.size()) - 1;
        if (item < static_cast<long>(askedAt.size()) && mediaAt[item] < 0 &&
            request.atMs >= askedAt[item]) {
            mediaAt[item] = request.atMs;
        }
    }
    for (std::size_t i = 0; i < askedAt.size(); ++i) {
        ItemStart start;
        start.first = i == 0;
        start.latencyMs = mediaAt[i] < 0 ? -1 : mediaAt[i] - askedAt[i];
        // The clip of the item before had ended (or never started) when this one was asked for.
        start.afterSilence = i > 0 && (mediaAt[i - 1] < 0 ||
                                       askedAt[i] - mediaAt[i - 1] > clipMs + kSilenceMarginMs);
        starts.push_back(start);
    }
    return starts;
}

LatencySummary Summarise(const std::vector<ItemStart>& starts, bool first, bool afterSilence,
                         double quantile) {
    std::vector<double> latencies;
    for (const ItemStart& start : starts) {
        if (start.first == first && start.afterSilence == afterSilence && start.latencyMs >= 0) {
            latencies.push_back(start.latencyMs);
        }
    }
    LatencySummary summary;
    summary.count = static_cast<int>(latencies.size());
    if (latencies.empty()) {
        return summary;
    }
    std::sort(latencies.begin(), latencies.end());
    const auto at = [&latencies](double q) {
        const double index = q * static_cast<double>(latencies.size() - 1);
        return latencies[static_cast<std::size_t>(std::lround(index))];
    };
    summary.medianMs = at(0.5);
    summary.quantileMs = at(quantile);
    summary.maxMs = latencies.back();
    return summary;
}

}  // namespace trelvano::bench
