// Prints how the billboard loads and a long user listing compare with plain libcurl fetching
// the same documents from the same loopback service double, and how the JSON work of one
// billboard compares with its fetch: each as a ratio with its goal.
#include <curl/curl.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "bench/plain_fetch.h"
#include "features/lists/billboard_loader.h"
#include "features/lists/user_works_lister.h"
#include "features/ui/window_roles.h"
#include "http/transport_settings.h"
#include "script/json_doc.h"
#include "tests/support/in_memory_ui_host.h"
#include "tests/support/service_double.h"

namespace {

using trelvano::testing::InMemoryUiHost;
using trelvano::testing::ServiceDouble;
using Clock = std::chrono::steady_clock;

constexpr const char* kBenchUser = "MS4wLjABAAAA_bench1000";
constexpr int kBenchWorks = 1000;
constexpr int kRuns = 15;

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The process's processor time (all threads, the service double's included) in milliseconds.
double ProcessorMilliseconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Wall and processor times of `runs` calls of each, taken in turns so that a change in the
// machine's load falls on both alike.
struct Paired {
    std::vector<double> first;
    std::vector<double> second;
    std::vector<double> firstProcessor;
    std::vector<double> secondProcessor;
};

void Time(const std::function<void()>& work, std::vector<double>& wall,
          std::vector<double>& processor) {
    const double processorStart = ProcessorMilliseconds();
    const auto start = Clock::now();
    work();
    wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    processor.push_back(ProcessorMilliseconds() - processorStart);
}

Paired TimeInTurns(int runs, const std::function<void()>& first,
                   const std::function<void()>& second) {
    Paired times;
    for (int i = 0; i < runs; ++i) {
        Time(first, times.first, times.firstProcessor);
        Time(second, times.second, times.secondProcessor);
    }
    return times;
}

// The ratio of the wall-time medians, which the goal is about, with the spread of the ratios
// of the single turns; and the ratio of processor times, which a busy machine disturbs less.
void PrintRatio(const char* figure, const Paired& times, double goal) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < times.first.size(); ++i) {
        ratios.push_back(times.first[i] / times.second[i]);
    }
    const double ratio = Median(times.first) / Median(times.second);
    std::printf(
        "%-44s %8.2f ms / %8.2f ms = %5.3f  (turns %5.3f..%5.3f, processor %5.3f)"
        "  goal <= %.2f  %s\n",
        figure, Median(times.first), Median(times.second), ratio,
        *std::min_element(ratios.begin(), ratios.end()),
        *std::max_element(ratios.begin(), ratios.end()),
        Median(times.firstProcessor) / Median(times.secondProcessor), goal,
        ratio <= goal ? "met" : "NOT MET");
}

using trelvano::bench::PlainFetch;

void PlainFetchAll(const std::vector<std::string>& urls, const std::string& caFile) {
    for (const std::string& url : urls) {
        PlainFetch(url, caFile);
    }
}

// The hot-topics load's JSON work on its answer: the parse and the five reads of each entry.
std::size_t ReadLikeTheHotTopicsLoad(const std::string& answer) {
    static const char* kSuffixes[] = {"].title", "].rank", "].value", "]['extra_list'][0].link",
                                      "].count"};
    trelvano::JsonDoc doc;
    std::size_t checksum = 0;
    if (!doc.ParseUtf8(answer)) {
        return 0;
    }
    const int count = doc.GetCount("billboard_data");
    for (int i = 0; i < count; ++i) {
        for (const char* suffix : kSuffixes) {
            checksum += doc.GetText("['billboard_data'][" + std::to_string(i) + suffix).size();
        }
    }
    return checksum;
}

std::vector<std::string> ListingPageUrls(ServiceDouble& service,
                                         const trelvano::ServiceHosts& hosts) {
    // The same page requests the listing makes, cursors taken from a first listing.
    InMemoryUiHost ui;
    ui.edits[trelvano::kShareLinkEdit] = std::string("https://www.douyin.com/user/") + kBenchUser;
    service.ClearRequests();
    trelvano::ListUserWorks(ui, hosts);
    std::vector<std::string> urls;
    for (const auto& request : service.Requests()) {
        urls.push_back("https://" + hosts.sharePageHost + request.target);
    }
    std::printf("user listing: %d rows over %zu pages\n", ui.ListRowCount(trelvano::kUserWorksList),
                urls.size());
    return urls;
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
    const std::string caFile = service.CaFile();
    trelvano::InstallTransportSettings(
        {.extraCaFile = caFile, .processPendingEvents = nullptr, .cancelRequested = nullptr});
    const trelvano::ServiceHosts hosts = service.Hosts();
    std::vector<std::string> billboardUrls;
    for (const char* type : {"1", "9", "4", "5"}) {
        billboardUrls.push_back("https://" + hosts.creatorHost +
                                "/aweme/v1/creator/data/billboard/?billboard_type=" + type);
    }
    const std::vector<std::string> pageUrls = ListingPageUrls(service, hosts);
    const std::string hotTopics = PlainFetch(billboardUrls[0], caFile);
    std::printf("medians of %d runs in turns; one billboard answer is %zu bytes\n", kRuns,
                hotTopics.size());

    PrintRatio("four billboard loads / plain libcurl",
               TimeInTurns(
                   kRuns,
                   [&] {
                       InMemoryUiHost ui;
                       trelvano::LoadAllBillboards(ui, hosts);
                   },
                   [&] { PlainFetchAll(billboardUrls, caFile); }),
               1.15);
    PrintRatio("1,000-work listing / plain libcurl",
               TimeInTurns(
                   kRuns,
                   [&] {
                       InMemoryUiHost ui;
                       ui.edits[trelvano::kShareLinkEdit] =
                           std::string("https://www.douyin.com/user/") + kBenchUser;
                       trelvano::ListUserWorks(ui, hosts);
                   },
                   [&] { PlainFetchAll(pageUrls, caFile); }),
               1.1);
    std::size_t checksum = 0;
    PrintRatio("JSON work of one billboard / its plain fetch",
               TimeInTurns(
                   kRuns * 4, [&] { checksum += ReadLikeTheHotTopicsLoad(hotTopics); },
                   [&] { PlainFetch(billboardUrls[0], caFile); }),
               0.10);
    if (checksum == 0) {
        std::printf("warning: the billboard reads came back empty\n");
    }
    service.Stop();
    curl_global_cleanup();
    return 0;
}
