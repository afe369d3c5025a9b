// Sequential GETs of a 30 KB JSON document over loopback HTTPS through each request engine and
// through plain libcurl trusting the test CA only. Each run takes 200 GETs per method, spread in
// blocks over the run so drift hits every method alike; the figures are medians over the runs.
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

constexpr int kGets = 200;
constexpr int kBlocks = 10;
constexpr int kRuns = 7;
constexpr std::size_t kDocumentBytes = 30 * 1024;

std::string JsonDocument() {
    std::string json = "{\"billboard_data\":[";
    for (int i = 0; json.size() < kDocumentBytes - 100; ++i) {
        json += (i ? "," : "") + std::string("{\"rank\":") + std::to_string(i) +
                ",\"title\":\"entry number " + std::to_string(i) + "\",\"value\":123456}";
    }
    json += "]}";
    json.resize(kDocumentBytes - 1, ' ');
    return json + "}";
}

struct Method {
    const char* name;
    std::function<std::size_t()> get;
    std::vector<double> runSeconds;
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One run: every method fetches kGets documents, in kBlocks turns.
void Run(std::vector<Method>& methods) {
    std::vector<double> seconds(methods.size(), 0.0);
    for (int block = 0; block < kBlocks; ++block) {
        for (std::size_t m = 0; m < methods.size(); ++m) {
            const auto start = Clock::now();
            for (int i = 0; i < kGets / kBlocks; ++i) {
                methods[m].get();
            }
            seconds[m] += std::chrono::duration<double>(Clock::now() - start).count();
        }
    }
    for (std::size_t m = 0; m < methods.size(); ++m) {
        methods[m].runSeconds.push_back(seconds[m]);
    }
}

void Report(const std::vector<Method>& methods, std::size_t documentBytes) {
    std::printf(
        "%d sequential GETs of a %zu-byte JSON document over loopback HTTPS, median of %d "
        "runs\n",
        kGets, documentBytes, kRuns);
    for (const auto& method : methods) {
        std::printf("  %-40s %8.3f ms per GET\n", method.name,
                    Median(method.runSeconds) * 1000 / kGets);
    }
    const Method& plain = methods.front();
    for (std::size_t m = 1; m < methods.size(); ++m) {
        std::vector<double> ratios;
        for (std::size_t run = 0; run < plain.runSeconds.size(); ++run) {
            ratios.push_back(methods[m].runSeconds[run] / plain.runSeconds[run]);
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
