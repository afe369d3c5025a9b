// Sequential GETs of a 30 KB JSON document over loopback HTTPS through each request engine and
// through plain libcurl trusting the test CA only. Each run takes 200 GETs per method, the
// methods taking turns GET by GET so a burst of load on a shared machine hits them alike; a
// run's figure per method is its median GET, and the ratios are medians over the runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench/http/plain_curl_get.h"
#include "http/request_engines.h"
#include "http/transport_settings.h"
#include "tests/support/test_certificates.h"
#include "tests/support/test_server.h"

namespace {

using namespace trelvano;
using namespace trelvano::testing;
using Clock = std::chrono::steady_clock;

// An even count, so Median takes the upper of the two middle timings: index 100 of 0 to 199.
constexpr int kGets = 200;
constexpr int kRuns = 7;
constexpr std::size_t kDocumentBytes = 30 * 1024;

// Builds a body of exactly kDocumentBytes, 30,720 bytes, the size main later checks each method's
// answer against.
std::string JsonDocument() {
    std::string json = "{\"billboard_data\":[";
    // Stopping 100 bytes short leaves room for the last entry. The loop can go on at 30,619 bytes
    // at most, and an entry with a three-digit number adds 55 with its comma, giving 30,674, so
    // the resize below only pads and never cuts.
    for (int i = 0; json.size() < kDocumentBytes - 100; ++i) {
        const std::string number = std::to_string(i);
        json += i != 0 ? "," : "";
        json +=
            "{\"rank\":" + number + ",\"title\":\"entry number " + number + "\",\"value\":123456}";
    }
    json += "]}";
    json.resize(kDocumentBytes - 1, ' ');
    return json + "}";
}

// One contender: `get` fetches the document once and returns the body's size. Run appends one
// figure to `runMedians` per call, so the same index means the same run in every method.
struct Method {
    const char* name;
    std::function<std::size_t()> get;
    std::vector<double> runMedians{};  // seconds per GET
};

// Takes its argument by value so that sorting leaves the caller's vector in run order, which
// Report relies on when it pairs runs by index. The vector must not be empty.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One run: every method fetches kGets documents, one GET each in turn.
void Run(std::vector<Method>& methods) {
    std::vector<std::vector<double>> seconds(methods.size());
    for (int i = 0; i < kGets; ++i) {
        for (std::size_t m = 0; m < methods.size(); ++m) {
            const auto start = Clock::now();
            methods[m].get();
            // The time covers the whole call, including the release of the body, since `get`
            // returns only its size.
            seconds[m].push_back(std::chrono::duration<double>(Clock::now() - start).count());
        }
    }
    for (std::size_t m = 0; m < methods.size(); ++m) {
        methods[m].runMedians.push_back(Median(seconds[m]));
    }
}

void Report(const std::vector<Method>& methods, std::size_t documentBytes) {
    std::printf(
        "%d sequential GETs per run of a %zu-byte JSON document over loopback HTTPS, "
        "%d runs\n",
        kGets, documentBytes, kRuns);
    for (const auto& method : methods) {
        std::printf("  %-40s %8.3f ms per GET (median)\n", method.name,
                    Median(method.runMedians) * 1000);
    }
    // The first method is the yardstick that the others are divided by, so plain libcurl must stay
    // at the front of the list in main.
    const Method& plain = methods.front();
    for (std::size_t m = 1; m < methods.size(); ++m) {
        std::vector<double> ratios;
        for (std::size_t run = 0; run < plain.runMedians.size(); ++run) {
            // Dividing figures of the same run lets load that slowed the whole run cancel out: 2.2
            // ms against 2.0 ms gives 1.1, and 4.4 against 4.0 gives the same.
            ratios.push_back(methods[m].runMedians[run] / plain.runMedians[run]);
        }
        std::printf("  ratio %-18s / plain libcurl: %.3f (runs %.3f .. %.3f; goal <= 1.15)\n",
                    methods[m].name, Median(ratios),
                    *std::min_element(ratios.begin(), ratios.end()),
                    *std::max_element(ratios.begin(), ratios.end()));
    }
}

}  // namespace

int main() {
    auto certificates = TestCertificates::Generate();
    if (!certificates) {
        std::fprintf(stderr, "openssl could not make the test certificates\n");
        return 1;
    }
    // The engines are called with a URL alone, so the test CA is given to them through these
    // settings, before their first request; PlainCurlGet takes the CA file as an argument.
    TransportSettings settings;
    settings.extraCaFile = certificates->caFile();
    InstallTransportSettings(std::move(settings));

    TestServer server;
    TestServerOptions options;
    options.certFile = certificates->certFile();
    options.keyFile = certificates->keyFile();
    if (!server.Start(options)) {
        std::fprintf(stderr, "the loopback server did not start\n");
        return 1;
    }
    const std::string document = JsonDocument();
    // The handler holds `document` by reference, so the string must stay alive and unchanged while
    // requests are being answered.
    server.Handle("/doc.json", [&document](const RecordedRequest&) {
        TestResponse response;
        response.headerLines = {"Content-Type: application/json"};
        response.body = document;
        return response;
    });
    const std::string url = server.Url("/doc.json");
    const std::string caFile = certificates->caFile();

    std::vector<Method> methods = {
        {"plain curl_easy_perform (test CA only)",
         [&] { return bench::PlainCurlGet(url, caFile).size(); }},
        {"WinHttpApiRequest", [&] { return WinHttpApiRequest(url).size(); }},
        {"WinInetRequest", [&] { return WinInetRequest(url).size(); }},
        {"ComHttpRequest", [&] { return ComHttpRequest(url).size(); }},
    };
    // One untimed GET per method proves that each fetches the full length before anything is
    // measured; a failed plain fetch, for example, gives size 0. It also keeps PlainCurlGet's
    // one-time libcurl initialisation out of the timings.
    for (auto& method : methods) {
        if (method.get() != document.size()) {
            std::fprintf(stderr, "%s did not fetch the document\n", method.name);
            return 1;
        }
    }
    for (int run = 0; run < kRuns; ++run) {
        Run(methods);
    }
    Report(methods, document.size());
    return 0;
}
