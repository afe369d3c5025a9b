// The optional request parameters shared by the three request engines, and the method table.
#pragma once

#include <functional>

#include "text/text_types.h"

namespace trelvano {

// Index into the method table; any index outside 0..7 gives "GET".
Text MethodName(int index);

// Every engine takes the URL and a subset of these fields. A field left out takes its default.
// In/out and out fields are pointers: nullptr means the caller left it out, and the engine then
// writes to a scratch place. `requestCookies` is the one input where left out (nullptr) and
// given as "" differ.
struct HttpRequestOptions {
    int method = 0;
    Text bodyText;
    // In/out for the WinInet engine: it stores the bytes of `bodyText` here before sending.
    ByteBuffer* bodyBytes = nullptr;
    Text* requestCookies = nullptr;
    Text* responseCookies = nullptr;
    Text requestHeaders;
    Text* responseHeaders = nullptr;
    bool noRedirect = false;
    // host:port (or the engine's named forms); empty follows the standard proxy variables.
    Text proxy;
    Text proxyUser;
    Text proxyPassword;
    Text serverUser;
    Text serverPassword;
    bool socksProxy = false;
    // Per engine: WinHTTP below 1 means 30 s; COM -1 keeps its own, below 1 means 15 s.
    int timeoutSeconds = 0;
    Text* redirectLocation = nullptr;
    Text* statusText = nullptr;
    int* status = nullptr;
    // Out, WinHTTP engine only: whether the exchange failed because the server's certificate
    // was not trusted (the numbered failure text alone cannot tell this from a lost connection).
    bool* certificateRefused = nullptr;
    ByteBuffer* responseBody = nullptr;
    int credentialTarget = 1;
    bool mergeCookies = true;
    bool addDefaultHeaders = true;
    bool normaliseHeaderNames = true;
    // Polled while the exchange runs; true ends it as a lost connection would (a superseded load,
    // a cancelled save). May be empty.
    std::function<bool()> cancelled;
};

}  // namespace trelvano
