// Media's rules on a libcurl handle: every address it connects to, or sends a request over,
// passes its AddressChain, and https is never left for http.
#include <arpa/inet.h>
#include <sys/socket.h>

#include <string>

#include "http/address_floor.h"
#include "http/curl_p.h"
#include "text/text_slices.h"

namespace trelvano::curl_p {
namespace {

std::string NumericAddress(const curl_sockaddr& address) {
    char text[INET6_ADDRSTRLEN] = {};
    const void* raw = nullptr;
    if (address.family == AF_INET) {
        raw = &reinterpret_cast<const sockaddr_in*>(&address.addr)->sin_addr;
    } else if (address.family == AF_INET6) {
        raw = &reinterpret_cast<const sockaddr_in6*>(&address.addr)->sin6_addr;
    }
    if (raw == nullptr || inet_ntop(address.family, raw, text, sizeof text) == nullptr) {
        return "";
    }
    return text;
}

// A new connection: refused before a byte goes out.
curl_socket_t OnOpenSocket(void* chain, curlsocktype, curl_sockaddr* address) noexcept {
    try {
        if (!static_cast<AddressChain*>(chain)->Admit(NumericAddress(*address))) {
            return CURL_SOCKET_BAD;
        }
        return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    } catch (...) {
        return CURL_SOCKET_BAD;
    }
}

// Every request, also over a connection kept from before: the request itself is what a
// server on the local side must not get.
int OnPrerequest(void* chain, char* primaryAddress, char*, int, int) noexcept {
    try {
        return static_cast<AddressChain*>(chain)->Admit(primaryAddress) ? CURL_PREREQFUNC_OK
                                                                        : CURL_PREREQFUNC_ABORT;
    } catch (...) {
        return CURL_PREREQFUNC_ABORT;
    }
}

}  // namespace

void KeepToFloor(CURL* easy, AddressChain& chain, const std::string& url) {
    const bool https = ToLowerAscii(url.substr(0, 8)) == "https://";
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &OnOpenSocket);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, &chain);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &OnPrerequest);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, &chain);
}

}  // namespace trelvano::curl_p
