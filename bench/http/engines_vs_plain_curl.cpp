// 200 sequential GETs of a 30 KB JSON document over loopback HTTPS through each request engine
// and through plain libcurl, printing milliseconds per GET and each engine's ratio to plain.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "http/curl_transport.h"
#include "http/request_engines.h"
#include "http/transport_settings.h"
#include "tests/support/test_certificates.h"
#include "tests/support/test_server.h"

namespace {

using namespace trelvano;
using namespace trelvano::testing;
using Clock = std::chrono::steady_clock;

constexpr int kGets = 200;
constexpr int kRounds = 5;  // the GETs are spread over rounds so drift hits every method alike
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
    double seconds = 0;
};

}  // namespace

int main() {
    auto certificates = TestCertificates::Generate();
    if (!certificates) {
        std::fprintf(stderr, "openssl could not make the test certificates\n");
        return 1;
    }
    // Plain libcurl trusts the same set the engines do: the system's store and the test CA.
    const std::string combined = certificates->directory() + "/system-and-test.pem";
    {
        std::ofstream out(combined, std::ios::binary);
        out << std::ifstream("/etc/ssl/certs/ca-certificates.crt", std::ios::binary).rdbuf();
        out << std::ifstream(certificates->caFile(), std::ios::binary).rdbuf();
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
    const std::string caOnly = certificates->caFile();

    std::vector<Method> methods = {
        {"plain curl_easy_perform (system + test CA file)",
         [&] { return ReferenceEasyGet(url, combined).size(); }},
        {"plain curl_easy_perform (test CA file only)",
         [&] { return ReferenceEasyGet(url, caOnly).size(); }},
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
    for (int round = 0; round < kRounds; ++round) {
        for (auto& method : methods) {
            const auto start = Clock::now();
            for (int i = 0; i < kGets / kRounds; ++i) {
                method.get();
            }
            method.seconds += std::chrono::duration<double>(Clock::now() - start).count();
        }
    }
    std::printf("%d sequential GETs of a %zu-byte JSON document over loopback HTTPS\n", kGets,
                document.size());
    for (const auto& method : methods) {
        std::printf("  %-50s %8.3f ms per GET\n", method.name, method.seconds * 1000 / kGets);
    }
    const double plain = methods[0].seconds;
    const double plainSmall = methods[1].seconds;
    for (std::size_t i = 2; i < methods.size(); ++i) {
        std::printf("  ratio %-18s / plain: %.3f   (/ plain with test CA only: %.3f)\n",
                    methods[i].name, methods[i].seconds / plain, methods[i].seconds / plainSmall);
    }
    return 0;
}
