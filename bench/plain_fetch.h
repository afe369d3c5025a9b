// What a plain libcurl client does with a document, for the benchmarks that measure against it.
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <string>

namespace trelvano::bench {

inline std::size_t CollectBody(char* data, std::size_t size, std::size_t count, void* sink) {
    static_cast<std::string*>(sink)->append(data, size * count);
    return size * count;
}

// A fresh handle per document, the test CA, the body read to its end.
inline std::string PlainFetch(const std::string& url, const std::string& caFile) {
    CURL* curl = curl_easy_init();
    std::string body;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CollectBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    return body;
}

}  // namespace trelvano::bench
