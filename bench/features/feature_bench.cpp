// Prints how the billboard loads and a long user listing compare with plain libcurl fetching
// the same documents from the same loopback service double.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "features/billboard_loader.h"
#include "features/user_works_lister.h"
#include "http/transport_settings.h"
#include "tests/support/in_memory_ui_host.h"
#include "tests/support/service_double.h"

namespace {

using trelvano::testing::InMemoryUiHost;
using trelvano::testing::ServiceDouble;
using Clock = std::chrono::steady_clock;

constexpr const char* kBenchUser = "MS4wLjABAAAA_bench1000";
constexpr int kBenchWorks = 1000;

double Median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Median wall times of `runs` calls of each, taken in turns so that a change in the machine's
// load falls on both alike; in milliseconds.
std::pair<double, double> MedianMillisecondsInTurns(int runs, const std::function<void()>& first,
                                                    const std::function<void()>& second) {
    std::vector<double> firstTimes;
    std::vector<double> secondTimes;
    auto time = [](const std::function<void()>& work) {
        const auto start = Clock::now();
        work();
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    for (int i = 0; i < runs; ++i) {
        firstTimes.push_back(time(first));
        secondTimes.push_back(time(second));
    }
    return {Median(firstTimes), Median(secondTimes)};
}

std::size_t Discard(char*, std::size_t size, std::size_t count, void* sink) {
    static_cast<std::string*>(sink)->append(size * count, '\0');
    return size * count;
}

// What a plain client does: a fresh handle per document, the test CA, the body read to its end.
void PlainFetch(const std::vector<std::string>& urls, const std::string& caFile) {
    for (const std::string& url : urls) {
        CURL* curl = curl_easy_init();
        std::string body;
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
        curl_easy_perform(curl);
        curl_easy_cleanup(curl);
    }
}

}  // namespace

int main() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    ServiceDouble service;
    trelvano::testing::ServiceDoubleOptions options;
    options.extraUsers.push_back({kBenchUser, "bench", kBenchWorks});
    if (!service.Start(options)) {
        std::fprintf(stderr, "the service double did not start\n");
        return 1;
    }
    trelvano::InstallTransportSettings({.extraCaFile = service.CaFile(),
                                        .processPendingEvents = nullptr,
                                        .cancelRequested = nullptr});
    const trelvano::ServiceHosts hosts = service.Hosts();
    const std::string base = "https://" + hosts.creatorHost;

    std::vector<std::string> billboardUrls;
    for (const char* type : {"1", "9", "4", "5"}) {
        billboardUrls.push_back(base + "/aweme/v1/creator/data/billboard/?billboard_type=" + type);
    }
    std::vector<std::string> pageUrls;
    {
        // The same 48 page requests the listing makes, cursors taken from a first listing.
        InMemoryUiHost ui;
        ui.edits[trelvano::EditControl::编辑框2] =
            std::string("https://www.douyin.com/user/") + kBenchUser;
        service.ClearRequests();
        trelvano::ListUserWorks(ui, hosts);
        for (const auto& request : service.Requests()) {
            pageUrls.push_back("https://" + hosts.sharePageHost + request.target);
        }
        std::printf("user listing: %d rows over %zu pages\n",
                    ui.ListRowCount(trelvano::ListControl::超级列表框3), pageUrls.size());
    }

    constexpr int kRuns = 15;
    const auto [billboards, billboardsPlain] = MedianMillisecondsInTurns(
        kRuns,
        [&] {
            InMemoryUiHost ui;
            trelvano::LoadAllBillboards(ui, hosts);
        },
        [&] { PlainFetch(billboardUrls, service.CaFile()); });
    const auto [listing, listingPlain] = MedianMillisecondsInTurns(
        kRuns,
        [&] {
            InMemoryUiHost ui;
            ui.edits[trelvano::EditControl::编辑框2] =
                std::string("https://www.douyin.com/user/") + kBenchUser;
            trelvano::ListUserWorks(ui, hosts);
        },
        [&] { PlainFetch(pageUrls, service.CaFile()); });

    std::printf(
        "four billboard loads: %.1f ms, plain libcurl: %.1f ms, ratio %.2f (goal <= 1.25)\n",
        billboards, billboardsPlain, billboards / billboardsPlain);
    std::printf("user with %d works: %.1f ms, plain libcurl: %.1f ms, ratio %.2f (goal <= 1.2)\n",
                kBenchWorks, listing, listingPlain, listing / listingPlain);
    service.Stop();
    curl_global_cleanup();
    return 0;
}
