// One of the two least steps of a first play: plain libcurl fetching a document (the item info)
// over a new connection, TLS handshake included.
//
//   new_connection_get URL CA_FILE RUNS
//
// Prints "get_ms X" for every run; a run that fails prints nothing and makes the exit status 1.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "bench/http/plain_curl_get.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: new_connection_get URL CA_FILE RUNS\n");
        return 2;
    }
    int status = 0;
    for (int run = 0; run < std::atoi(argv[3]); ++run) {
        const auto started = std::chrono::steady_clock::now();
        const bool fetched = !trelvano::bench::PlainCurlGet(argv[1], argv[2]).empty();
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - started;
        if (fetched) {
            std::printf("get_ms %.1f\n", took.count());
        } else {
            status = 1;
        }
    }
    return status;
}
